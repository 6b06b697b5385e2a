#pragma once
// The command line of `vesk optimize`: its usage text and the parse of its
// options into job settings, operations and run options.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "pipeline/model.h"
#include "pipeline/presets.h"

namespace vesk::cli {

// Everything the command line says.
struct OptimizeOptions {
  pipeline::Settings settings = pipeline::defaultSettings();
  std::vector<pipeline::Operation> ops{};
  std::vector<std::string> paths{};
  bool recursive = false;
  int workers = 0;  // 0: one per processor
  std::uint64_t maxPixels = imaging::kDefaultMaxPixels;
  bool json = false;
  bool yes = false;
  bool verbose = false;
};

// The text of `vesk optimize --help`.
extern const char* const kOptimizeUsage;

// Parses args (after the command name) into o; an error text for a usage
// error, "help" for --help or -h. An option's value follows it as the next
// argument or after "=" (long options only); "--" ends the options.
std::string parseOptimizeArgs(const std::vector<std::string>& args, OptimizeOptions& o);

}  // namespace vesk::cli
