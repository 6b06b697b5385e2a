#pragma once
// The rules of `vesk optimize` for manual settings: each is read by some
// output formats; giving one selects manual mode, which needs one output
// format (as in the GUI, where manual settings belong to one format's panel).
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/model.h"

namespace vesk::cli {

// What the command line said about mode and format, beyond the settings.
struct ModeChoice {
  std::string mode;                   // the --mode value as given; empty when not given
  bool formatGiven = false;           // --format was given
  std::vector<std::string> manual{};  // manual settings given, in order
  std::string automaticOnly{};        // --strategy or --effort when given
};

// The output formats a manual option is read by, as bits (JPEG 1, PNG 2,
// WebP 4, AVIF 8, GIF 16); 0 for an option that is no manual setting.
unsigned manualFormats(std::string_view option);

// Applies the manual settings' rules to s: they select --mode manual; manual
// mode refuses --strategy and --effort and needs a fixed format, which the
// settings of one format choose when --format was not given. A usage error
// text, or empty.
std::string resolveManual(const ModeChoice& c, pipeline::Settings& s);

}  // namespace vesk::cli
