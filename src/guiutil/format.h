#pragma once
// Short human forms of sizes, shares and durations for the GUI's cells,
// badges and summary. Pure functions; any thread.
#include <chrono>
#include <cstdint>
#include <string>

namespace vesk::guiutil {

// A signed byte count as short text: "512 B", "1.5 KB", "1 MB", "-2 KB".
// Binary units (1024), one decimal with a trailing ".0" dropped; values of
// 1024 TB and more stay in PB.
std::string FormatBytes(int64_t bytes);

// A fraction as two whole percentages that add up to 100.
struct Shares {
  int share = 0;  // the fraction's share, 0..100
  int rest = 0;   // 100 - share
  bool operator==(const Shares&) const = default;
};

// `fraction` is clamped to 0..1 (NaN counts as 0), scaled to percent and
// rounded half away from zero: 1/8 gives {13, 87}.
Shares SharePercents(double fraction);

// A duration split into whole hours, minutes (0..59) and seconds (0..59).
struct Elapsed {
  int64_t hours = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  bool operator==(const Elapsed&) const = default;
};

// A negative duration counts as 0; the rest is rounded to whole seconds half
// away from zero before it is split.
Elapsed ElapsedParts(std::chrono::nanoseconds d);

}  // namespace vesk::guiutil
