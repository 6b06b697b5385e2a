#pragma once
// Sub-commands of the headless `vesk` program. Each command file registers
// itself with a static Registration, so adding a command touches one file.
#include <string>
#include <vector>

namespace vesk::cli {

// Runs one command with its arguments (after the command name); returns the
// process exit code. Output goes to stdout, diagnostics to stderr.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* summary;  // one line for `vesk --help`
  CommandFn run;
};

// The registered commands, sorted by name.
std::vector<Command> commands();

struct Registration {
  explicit Registration(Command c);
};

}  // namespace vesk::cli
