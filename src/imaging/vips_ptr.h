#pragma once
// An owning reference on a native image for C++ code of the imaging core
// (vesk_image_unref on destruction). Include only from .cpp files.
#include <memory>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

struct VipsUnref {
  void operator()(VeskImage* img) const { vesk_image_unref(img); }
};
using VipsImagePtr = std::unique_ptr<VeskImage, VipsUnref>;

// One more reference on img (nullptr stays nullptr).
inline VipsImagePtr vipsRef(VeskImage* img) { return VipsImagePtr(vesk_image_ref(img)); }

// CMYK (by interpretation or libvips' guess) or carrying an ICC profile:
// such pixels reach sRGB only through vesk_vips_to_srgb.
inline bool needsProfileTransform(VeskImage* img) {
  return vesk_image_interpretation(img) == VESK_INTERPRETATION_CMYK ||
         vesk_image_guess_interpretation(img) == VESK_INTERPRETATION_CMYK ||
         vesk_image_has_meta(img, VESK_META_ICC_NAME) != 0;
}

// A one-in, one-out native call of the glue (vesk_vips_copy and kin).
using NativeOp = int (*)(VeskImage* in, VeskImage** out, char** err);

// Replaces cur by op's result, releasing the superseded image; on failure cur
// is kept and the error is "context: cause".
inline Status applyNative(VipsImagePtr& cur, NativeOp op, const char* context) {
  VeskImage* out = nullptr;
  char* err = nullptr;
  if (op(cur.get(), &out, &err) != 0) return fail(takeCError(err, context));
  cur.reset(out);
  return ok();
}

}  // namespace vesk::imaging
