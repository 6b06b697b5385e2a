#pragma once
// The GUI program from start to end: start-up in a fixed order, the event
// loop, shut-down. main() only blocks the quit signals and calls in here.
#include <string>
#include <vector>

#include "gui/app/launch_args.h"

namespace vesk::gui {

// Runs the program and returns its exit code for the paths that end before
// the event loop (--help, a bad command line, failed initialisation); after
// the event loop it ends the process itself (exitProcess) and never returns.
// Main thread, once; blockQuitSignals() must have run before.
int runApplication(int argc, char** argv);

// The files and folders named on the command line, kept for the file list.
struct LaunchFiles {
  std::vector<std::string> folders;
  std::vector<std::string> recursiveFolders;
  std::vector<std::string> images;
  bool empty() const { return folders.empty() && recursiveFolders.empty() && images.empty(); }
};

// The launch request taken from parsed arguments.
LaunchFiles launchFilesOf(const launchArgs& args);

}  // namespace vesk::gui
