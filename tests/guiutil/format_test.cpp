/*
 * Tests byte sizes shown with 1024-based units and at most one trimmed decimal, a fraction split
 * into two whole percentages that sum to 100, and a duration rounded to seconds and split into
 * hours, minutes and seconds.
 */
#include "guiutil/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::guiutil {
namespace {

// 1048575 bytes is 1023.999 KB, so the unit stays KB and the rounded value reads 1024. PB is the
// largest unit, so the int64 limits read ±8192 PB.
TEST(FormatBytes, Table) {
  struct Case {
    int64_t in;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1048576, "1 MB"},
      {-2048, "-2 KB"},
      {-1, "-1 B"},
      {1024 + 51, "1 KB"},    // 1.0498 rounds to "1.0", which loses its ".0"
      {1024 + 52, "1.1 KB"},  // 1.0508
      {1048575, "1024 KB"},   // just below 1 MB: one decimal rounds up, the unit stays
      {int64_t(5) << 30, "5 GB"},
      {int64_t(3) << 40, "3 TB"},
      {int64_t(1) << 50, "1 PB"},
      {int64_t(2048) << 50, "2048 PB"},  // nothing beyond PB
      {std::numeric_limits<int64_t>::max(), "8192 PB"},
      {std::numeric_limits<int64_t>::min(), "-8192 PB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.in), c.want) << c.in;
}

// Fractions below 0, and NaN, give {0, 100}; fractions above 1 give {100, 0}.
TEST(SharePercents, ClampsAndRoundsHalfAwayFromZero) {
  struct Case {
    double in;
    Shares want;
  } cases[] = {
      {1.0 / 8, {13, 87}},  // 12.5 rounds up
      {0, {0, 100}},       {1, {100, 0}},     {-0.3, {0, 100}},  {2.5, {100, 0}},
      {0.005, {1, 99}},  // 0.5 percent rounds away from zero
      {0.004, {0, 100}},   {0.995, {100, 0}}, {0.333, {33, 67}}, {std::nan(""), {0, 100}},
  };
  for (const Case& c : cases) EXPECT_EQ(SharePercents(c.in), c.want) << c.in;
}

// Negative durations give zero. nanoseconds::max() rounds to 9223372037 s, which splits into
// 2562047 h, 47 min and 17 s.
TEST(ElapsedParts, RoundsThenSplits) {
  using namespace std::chrono;
  struct Case {
    nanoseconds in;
    Elapsed want;
  } cases[] = {
      {nanoseconds(0), {0, 0, 0}},
      {-seconds(5), {0, 0, 0}},
      {milliseconds(499), {0, 0, 0}},
      {milliseconds(500), {0, 0, 1}},  // half rounds up
      {milliseconds(59'500), {0, 1, 0}},
      {seconds(3599) + milliseconds(600), {1, 0, 0}},
      {hours(2) + minutes(3) + seconds(4), {2, 3, 4}},
      {hours(100) + seconds(59), {100, 0, 59}},
      {nanoseconds::max(), {2562047, 47, 17}},  // 9223372036.85 s, no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedParts(c.in), c.want) << c.in.count();
}

}  // namespace
}  // namespace vesk::guiutil
