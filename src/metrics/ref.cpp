/*
 * Wraps the native metric library's reference handle in a State shared by all copies of a Ref. Its
 * shared_mutex lets comparisons run at the same time, while Close takes it exclusively to free the
 * handle. newRef validates the pixel buffer with bufferSize and the span length before creating
 * the handle. run repeats those checks against the stored size and dispatches to the plain or the
 * map comparison. Stop tokens become a CancelFlag through withStopFlag, and native error texts are
 * copied and released by takeErr.
 */
#include "metrics/ref.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include "vesk_metrics/vesk_metrics.h"

namespace vesk::metrics {

static_assert(sizeof(CancelFlag) == sizeof(std::uint32_t) && CancelFlag::is_always_lock_free,
              "the library reads the cancel flag as a plain 32-bit integer");

// The destructor frees the handle held when the last copy goes away; after Close that handle is
// nullptr.
struct Ref::State {
  std::shared_mutex mu;  // shared while comparing, exclusive while closing
  vesk_metrics_ref* handle = nullptr;
  // Width and height are fixed at creation. run uses them to check later buffers and to size error
  // maps.
  std::int64_t width = 0;
  std::int64_t height = 0;

  ~State() { vesk_metrics_ref_free(handle); }
};

const Error& cancelledError() {
  // Built once on first use and handed out by reference on every call.
  static const Error e(ErrorKind::Cancelled, "vesk_metrics cancelled");
  return e;
}

const Error& closedError() {
  static const Error e("vesk_metrics reference closed");
  return e;
}

bool isClosed(const Error& e) { return e == closedError(); }

// Copies and releases a native error text; "cancelled" becomes the cancelled
// value, and no text at all a generic failure.
static Error takeErr(char* native) {
  // A failure with no native text gets a generic message; there is nothing to free in that case.
  if (!native) return Error("metrics: native call failed");
  std::string text(native);
  vesk_metrics_free_string(native);
  // Only the exact text "cancelled" maps to cancelledError. Any other text becomes a plain error
  // carrying it.
  if (text == "cancelled") return cancelledError();
  return Error(std::move(text));
}

Result<std::int64_t> bufferSize(std::int64_t width, std::int64_t height, std::int64_t stride) {
  // kMaxDim is the largest uint32 value, so the uint32 casts in newRef keep width and height
  // intact.
  constexpr std::int64_t kMaxDim = 4294967295LL;
  if (width <= 0 || height <= 0) return fail("metrics: width and height must be positive");
  if (width > kMaxDim || height > kMaxDim) return fail("metrics: dimension exceeds uint32");
  if (stride < 0) return fail("metrics: negative stride");
  // width * 3 cannot overflow here because width is already bounded to 32 bits.
  if (stride < width * 3) return fail("metrics: stride shorter than width*3");
  // Dividing avoids overflowing while testing the product. For example, a height of 2^32 - 1
  // allows a stride of only about 2^31.
  if (stride > std::numeric_limits<std::int64_t>::max() / height)
    return fail("metrics: buffer size overflows");
  return height * stride;
}

Result<Ref> newRef(std::span<const std::uint8_t> rgb, std::int64_t width, std::int64_t height,
                   std::int64_t stride, std::uint32_t metrics) {
  auto size = bufferSize(width, height, stride);
  if (!size) return fail(size.error());
  // size is positive at this point, so comparing both as unsigned is exact.
  if (static_cast<std::uint64_t>(rgb.size()) < static_cast<std::uint64_t>(*size)) {
    return fail("metrics: rgb buffer shorter than height*stride");
  }
  char* err = nullptr;
  vesk_metrics_ref* h =
      vesk_metrics_ref_new(rgb.data(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           static_cast<std::uint64_t>(stride), metrics, &err);
  if (!h) return fail(takeErr(err));
  vesk_metrics_free_string(err);  // a text left beside a success is released too
  auto state = std::make_shared<Ref::State>();
  state->handle = h;
  state->width = width;
  state->height = height;
  return Ref(std::move(state));
}

Result<Scores> Ref::run(std::span<const std::uint8_t> rgb, std::int64_t stride, const CancelFlag* cancel,
                        ErrorMap* map) const {
  if (!state_) return fail(closedError());
  std::shared_lock lock(state_->mu);
  // The handle is tested under the shared lock, so Close cannot free it while this call uses it. A
  // closed handle and an absent Ref both report closedError.
  if (!state_->handle) return fail(closedError());
  // Only the stride and the buffer length come from the caller; the width and height are the
  // reference's own.
  auto size = bufferSize(state_->width, state_->height, stride);
  if (!size) return fail(size.error());
  if (static_cast<std::uint64_t>(rgb.size()) < static_cast<std::uint64_t>(*size)) {
    return fail("metrics: rgb buffer shorter than height*stride");
  }
  vesk_metrics_scores out{};
  char* err = nullptr;
  // A null cancel stays a null pointer. The static_assert above guarantees the atomic has the
  // layout of a plain uint32_t.
  const auto* flag = reinterpret_cast<const std::uint32_t*>(cancel);
  std::int32_t status = 0;
  if (map) {
    // The size fields are set before the resize, so a failure below leaves the map partly updated.
    map->width = state_->width;
    map->height = state_->height;
    try {
      // Every value is written: a map of the right size is reused as it is.
      map->values.resize(static_cast<std::size_t>(state_->width) * static_cast<std::size_t>(state_->height));
    } catch (const std::bad_alloc&) {
      // An allocation failure becomes an error rather than an exception crossing the caller.
      return fail("metrics: out of memory");
    }
    // The map's length is passed alongside its data so the library knows how many values it may
    // write.
    status = vesk_metrics_compare_map(state_->handle, rgb.data(), static_cast<std::uint64_t>(stride), flag,
                                      &out, map->values.data(), map->values.size(), &err);
  } else {
    status = vesk_metrics_compare(state_->handle, rgb.data(), static_cast<std::uint64_t>(stride), flag, &out,
                                  &err);
  }
  if (status != 0) return fail(takeErr(err));
  vesk_metrics_free_string(err);
  // Only the SSIMULACRA2 score is taken from the native result.
  return Scores{out.ssimulacra2};
}

// Runs fn with a cancel flag raised when `stop` is requested.
template <class Fn>
static auto withStopFlag(std::stop_token stop, Fn fn) {
  CancelFlag flag{0};
  // If stop was already requested, std::stop_callback runs at construction, so fn starts with a
  // raised flag. The callback is deregistered before flag goes out of scope.
  std::stop_callback onStop(stop, [&flag] { flag.store(1, std::memory_order_relaxed); });
  return fn(&flag);
}

Result<Scores> Ref::Compare(std::span<const std::uint8_t> rgb, std::int64_t stride,
                            const CancelFlag* cancel) const {
  return run(rgb, stride, cancel, nullptr);
}

Result<Scores> Ref::Compare(std::span<const std::uint8_t> rgb, std::int64_t stride,
                            std::stop_token stop) const {
  return withStopFlag(std::move(stop), [&](const CancelFlag* flag) { return Compare(rgb, stride, flag); });
}

Status Ref::CompareMapInto(std::span<const std::uint8_t> rgb, std::int64_t stride, ErrorMap& map,
                           const CancelFlag* cancel) const {
  // The scores are stored in the map only when the comparison succeeds.
  auto scores = run(rgb, stride, cancel, &map);
  if (!scores) return fail(scores.error());
  map.scores = *scores;
  return ok();
}

Result<ErrorMap> Ref::CompareMap(std::span<const std::uint8_t> rgb, std::int64_t stride,
                                 const CancelFlag* cancel) const {
  ErrorMap map;
  VESK_TRY(CompareMapInto(rgb, stride, map, cancel));
  return map;
}

Result<ErrorMap> Ref::CompareMap(std::span<const std::uint8_t> rgb, std::int64_t stride,
                                 std::stop_token stop) const {
  return withStopFlag(std::move(stop), [&](const CancelFlag* flag) { return CompareMap(rgb, stride, flag); });
}

std::vector<std::uint8_t> grey8(const ErrorMap& map) {
  std::vector<std::uint8_t> out(map.values.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Values are clamped before scaling, and lround rounds halves away from zero. For example, 0.1
    // gives 25.5, which becomes 26.
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(map.values[i], 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

void Ref::Close() const {
  if (!state_) return;
  // The exclusive lock waits until every running comparison releases its shared lock.
  std::unique_lock lock(state_->mu);
  vesk_metrics_ref_free(state_->handle);
  // Clearing the handle makes later comparisons from every copy fail with closedError.
  state_->handle = nullptr;
}

bool Ref::isOpen() const {
  if (!state_) return false;
  std::shared_lock lock(state_->mu);
  return state_->handle != nullptr;
}

// Width and height are read without the lock because they never change after newRef.
std::int64_t Ref::width() const { return state_ ? state_->width : 0; }
std::int64_t Ref::height() const { return state_ ? state_->height : 0; }

bool Available() { return true; }

}  // namespace vesk::metrics
