/*
 * Names the flags of a category set in the fixed order of a table, whatever order they were added
 * in.
 */
#include "container/meta_category.h"

#include <utility>

namespace vesk::container {

std::string categoryNames(CategorySet s) {
  static constexpr std::pair<MetaCategory, const char*> kNames[] = {{MetaCategory::EXIF, "EXIF"},
                                                                    {MetaCategory::XMP, "XMP"},
                                                                    {MetaCategory::IPTC, "IPTC"},
                                                                    {MetaCategory::ICC, "ICC"},
                                                                    {MetaCategory::Other, "Other"}};
  std::string out;
  for (const auto& [c, name] : kNames) {
    if (!s.has(c)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  // An empty set gives "none"; {ICC, EXIF} gives "EXIF, ICC".
  return out.empty() ? "none" : out;
}

}  // namespace vesk::container
