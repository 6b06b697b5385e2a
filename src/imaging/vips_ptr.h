#pragma once
// An owning reference on a libvips image for C++ code of the imaging core
// (g_object_unref on destruction). Include only from .cpp files.
#include <vips/vips.h>

#include <memory>

#include "base/result.h"
#include "imaging/image.h"

namespace vesk::imaging {

struct VipsUnref {
  void operator()(VipsImage* img) const {
    if (img != nullptr) g_object_unref(img);
  }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsUnref>;

// One more reference on img (nullptr stays nullptr).
inline VipsImagePtr vipsRef(VipsImage* img) {
  if (img != nullptr) g_object_ref(img);
  return VipsImagePtr(img);
}

// CMYK (by interpretation or libvips' guess) or carrying an ICC profile:
// such pixels reach sRGB only through vesk_vips_to_srgb.
inline bool needsProfileTransform(VipsImage* img) {
  return vips_image_get_interpretation(img) == VIPS_INTERPRETATION_CMYK ||
         vips_image_guess_interpretation(img) == VIPS_INTERPRETATION_CMYK ||
         vips_image_get_typeof(img, VIPS_META_ICC_NAME) != 0;
}

// A one-in, one-out native call of the glue (vesk_vips_copy and kin).
using NativeOp = int (*)(VipsImage* in, VipsImage** out, char** err);

// Replaces cur by op's result, releasing the superseded image; on failure cur
// is kept and the error is "context: cause".
inline Status applyNative(VipsImagePtr& cur, NativeOp op, const char* context) {
  VipsImage* out = nullptr;
  char* err = nullptr;
  if (op(cur.get(), &out, &err) != 0) return fail(takeCError(err, context));
  cur.reset(out);
  return ok();
}

}  // namespace vesk::imaging
