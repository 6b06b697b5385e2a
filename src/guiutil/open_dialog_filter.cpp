/*
 * Builds the file dialog's name filter from the loadable formats. openDialogFilter gathers every
 * format's suffixes into one list and runs patterns over it with a shared set, so the combined
 * entry names each suffix once. It then runs patterns on each format without the set, so a
 * format's own entry keeps its repeats. appendEntry puts ";;" only between entries, and localize
 * supplies each label.
 */
#include "guiutil/open_dialog_filter.h"

#include <algorithm>
#include <set>

namespace vesk::guiutil {
namespace {

// "*.a *.b" from the non-empty suffixes, in order; with `seen`, each suffix
// only once.
std::string patterns(const std::vector<std::string>& suffixes, std::set<std::string, std::less<>>* seen) {
  std::string out;
  for (const std::string& s : suffixes) {
    // insert(...).second is false for a suffix already seen; with seen null, repeats stay:
    // {".jpg", ".jpeg", ".jpg"} gives "*.jpg *.jpeg" with the set and "*.jpg *.jpeg *.jpg" without
    // it.
    if (s.empty() || (seen && !seen->insert(s).second)) continue;
    if (!out.empty()) out.push_back(' ');
    out.append("*").append(s);
  }
  return out;
}

void appendEntry(std::string& filter, std::string_view entry) {
  // The separator goes only before the second and later entries, so the filter never starts with
  // ";;".
  if (!filter.empty()) filter.append(";;");
  filter.append(entry);
}

}  // namespace

std::string formatFilterLabel(std::string_view name, const Localize& localize) {
  static constexpr std::string_view kComboFormats[] = {"JPEG", "PNG", "WEBP", "AVIF", "GIF"};
  // Matching is exact and case-sensitive: "jpeg" is returned as it is, without a catalog lookup.
  if (std::find(std::begin(kComboFormats), std::end(kComboFormats), name) == std::end(kComboFormats))
    return std::string(name);
  // For example "PNG" looks up "Combo.Format.PNG".
  return localize(std::string("Combo.Format.").append(name));
}

std::string openDialogFilter(const std::vector<FormatSuffixes>& formats, const Localize& localize) {
  std::vector<std::string> every;
  for (const FormatSuffixes& f : formats) every.insert(every.end(), f.suffixes.begin(), f.suffixes.end());
  // One set spans every format's suffixes, so a suffix keeps the position of its first appearance
  // across formats.
  std::set<std::string, std::less<>> seen;
  const std::string all = patterns(every, &seen);
  std::string filter;
  if (!all.empty()) appendEntry(filter, localize("Dialog.AddImagesFilterAll") + " (" + all + ")");
  for (const FormatSuffixes& f : formats) {
    const std::string own = patterns(f.suffixes, nullptr);
    if (!own.empty()) appendEntry(filter, formatFilterLabel(f.name, localize) + " (" + own + ")");
  }
  // This entry is added unconditionally, so the result is never empty even when formats is.
  appendEntry(filter, localize("Dialog.AllFiles"));
  return filter;
}

}  // namespace vesk::guiutil
