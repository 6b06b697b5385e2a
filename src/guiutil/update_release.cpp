/*
 * Implements the offline update rules. Dotted versions are parsed into integer parts and compared
 * part by part, dates are checked against the calendar, and the auto-check interval is tested. A
 * changelog is filtered to the releases newer than the running version on this platform, then
 * sorted newest first by the same comparison.
 */
#include "guiutil/update_release.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace vesk::guiutil {

std::optional<std::vector<std::uint64_t>> parseDottedVersion(std::string_view text) {
  text = trimSpace(text);
  std::vector<std::uint64_t> parts;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // A leading, trailing or doubled dot leaves an empty part, so "1..2" and "1." fail; a sign or
    // an inner space fails the digit test.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;  // overflow
    parts.push_back(v);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool isNewerVersion(std::string_view a, std::string_view b) {
  const auto va = parseDottedVersion(a);
  const auto vb = parseDottedVersion(b);
  if (!va || !vb) return false;
  // The shorter version is padded with zeros, so "1.2" against "1.2.0" is equal and not newer;
  // "1.10" beats "1.9" because the parts compare as numbers.
  for (size_t i = 0; i < std::max(va->size(), vb->size()); ++i) {
    const std::uint64_t x = i < va->size() ? (*va)[i] : 0;
    const std::uint64_t y = i < vb->size() ? (*vb)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool validUpdateDate(std::string_view text) {
  text = trimSpace(text);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int fields[3] = {};
  const std::pair<size_t, size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int f = 0; f < 3; ++f) {
    for (size_t i = spans[f].first; i < spans[f].first + spans[f].second; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  using namespace std::chrono;
  // year_month_day::ok rejects days the calendar lacks, such as February 29 in a common year or
  // month 00.
  return year_month_day{year{fields[0]}, month{unsigned(fields[1])}, day{unsigned(fields[2])}}.ok();
}

bool shouldAutoCheck(bool checkUpdates, std::optional<TimePoint> lastCheck, TimePoint now) {
  if (!checkUpdates) return false;
  if (!lastCheck || *lastCheck > now) return true;
  return now - *lastCheck >= kAutoCheckInterval;
}

std::vector<guiRelease> applicableReleases(const std::vector<guiRelease>& releases, std::string_view running,
                                           std::string_view platform) {
  std::vector<guiRelease> out;
  for (const guiRelease& r : releases) {
    // An unparsable version on either side is never newer, so such releases are dropped here.
    if (!isNewerVersion(r.Version, running)) continue;
    if (!r.Platforms.empty() &&
        std::find(r.Platforms.begin(), r.Platforms.end(), platform) == r.Platforms.end())
      continue;
    out.push_back(r);
  }
  sortReleasesDescending(out);
  return out;
}

void sortReleasesDescending(std::vector<guiRelease>& releases) {
  // Insertion sort: an unparsable version compares with nothing, which
  // would break std::sort's ordering contract; the lists are short.
  for (size_t i = 1; i < releases.size(); ++i) {
    // An element moves left only while it is strictly newer, so equal versions never pass each
    // other and the sort stays stable.
    for (size_t j = i; j > 0 && isNewerVersion(releases[j].Version, releases[j - 1].Version); --j)
      std::swap(releases[j], releases[j - 1]);
  }
}

}  // namespace vesk::guiutil
