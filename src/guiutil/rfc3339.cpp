/*
 * Reads and writes RFC 3339 date-times by fixed positions. parseRFC3339 checks the 19-character
 * date and time character by character, then an optional fraction and a required zone, and builds
 * the instant through std::chrono's calendar types. formatRFC3339 shifts the instant by the offset
 * and prints the wall fields; formatRFC3339Local asks the C library for the local offset at that
 * instant and passes it on.
 */
#include "guiutil/rfc3339.h"

#include <time.h>

#include <cstdio>

namespace vesk::guiutil {
namespace {

using namespace std::chrono;

// Exactly n decimal digits at s[pos].
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  // The bounds test comes first; on any failure out is left unchanged.
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<TimePoint> parseRFC3339(std::string_view s) {
  int Y, M, D, h, m, sec;
  // The size test sits right after the year, which checks its own bounds, and before any direct
  // index such as s[4], so a short string is never read past its end.
  if (!digits(s, 0, 4, Y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
      !digits(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  const year_month_day ymd{year{Y}, month{unsigned(M)}, day{unsigned(D)}};
  // ok() refuses impossible dates such as February 29 in a common year; a leap second (sec 60)
  // does not parse either.
  if (!ymd.ok() || h > 23 || m > 59 || sec > 59) return std::nullopt;

  size_t pos = 19;
  nanoseconds frac{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // Each digit is weighted by a falling power of ten: ".25" gives 2·100'000'000 + 5·10'000'000 =
    // 250'000'000 ns. After nine digits scale is 0.
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      frac += nanoseconds((s[pos] - '0') * scale);  // digits past nanoseconds count as 0
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // A zone must follow, so a string ending after the seconds or fraction fails.
  if (pos >= s.size()) return std::nullopt;
  int offset = 0;
  if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
    offset = 0;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (s.size() != pos + 6 || !digits(s, pos + 1, 2, oh) || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // "-05:30" gives (5·60+30)·60·-1 = -19800; subtracting it at the next step turns local 10:00
    // into 15:30 UTC.
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{m} + seconds{sec} - seconds{offset};
  // The clock counts nanoseconds: only about the years 1678 to 2262 fit.
  constexpr int64_t kLimit = duration_cast<seconds>(TimePoint::duration::max()).count() - 1;
  // The limit is one second below the clock's maximum, so adding a fraction under one second
  // cannot overflow.
  if (instant.time_since_epoch().count() > kLimit || instant.time_since_epoch().count() < -kLimit)
    return std::nullopt;
  return time_point_cast<TimePoint::duration>(instant + frac);
}

std::string formatRFC3339(TimePoint t, int offsetSeconds) {
  // Offset 3600 and 14:04:05.7 UTC give 15:04:05, printed with "+01:00".
  const sys_seconds wall = floor<seconds>(t) + seconds{offsetSeconds};
  const sys_days day = floor<days>(wall);
  const year_month_day ymd{day};
  const hh_mm_ss hms{wall - day};
  // The offset's sign is printed separately: -19800 becomes "-", then 19800/3600 = 5 and
  // 19800/60%60 = 30, giving "-05:30".
  const int off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()), offsetSeconds < 0 ? '-' : '+',
                off / 3600, off / 60 % 60);
  return buf;
}

std::string formatRFC3339Local(TimePoint t) {
  const time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(t)));
  struct tm tm {};
  long gmtoff = 0;
  // If localtime_r fails the offset stays 0 and the time prints as UTC with "+00:00".
  if (localtime_r(&tt, &tm)) gmtoff = tm.tm_gmtoff;
  return formatRFC3339(t, int(gmtoff));
}

}  // namespace vesk::guiutil
