#include "guiutil/format.h"

#include <cmath>
#include <string_view>

#include "base/strings.h"

namespace vesk::guiutil {

std::string FormatBytes(int64_t bytes) {
  // The magnitude in unsigned arithmetic, so INT64_MIN has one too.
  const bool negative = bytes < 0;
  const uint64_t mag = negative ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
  const char* sign = negative ? "-" : "";
  if (mag < 1024) return sformat("%s%d B", sign, int(mag));

  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  double v = double(mag) / 1024.0;
  size_t unit = 0;
  while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
    v /= 1024.0;
    ++unit;
  }
  std::string num = sformat("%.1f", v);
  if (std::string_view(num).ends_with(".0")) num.resize(num.size() - 2);
  return sformat("%s%s %s", sign, num.c_str(), kUnits[unit]);
}

Shares SharePercents(double fraction) {
  if (!(fraction > 0)) fraction = 0;  // also NaN
  if (fraction > 1) fraction = 1;
  const int share = int(std::round(fraction * 100.0));  // std::round is half away from zero
  return {share, 100 - share};
}

Elapsed ElapsedParts(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  if (d < nanoseconds::zero()) d = nanoseconds::zero();
  // Non-negative here, so half away from zero is half up; split first so the
  // largest durations cannot overflow.
  constexpr int64_t kSecond = 1'000'000'000;
  const int64_t total = d.count() / kSecond + (d.count() % kSecond >= kSecond / 2 ? 1 : 0);
  return {total / 3600, total / 60 % 60, total % 60};
}

}  // namespace vesk::guiutil
