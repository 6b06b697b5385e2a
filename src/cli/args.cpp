#include "cli/args.h"

namespace vesk::cli {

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
      if (a == s.name) *s.set = known = true;
    }
    if (known) continue;
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vesk %.*s: unknown option %s\n", static_cast<int>(command.size()), command.data(),
                   a.c_str());
      usage(stderr);
      return 2;
    }
    operands.push_back(a);
  }
  return std::nullopt;
}

}  // namespace vesk::cli
