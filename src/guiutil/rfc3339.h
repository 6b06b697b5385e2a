#pragma once
// Date-times in the RFC 3339 form the preferences file stores
// ("2026-12-17T15:04:05+01:00"). Pure functions; any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::guiutil {

using TimePoint = std::chrono::system_clock::time_point;

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or "+hh:mm"/"-hh:mm"
// ("T" and "Z" in either case). A time without a zone says nothing about the
// instant, so it does not parse; neither does an impossible date or time.
std::optional<TimePoint> parseRFC3339(std::string_view text);

// The instant as wall time at offsetSeconds east of UTC, in whole seconds
// (fractions dropped), always with a numeric offset: "...T15:04:05+01:00".
std::string formatRFC3339(TimePoint t, int offsetSeconds);

// The same in the local time zone at that instant.
std::string formatRFC3339Local(TimePoint t);

}  // namespace vesk::guiutil
