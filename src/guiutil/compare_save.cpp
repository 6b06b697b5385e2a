/*
 * Path and timing helpers for the compare view's Save and source watch, each a pure function of
 * its arguments.
 */
#include "guiutil/compare_save.h"

#include <algorithm>
#include <cctype>

namespace vesk::guiutil {
namespace {

size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::string suggestedSavePath(const std::string& source, const std::string& output) {
  if (source.empty() || output.empty()) return {};
  const size_t s = lastSeparator(source), o = lastSeparator(output);
  // The folder keeps its trailing separator, and a source without one gives a bare file name; e.g.
  // "/a/b.jpg" with "/tmp/x.webp" gives "/a/x.webp".
  const std::string folder = s == std::string::npos ? std::string() : source.substr(0, s + 1);
  const std::string name = o == std::string::npos ? output : output.substr(o + 1);
  // An output ending in a separator has no file name to offer.
  if (name.empty()) return {};
  return folder + name;
}

std::string lowerExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t sep = lastSeparator(path);
  // E.g. "dir.v/file" has its only dot in a folder name, so it has no extension.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

int sourceCheckDelayMs(std::int64_t sinceBurst) {
  // E.g. 500 ms into the burst waits 400 ms, 1800 waits 200, and 2500 or more waits 0.
  return int(std::min<std::int64_t>(400, std::max<std::int64_t>(0, 2000 - sinceBurst)));
}

}  // namespace vesk::guiutil
