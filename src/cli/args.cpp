/*
 * Parses command lines made only of switches. Each argument either sets the flag of a matching
 * Switch, ends the options, asks for help, or becomes an operand. Usage errors print one line plus
 * a help hint on stderr and yield exit status 2.
 */
#include "cli/args.h"

namespace vesk::cli {

int usageError(std::string_view command, std::string_view message) {
  std::string name = command.empty() ? "vesk" : "vesk " + std::string(command);
  std::fprintf(stderr, "%s: %.*s\nTry '%s --help'.\n", name.c_str(), static_cast<int>(message.size()),
               message.data(), name.c_str());
  return kExitUsage;
}

std::optional<int> parseSwitches(std::string_view command, const std::vector<std::string>& args,
                                 std::initializer_list<Switch> switches, void (*usage)(FILE*),
                                 std::vector<std::string>& operands) {
  bool optionsDone = false;
  for (const auto& a : args) {
    if (optionsDone) {
      operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    bool known = false;
    for (const Switch& s : switches) {
      // Every entry with this name is set, and repeating a switch simply sets it again.
      if (a == s.name) *s.set = known = true;
    }
    if (known) continue;
    // The size check keeps a lone "-" as an operand. Any longer dash-led argument that matched no
    // switch is an error.
    if (a.size() > 1 && a[0] == '-') return usageError(command, "unknown option " + a);
    operands.push_back(a);
  }
  return std::nullopt;
}

}  // namespace vesk::cli
