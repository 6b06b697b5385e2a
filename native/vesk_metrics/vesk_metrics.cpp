// The C boundary: validation, error texts, and containment of every C++
// failure (nothing unwinds into the caller).
#include "vesk_metrics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "ssimulacra2.h"

// The handle behind the opaque C type. Width and height are kept so each comparison can check the
// candidate's stride and the map's length against the reference. The metrics mask is stored even
// when it selects nothing, and then the reference holds geometry only.
struct vesk_metrics_ref {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t metrics = 0;
  std::unique_ptr<vesk_metrics::Reference> ssimulacra2;  // null without the SSIMULACRA2 bit
};

namespace {

// A malloc'd copy of the message with NULs turned into blanks, or the
// fallback text when that copy cannot be made.
char* ownedText(std::string_view msg) {
  // One byte more than the message, for the terminating NUL written after the copy.
  char* out = static_cast<char*>(std::malloc(msg.size() + 1));
  if (!out) {
    // Fallback for a failed allocation. If this second malloc also fails, null is returned and the
    // caller's *error stays null.
    static constexpr char kFallback[] = "vesk_metrics error";
    out = static_cast<char*>(std::malloc(sizeof(kFallback)));
    if (out) std::memcpy(out, kFallback, sizeof(kFallback));
    return out;
  }
  // An embedded NUL would cut the C string short for the caller, so each one becomes a blank and
  // the full text stays readable.
  for (size_t i = 0; i < msg.size(); ++i) out[i] = msg[i] == '\0' ? ' ' : msg[i];
  out[msg.size()] = '\0';
  return out;
}

void setError(char** error, std::string_view msg) {
  if (error) *error = ownedText(msg);
}

// Relaxed atomic load: the flag may be written by any thread without locking, and only whether it
// is non-zero matters, not its ordering against other memory.
bool cancelled(const uint32_t* cancel) { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }

// Checks width, height and stride; returns the failure text or null.
const char* checkGeometry(uint32_t width, uint32_t height, uint64_t stride) {
  if (width == 0 || height == 0) return "width and height must be positive";
  if (stride < static_cast<uint64_t>(width) * 3) return "stride shorter than width*3";
  // Dividing first keeps stride * height from wrapping in 64 bits. Height is already known to be
  // non-zero, so the division is defined. For example, stride 2^40 with height 2^30 exceeds (2^64
  // - 1) / 2^30, which is about 2^34, so it is rejected.
  if (stride > std::numeric_limits<uint64_t>::max() / height) return "image buffer size overflows";
  // The scorer indexes with size_t and ptrdiff_t.
  if (stride * height > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
    return "image buffer size overflows";
  }
  return nullptr;
}

const char* checkScorerSize(uint32_t width, uint32_t height) {
  if (width < vesk_metrics::kMinSide || height < vesk_metrics::kMinSide) {
    return "image smaller than 8x8 pixels";
  }
  return nullptr;
}

}  // namespace

extern "C" vesk_metrics_ref* vesk_metrics_ref_new(const uint8_t* rgb, uint32_t width, uint32_t height,
                                                  uint64_t stride, uint32_t metrics, char** error) {
  // Cleared up front so a successful call leaves *error null and the caller frees nothing.
  if (error) *error = nullptr;
  try {
    if (!rgb) {
      setError(error, "null rgb");
      return nullptr;
    }
    if (const char* msg = checkGeometry(width, height, stride)) {
      setError(error, msg);
      return nullptr;
    }
    // Made inside the try block, so a failed allocation here or in prepare() becomes "out of
    // memory". Until release() hands the object to the caller, the unique_ptr frees it on any
    // early return or throw.
    auto ref = std::make_unique<vesk_metrics_ref>();
    ref->width = width;
    ref->height = height;
    ref->metrics = metrics;
    // Without the bit, no scorer is prepared and the size minimum is not enforced. Comparisons
    // then succeed with a NaN score.
    if (metrics & VESK_METRICS_SSIMULACRA2) {
      if (const char* msg = checkScorerSize(width, height)) {
        setError(error, msg);
        return nullptr;
      }
      ref->ssimulacra2 = vesk_metrics::Reference::prepare(rgb, width, height, stride);
    }
    return ref.release();
  } catch (const std::bad_alloc&) {
    setError(error, "out of memory");
  } catch (...) {
    setError(error, "vesk_metrics panic");
  }
  return nullptr;
}

namespace {

// Both comparisons; `map` is null for the plain one, which then neither
// needs nor computes it.
int32_t compareChecked(const vesk_metrics_ref* ref, const uint8_t* rgb, uint64_t stride,
                       const uint32_t* cancel, vesk_metrics_scores* out, float* map, uint64_t mapLen,
                       bool wantMap, char** error) {
  if (error) *error = nullptr;
  try {
    if (!out) {
      setError(error, "null scores");
      return 1;
    }
    // Set before every later check, so any failure past this point, and a reference without the
    // metric, leaves NaN rather than a stale value.
    out->ssimulacra2 = std::numeric_limits<double>::quiet_NaN();
    if (!ref) {
      setError(error, "null reference");
      return 1;
    }
    if (!(ref->metrics & VESK_METRICS_SSIMULACRA2)) {
      if (!wantMap) return 0;
      setError(error, "the error map needs the SSIMULACRA2 metric");
      return 1;
    }
    if (!ref->ssimulacra2) {
      setError(error, "ssimulacra2 reference missing");
      return 1;
    }
    if (wantMap && !map) {
      setError(error, "null map");
      return 1;
    }
    // Dividing avoids overflowing width * height. Width is non-zero because the reference passed
    // checkGeometry. Example: width 10, height 8, mapLen 79 gives 7 < 8 and is rejected; mapLen 80
    // gives 8 and passes.
    if (wantMap && mapLen / ref->width < ref->height) {
      setError(error, "map shorter than width*height");
      return 1;
    }
    if (!rgb) {
      setError(error, "null rgb");
      return 1;
    }
    // The candidate's stride is checked against the reference's width and height, since it must
    // have the same size.
    if (const char* msg = checkGeometry(ref->width, ref->height, stride)) {
      setError(error, msg);
      return 1;
    }
    if (cancelled(cancel)) {
      setError(error, "cancelled");
      return 1;
    }
    double score = 0.0;
    // The flag is read again after a successful compare, so a cancel raised near the end still
    // fails the call. The score is then not published.
    if (!ref->ssimulacra2->compare(rgb, stride, cancel, &score, map) || cancelled(cancel)) {
      setError(error, "cancelled");
      return 1;
    }
    out->ssimulacra2 = score;
    return 0;
  } catch (const std::bad_alloc&) {
    setError(error, "out of memory");
  } catch (...) {
    setError(error, "vesk_metrics panic");
  }
  return 1;
}

}  // namespace

extern "C" int32_t vesk_metrics_compare(const vesk_metrics_ref* ref, const uint8_t* rgb, uint64_t stride,
                                        const uint32_t* cancel, vesk_metrics_scores* out, char** error) {
  return compareChecked(ref, rgb, stride, cancel, out, nullptr, 0, false, error);
}

extern "C" int32_t vesk_metrics_compare_map(const vesk_metrics_ref* ref, const uint8_t* rgb, uint64_t stride,
                                            const uint32_t* cancel, vesk_metrics_scores* out, float* map,
                                            uint64_t map_len, char** error) {
  return compareChecked(ref, rgb, stride, cancel, out, map, map_len, true, error);
}

extern "C" void vesk_metrics_ref_free(vesk_metrics_ref* ref) { delete ref; }

extern "C" void vesk_metrics_free_string(char* text) { std::free(text); }
