#pragma once
// A prepared SSIMULACRA2 reference over the native metric library: validates
// buffers before they cross the C boundary, lets any number of threads
// compare against it at once, and serialises closing against running
// comparisons.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "base/result.h"

namespace vesk::metrics {

// Metric mask bit selecting SSIMULACRA2 (the only metric defined).
inline constexpr std::uint32_t kSSIMULACRA2 = 1;

struct Scores {
  // 100 for identical images, lower for more visible differences, possibly
  // negative; NaN when not computed.
  double SSIMULACRA2 = std::numeric_limits<double>::quiet_NaN();
};

// Where a candidate departs from the reference, pixel by pixel, with the
// candidate's scores (the same as Compare's). Each value is in [0, 1]: the
// share of the 100-point scale an image would lose if every pixel erred as
// this one does (0 = no difference, 0.1 about a score of 90, 1 a score of 0
// or below; see vesk_metrics.h). The scale is fixed, so maps compare across
// images.
struct ErrorMap {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<float> values;  // width * height, row after row
  Scores scores;

  float at(std::int64_t x, std::int64_t y) const { return values[static_cast<std::size_t>(y * width + x)]; }
};

// The map as 8-bit grey, round(255 * value), row after row.
std::vector<std::uint8_t> grey8(const ErrorMap& map);

// Fixed error values: cancelledError is of kind Cancelled; callers test for
// the closed one with isClosed.
const Error& cancelledError();  // "vesk_metrics cancelled"
const Error& closedError();     // "vesk_metrics reference closed"
bool isClosed(const Error& e);

// A cancel flag: any non-zero value cancels a running comparison. Written by
// the canceller, read by the library without locking.
using CancelFlag = std::atomic<std::uint32_t>;

// height * stride for an 8-bit RGB buffer, or the first failing rule:
// positive width and height, each within 32 bits, a non-negative stride of at
// least width * 3, and a product that fits a signed 64-bit count.
Result<std::int64_t> bufferSize(std::int64_t width, std::int64_t height, std::int64_t stride);

// A shared handle: copies refer to the same reference, which is released by
// Close or when the last copy goes away. A default-constructed Ref is absent.
// All members may be called from any thread.
class Ref {
 public:
  Ref() = default;

  // Scores `rgb` (8-bit sRGB R, G, B rows `stride` bytes apart, the
  // reference's width and height) against the reference. Holds the lock
  // shared for the whole call. Fails with closedError() on an absent or closed
  // reference, cancelledError() when cancelled, or a diagnostic.
  Result<Scores> Compare(std::span<const std::uint8_t> rgb, std::int64_t stride,
                         const CancelFlag* cancel = nullptr) const;
  // Same, cancelled when `stop` is requested.
  Result<Scores> Compare(std::span<const std::uint8_t> rgb, std::int64_t stride, std::stop_token stop) const;

  // Compare, plus the error map (the reference's width and height). Takes
  // about a sixth more time than Compare on a reused map (CompareMapInto); a
  // new map adds first touching its 4 bytes per pixel (measured: +15 % at
  // 1 MP, +85 % at 12 MP). From the first map on, the reference keeps about
  // 1.4 bytes per pixel of scratch for it; Compare never computes the map.
  // Fails as Compare does.
  Result<ErrorMap> CompareMap(std::span<const std::uint8_t> rgb, std::int64_t stride,
                              const CancelFlag* cancel = nullptr) const;
  Result<ErrorMap> CompareMap(std::span<const std::uint8_t> rgb, std::int64_t stride,
                              std::stop_token stop) const;
  // The same into `map`, whose values are reused when they already number
  // width * height: a view redrawing its map against one reference saves
  // the fresh memory. On failure the map's contents are unspecified.
  Status CompareMapInto(std::span<const std::uint8_t> rgb, std::int64_t stride, ErrorMap& map,
                        const CancelFlag* cancel = nullptr) const;

  // Waits for running comparisons, then releases the native reference; later
  // calls, and calls on an absent Ref, do nothing.
  void Close() const;

  bool isOpen() const;
  // Reference size in pixels; 0 for an absent Ref.
  std::int64_t width() const;
  std::int64_t height() const;

 private:
  struct State;
  explicit Ref(std::shared_ptr<State> s) : state_(std::move(s)) {}
  // Both comparisons; the map is filled when not null.
  Result<Scores> run(std::span<const std::uint8_t> rgb, std::int64_t stride, const CancelFlag* cancel,
                     ErrorMap* map) const;
  friend Result<Ref> newRef(std::span<const std::uint8_t>, std::int64_t, std::int64_t, std::int64_t,
                            std::uint32_t);
  std::shared_ptr<State> state_;
};

// Prepares a reference from 8-bit sRGB pixels (`height` rows `stride` bytes
// apart, `width` * 3 meaningful bytes each) for the metrics in `metrics`
// (kSSIMULACRA2; 0 gives a reference whose comparisons score NaN).
// SSIMULACRA2 needs at least 8 x 8 pixels. The pixels are read, not kept.
Result<Ref> newRef(std::span<const std::uint8_t> rgb, std::int64_t width, std::int64_t height,
                   std::int64_t stride, std::uint32_t metrics);

// Whether the metric is present in this build: always true.
bool Available();

}  // namespace vesk::metrics
