#pragma once
// Texture statistics of an 8-bit plane: the absolute 4-neighbour Laplacian
// over interior pixels, gathered in a fixed histogram so that percentiles
// need no sorting. Integer arithmetic throughout; pure, any thread.
#include <cstdint>
#include <span>

namespace vesk::imaging {

struct LaplacianStats {
  std::uint64_t count = 0;  // interior pixels measured
  double mean = 0;
  double variance = 0;  // never negative
  double p95 = 0;       // histogram bins
  double p99 = 0;
  double trimmedMean = 0;  // mean over the bins up to p95
  double occupancy = 0;    // share of pixels whose Laplacian exceeds 12
  bool operator==(const LaplacianStats&) const = default;
};

// Measures L = |up + down + left + right - 4 x centre| for the pixels of the
// region [x0, x1) x [y0, y1) that are interior to the plane (not on its
// outer rows or columns), counting L into `bins` histogram bins (capped at
// bins - 1). plane holds width x height bytes, row-major, row stride width.
// A percentile q takes the first bin whose cumulative count exceeds
// min(floor(q n), n - 1), the last bin when none does. With no interior
// pixel (or a plane shorter than width x height) every field is 0.
LaplacianStats laplacianStats(std::span<const std::uint8_t> plane, int width, int height, int x0, int y0,
                              int x1, int y1, int bins);

}  // namespace vesk::imaging
