#pragma once
// Argument parsing shared by the sub-commands whose options are all switches.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::cli {

struct Switch {
  std::string_view name;  // e.g. "--json"
  bool* set;              // set to true when the switch is given
};

// The exit status of a usage error.
inline constexpr int kExitUsage = 2;

// Prints a usage error as one line, "vesk COMMAND: MESSAGE", then the hint
// "Try 'vesk COMMAND --help'." on stderr; an empty command stands for `vesk`
// itself. Returns kExitUsage.
int usageError(std::string_view command, std::string_view message);

// Splits args into switches and operands (into `operands`); "--" ends the
// options. "--help"/"-h" prints usage to stdout and yields 0; any other
// argument that starts with '-' (a lone "-" is an operand) is a usageError
// "unknown option X". Yields nothing when the command should go on.
std::optional<int> parseSwitches(std::string_view command, const std::vector<std::string>& args,
                                 std::initializer_list<Switch> switches, void (*usage)(FILE*),
                                 std::vector<std::string>& operands);

}  // namespace vesk::cli
