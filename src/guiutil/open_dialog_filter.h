#pragma once
// The name filter of the dialog that adds images: all loadable images, then
// each format, then all files. Pure functions; any thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::guiutil {

// A loadable format as the file dialog offers it.
struct FormatSuffixes {
  std::string name;
  std::vector<std::string> suffixes;  // with the dot: ".jpg"
};

// The catalog text of a message identifier.
using Localize = std::function<std::string(std::string_view id)>;

// A format's label in the filter: the catalog's name for the formats the
// format combo also shows (JPEG, PNG, WEBP, AVIF, GIF), else the name itself.
std::string formatFilterLabel(std::string_view name, const Localize& localize);

// Entries separated by ";;": "All images (*.a *.b …)" with each suffix once,
// in first-seen order (left out when there are none); "Label (*.a *.b)" for
// each format with suffixes, in the given order; "All files". Empty suffixes
// are skipped.
std::string openDialogFilter(const std::vector<FormatSuffixes>& formats, const Localize& localize);

}  // namespace vesk::guiutil
