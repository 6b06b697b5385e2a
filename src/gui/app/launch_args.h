#pragma once
// The GUI program's command line: `vesk-gui [options] [image ...]`. Pure
// functions over the argument list; no Qt. Main thread, during start-up.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesk::gui {

// Process exit codes of the GUI program (the event loop's own code otherwise).
inline constexpr int kExitOK = 0;
inline constexpr int kExitInitFailed = 1;      // message catalogs or imaging library
inline constexpr int kExitBadCommandLine = 2;  // parseLaunchArgs failed

// Printed by --help, to standard output, exactly.
extern const std::string_view kUsageText;

// The parsed command line; it lives only during start-up.
struct launchArgs {
  std::vector<std::string> folders{};           // --folder values, in order
  std::vector<std::string> recursiveFolders{};  // --folder--recursive / --folder-recursive values
  std::vector<std::string> images{};            // positional arguments, as typed
  // Handed to QApplication; the first element is argv[0] ("vesk-gui" when the
  // list was empty), then the toolkit's options and everything after "--".
  std::vector<std::string> qtArgs{};
  bool help = false;     // exactly "--help" was given
  bool version = false;  // exactly "--version" was given

  bool operator==(const launchArgs&) const = default;
};

// The value of one folder option and the index of the last argument it used.
struct flagValueResult {
  std::string value;
  size_t last = 0;
};

// The value of the folder option `name` found at args[i] (== arg): the text
// after "=" when `arg` is "name=...", else the next argument whatever it holds.
// Fails with "<name> requires a folder path" when the joined value is empty or
// blank, or when no argument follows.
Result<flagValueResult> flagValue(const std::vector<std::string>& args, size_t i, std::string_view arg,
                                  std::string_view name);

// Parses the full argument list (args[0] is the program). The first folder
// option without a value fails the whole parse. Unknown "-" arguments and the
// toolkit's options (those taking a value with it) go to qtArgs; the toolkit's
// option names are compared exactly, so "--platform x" makes x an image.
Result<launchArgs> parseLaunchArgs(const std::vector<std::string>& args);

// True for the toolkit's options that take the following argument as value.
bool isToolkitOptionWithValue(std::string_view arg);

}  // namespace vesk::gui
