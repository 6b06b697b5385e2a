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

// Splits args into switches and operands (into `operands`); "--" ends the
// options. "--help"/"-h" prints usage to stdout and yields 0; any other
// argument that starts with '-' (a lone "-" is an operand) prints
// "vesk COMMAND: unknown option X" and usage to stderr and yields 2.
// Yields nothing when the command should go on.
std::optional<int> parseSwitches(std::string_view command, const std::vector<std::string>& args,
                                 std::initializer_list<Switch> switches, void (*usage)(FILE*),
                                 std::vector<std::string>& operands);

}  // namespace vesk::cli
