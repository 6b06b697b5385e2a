#pragma once
// SSIMULACRA 2.1 with the reference side prepared once. Internal to the
// library: callers go through vesk_metrics.h.
//
// The numerics follow the published reference implementation operation by
// operation (rational sRGB decode, Newton cube root, the recursive Gaussian
// with zero padding and its 4-outputs-per-step horizontal form, fused
// multiply-adds where it fuses them), because flat images are sensitive to
// float rounding in the blur: scores match it to about 1e-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk_metrics {

// Float storage aligned to 64 bytes. Large blocks are mapped directly, with
// transparent huge pages requested: a prepared reference is tens of bytes per
// pixel, and faulting it in 4 KiB pages costs more than computing it. They
// also go back to the system when freed instead of lingering in the heap.
class FloatStorage {
 public:
  FloatStorage() = default;
  // Throws std::bad_alloc on failure. Contents are unspecified unless mapped().
  explicit FloatStorage(size_t count);
  FloatStorage(FloatStorage&& o) noexcept;
  FloatStorage& operator=(FloatStorage&& o) noexcept;
  FloatStorage(const FloatStorage&) = delete;
  FloatStorage& operator=(const FloatStorage&) = delete;
  ~FloatStorage();

  float* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Mapped blocks start zero-filled.
  bool mapped() const { return base_ != nullptr; }

 private:
  void release();
  float* p_ = nullptr;
  void* base_ = nullptr;  // mapping start, when mapped
  size_t mappedBytes_ = 0;
};

// Smallest width and height the metric accepts.
inline constexpr size_t kMinSide = 8;

// A float plane whose rows start on 64-byte boundaries and are padded to a
// multiple of 16 floats, so full-vector loops may run over the padding. The
// memory belongs to a PlaneArena.
struct Plane {
  size_t width = 0;
  size_t height = 0;
  size_t stride = 0;  // floats between row starts
  float* data = nullptr;

  bool empty() const { return data == nullptr; }
  float* row(size_t y) { return data + y * stride; }
  const float* row(size_t y) const { return data + y * stride; }
};

// Zero-filled planes carved from one allocation, so a whole reference or
// workspace is one mapping backed by huge pages where the system allows.
class PlaneArena {
 public:
  PlaneArena() = default;
  // Room for `floats` floats (sum of floatsFor); throws std::bad_alloc.
  explicit PlaneArena(size_t floats);
  // Floats a width x height plane takes; throws std::bad_alloc on overflow.
  static size_t floatsFor(size_t width, size_t height);
  // The next plane; throws std::bad_alloc when the reserved room is exceeded.
  Plane take(size_t width, size_t height);

 private:
  FloatStorage storage_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// Which maps of one channel at one scale carry a non-zero weight, and those
// weights ([norm L1, L4][map ssim, artifact, detail]).
struct ChannelPlan {
  bool ssim = false;
  bool edge = false;
  double weight[2][3] = {};
  bool active() const { return ssim || edge; }
};

struct ScalePlan {
  size_t width = 0;
  size_t height = 0;
  ChannelPlan channel[3];  // X, Y, B
};

// The reference's planes at one scale; planes of unused maps stay empty.
// A channel whose SSIM map is used keeps x, mu and sigma; one with only edge
// maps keeps |x - mu| alone (the only reference term they read).
struct PreparedScale {
  Plane x[3];        // XYB
  Plane mu[3];       // blur(x)
  Plane sigma[3];    // blur(x * x)
  Plane absDiff[3];  // |x - blur(x)|, for channels without the SSIM map
};

// Scratch of one preparation or comparison: linear RGB of the coming scales,
// ring buffers of the blur passes and the blur states. Reused across
// comparisons so large planes are not faulted in again each time.
struct Workspace {
  static constexpr size_t kRing = 16;  // rows kept of each pass (needs 11)
  Plane linear[2][3];                  // ping-pong: linear RGB of scale s+1 while scale s runs
  Plane xyb;                           // [channel][kRing] XYB rows not kept in planes
  Plane hpass;                         // [channel][quantity][kRing] horizontal outputs
  Plane vstate;                        // [channel][quantity][k][2] vertical recursion state
  Plane rows;                          // 8 single rows: 3 linear, product, 3 vertical outputs, error sums

  explicit Workspace(const std::vector<ScalePlan>& plans);

  // Planes for the error sums of scales 1 and up (entry 0 is empty), made
  // on the first comparison that draws the error map and kept from then on.
  // Throws std::bad_alloc.
  const std::vector<Plane>& errorPlanes(const std::vector<ScalePlan>& plans);

 private:
  PlaneArena arena_;
  std::unique_ptr<PlaneArena> errorArena_;
  std::vector<Plane> errorPlanes_;
};

// Sums of one channel's maps at one scale: [map][norm L1 sum, L4 sum of v^4].
struct MapSums {
  double v[3][2] = {};
};

class Reference {
 public:
  // Prepares a reference from width x height 8-bit sRGB pixels (both at least
  // kMinSide; validated by the caller). Throws std::bad_alloc.
  static std::unique_ptr<Reference> prepare(const uint8_t* rgb, size_t width, size_t height, size_t stride);

  // Scores a same-sized candidate. With `map` (width * height floats, rows
  // packed), also writes the error map that vesk_metrics.h describes; the
  // score is the same either way. Returns false, leaving *score untouched
  // and the map unspecified, when a non-zero cancel flag was seen. Safe to
  // call from many threads at once. Throws std::bad_alloc.
  bool compare(const uint8_t* rgb, size_t stride, const uint32_t* cancel, double* score,
               float* map = nullptr) const;

 private:
  Reference() = default;
  std::unique_ptr<Workspace> takeWorkspace() const;
  void returnWorkspace(std::unique_ptr<Workspace> ws) const;

  std::vector<ScalePlan> plans_;
  PlaneArena arena_;
  std::vector<PreparedScale> scales_;
  mutable std::mutex poolMu_;
  mutable std::vector<std::unique_ptr<Workspace>> pool_;
};

// The scales and weights for an image of this size.
std::vector<ScalePlan> planScales(size_t width, size_t height);

// The final score from the per-channel, per-scale map sums.
double scoreFromSums(const std::vector<ScalePlan>& plans, const std::vector<MapSums>& sums);

}  // namespace vesk_metrics
