#pragma once
// The update check's rules that need no network and no display: dotted
// versions, release dates, when an automatic check is due, and which
// releases of a changelog are offered. Pure functions; any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guiutil/rfc3339.h"

namespace vesk::guiutil {

// One entry of the vendor's changelog, already validated (parseGuiChangelog).
struct guiRelease {
  std::string Version;
  std::string Date;  // "YYYY-MM-DD"
  std::string Channel;
  std::string Title;
  std::string Changelog;               // Markdown, cleaned
  std::string URL;                     // the release announcement; empty: none
  std::vector<std::string> Platforms;  // empty: every platform
  bool operator==(const guiRelease&) const = default;
};

// Bytes read at most from each endpoint.
inline constexpr std::int64_t kLatestVersionLimit = 64;
inline constexpr std::int64_t kChangelogLimit = 512 * 1024;
inline constexpr auto kAutoCheckInterval = std::chrono::days(14);

// The parts of a trimmed "1.2.3": each a non-empty run of decimal digits
// that fits 64 bits. Nothing for anything else.
std::optional<std::vector<std::uint64_t>> parseDottedVersion(std::string_view text);

// a is newer than b: the first part that differs (missing parts are 0) is
// greater in a. Equal versions, and an unparsable one on either side, are
// not newer.
bool isNewerVersion(std::string_view a, std::string_view b);

// A trimmed "YYYY-MM-DD" naming a real calendar day.
bool validUpdateDate(std::string_view text);

// Whether start-up should check: never when the user turned checks off;
// otherwise when no check is recorded, when the interval has passed, or
// when the recorded check lies in the future (a clock once wrong would
// otherwise stop checks until that date).
bool shouldAutoCheck(bool checkUpdates, std::optional<TimePoint> lastCheck, TimePoint now);

// The releases newer than `running` whose platform list is empty or holds
// `platform`, newest first.
std::vector<guiRelease> applicableReleases(const std::vector<guiRelease>& releases, std::string_view running,
                                           std::string_view platform);

// Newest version first; releases of equal version keep their order.
void sortReleasesDescending(std::vector<guiRelease>& releases);

}  // namespace vesk::guiutil
