/*
 * Computes the statistics declared in the header in one pass over the clamped region, filling a
 * histogram alongside the running sum and sum of squares. The percentiles and the trimmed mean are
 * then read off that histogram.
 */
#include "imaging/laplacian.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vesk::imaging {

namespace {

// An edge stronger than this counts the pixel as busy.
constexpr int kBusyThreshold = 12;

// First bin whose cumulative count exceeds min(floor(percent n / 100), n - 1).
int percentileBin(const std::vector<std::uint64_t>& hist, std::uint64_t n, std::uint64_t percent) {
  // Example: n = 200 at 95 gives target 190, so the bin holding the 191st smallest value is
  // returned; n = 10 at 99 gives 9, the bin of the largest value.
  std::uint64_t target = n * percent / 100;
  if (target >= n) target = n - 1;
  std::uint64_t cumulative = 0;
  for (size_t k = 0; k < hist.size(); ++k) {
    cumulative += hist[k];
    if (cumulative > target) return static_cast<int>(k);
  }
  return static_cast<int>(hist.size()) - 1;
}

}  // namespace

LaplacianStats laplacianStats(std::span<const std::uint8_t> plane, int width, int height, int x0, int y0,
                              int x1, int y1, int bins) {
  LaplacianStats s;
  if (width < 3 || height < 3 || bins < 1) return s;
  if (plane.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return s;
  // Clamping to [1, width - 1) and [1, height - 1) keeps the up, down, left and right reads inside
  // the plane.
  const int left = std::max(x0, 1), right = std::min(x1, width - 1);
  const int top = std::max(y0, 1), bottom = std::min(y1, height - 1);
  if (left >= right || top >= bottom) return s;

  std::vector<std::uint64_t> hist(static_cast<size_t>(bins), 0);
  std::uint64_t sum = 0, sumSq = 0, busy = 0;
  const size_t stride = static_cast<size_t>(width);
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = plane.data() + static_cast<size_t>(y) * stride;
    const std::uint8_t* up = row - stride;
    const std::uint8_t* down = row + stride;
    for (int x = left; x < right; ++x) {
      // Example: a centre of 100 with four neighbours of 90 gives |360 - 400| = 40.
      const int l = std::abs(up[x] + down[x] + row[x - 1] + row[x + 1] - 4 * row[x]);
      sum += static_cast<std::uint64_t>(l);
      sumSq += static_cast<std::uint64_t>(l) * static_cast<std::uint64_t>(l);
      if (l > kBusyThreshold) ++busy;
      ++hist[static_cast<size_t>(std::min(l, bins - 1))];
    }
  }
  const std::uint64_t n = static_cast<std::uint64_t>(right - left) * static_cast<std::uint64_t>(bottom - top);
  s.count = n;
  s.mean = static_cast<double>(sum) / static_cast<double>(n);
  // The clamp absorbs a small negative result that E[L^2] - mean^2 can give through floating-point
  // rounding.
  s.variance = std::max(0.0, static_cast<double>(sumSq) / static_cast<double>(n) - s.mean * s.mean);
  const int p95 = percentileBin(hist, n, 95);
  s.p95 = p95;
  s.p99 = percentileBin(hist, n, 99);
  s.occupancy = static_cast<double>(busy) / static_cast<double>(n);
  std::uint64_t weighted = 0, kept = 0;
  // The whole p95 bin is kept, including capped values when p95 is the last bin.
  for (int k = 0; k <= p95; ++k) {
    weighted += static_cast<std::uint64_t>(k) * hist[static_cast<size_t>(k)];
    kept += hist[static_cast<size_t>(k)];
  }
  if (kept > 0) s.trimmedMean = static_cast<double>(weighted) / static_cast<double>(kept);
  return s;
}

}  // namespace vesk::imaging
