/*
 * Tests conversion between TimePoint and RFC 3339 text. parseRFC3339 requires a full date, a 'T',
 * seconds and a zone, either 'Z' or ±hh:mm. It accepts lower-case 't' and 'z' and fractional
 * seconds. It rejects impossible fields and instants outside the clock's range, returning nullopt.
 * formatRFC3339 writes whole seconds with a numeric offset, and formatRFC3339Local uses the
 * process's local zone.
 */
#include "guiutil/rfc3339.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

using namespace std::chrono;

// Builds a UTC instant from calendar fields, so cases need no offset arithmetic.
TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(ParseRFC3339, Table) {
  // Worked offset: 09:35:09-04:30 plus 4 h 30 min is 14:05:09 UTC. The out-of-range cases show
  // that a fraction or offset does not rescue a year outside 1678–2262. Hour 24, minute or second
  // 60, an offset of 24 h, a leap day in 2025, a missing offset colon and trailing text all read
  // as nullopt.
  struct Case {
    const char* in;
    std::optional<TimePoint> want;
  } cases[] = {
      {"2026-12-17T14:05:09Z", utc(2026, 12, 17, 14, 5, 9)},
      {"2026-12-17t14:05:09z", utc(2026, 12, 17, 14, 5, 9)},
      {"2026-12-17T15:05:09+01:00", utc(2026, 12, 17, 14, 5, 9)},
      {"2026-12-17T09:35:09-04:30", utc(2026, 12, 17, 14, 5, 9)},
      {"2026-01-01T00:30:00+01:00", utc(2025, 12, 31, 23, 30, 0)},  // the offset crosses a year
      {"2026-12-17T14:05:09.25Z", utc(2026, 12, 17, 14, 5, 9) + milliseconds{250}},
      {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
      {"2262-01-01T00:00:00Z", utc(2262, 1, 1, 0, 0, 0)},
      {"1678-01-01T00:00:00Z", utc(1678, 1, 1, 0, 0, 0)},
      // Outside the clock's range (fuzz).
      {"1013-12-17T14:05:09.5+01:00", std::nullopt},
      {"2263-01-01T00:00:00Z", std::nullopt},
      // No zone: the instant is unknown.
      {"2026-12-17T14:05:09", std::nullopt},
      {"2026-12-17 14:05:09Z", std::nullopt},
      {"2026-12-17T14:05Z", std::nullopt},
      {"2026-12-17T14:05:09.Z", std::nullopt},
      {"2026-12-17T14:05:09+0100", std::nullopt},
      {"2026-12-17T14:05:09+01:00 ", std::nullopt},
      {"2026-12-17T14:05:09Zjunk", std::nullopt},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-17T24:00:00Z", std::nullopt},
      {"2026-12-17T23:60:00Z", std::nullopt},
      {"2026-12-17T23:59:60Z", std::nullopt},
      {"2026-12-17T14:05:09+24:00", std::nullopt},
      {"+026-12-17T14:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseRFC3339(c.in), c.want) << c.in;
}

TEST(FormatRFC3339, WholeSecondsWithNumericOffset) {
  // 999 ms are dropped rather than rounded, so every result shows :09.
  const TimePoint t = utc(2026, 12, 17, 14, 5, 9) + milliseconds{999};
  EXPECT_EQ(formatRFC3339(t, 0), "2026-12-17T14:05:09+00:00");
  // The offset argument is in seconds east of UTC: 3600 gives +01:00 and moves the wall clock
  // forward one hour.
  EXPECT_EQ(formatRFC3339(t, 3600), "2026-12-17T15:05:09+01:00");
  EXPECT_EQ(formatRFC3339(t, -(4 * 3600 + 1800)), "2026-12-17T09:35:09-04:30");
  // 23:30 UTC plus one hour crosses into the next year, and the date is carried through.
  EXPECT_EQ(formatRFC3339(utc(2025, 12, 31, 23, 30, 0), 3600), "2026-01-01T00:30:00+01:00");
}

TEST(FormatRFC3339, LocalReadsBackAsTheSameInstant) {
  // t has whole seconds, so dropping sub-seconds when formatting cannot change the instant.
  const TimePoint t = utc(2026, 7, 1, 12, 0, 0);
  EXPECT_EQ(parseRFC3339(formatRFC3339Local(t)), t);
}

}  // namespace
}  // namespace vesk::guiutil
