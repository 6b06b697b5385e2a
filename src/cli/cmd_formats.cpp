// `vesk formats`: the loadable formats offered and their file suffixes.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "imaging/catalog.h"

namespace vesk::cli {
namespace {

// Takes no arguments, so any argument ends the run before a format is listed: help prints the
// usage and exits 0, and anything else is reported with exit 2.
int runFormats(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::printf(
          "Usage: vesk formats\n\nLists the image formats that can be opened, with their suffixes.\n");
      return 0;
    }
    std::fprintf(stderr, "vesk formats: unexpected argument %s\n", a.c_str());
    return 2;
  }
  for (const auto& f : imaging::SupportedLoadFormats()) {
    std::string suffixes;
    // Joins the suffixes with single spaces and no leading space, so suffixes "a" and "b" give "a
    // b".
    for (const auto& s : f.Suffixes) suffixes += (suffixes.empty() ? "" : " ") + s;
    // The name is left-justified in 10 columns; a longer name is not cut, it only pushes its
    // suffixes further right.
    std::printf("%-10s %s\n", f.Name.c_str(), suffixes.c_str());
  }
  return 0;
}

const Registration reg({"formats", "list the image formats that can be opened", &runFormats});

}  // namespace
}  // namespace vesk::cli
