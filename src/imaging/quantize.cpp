/*
 * Runs the native palette quantisation on im's pixels under im's progress reporting, and wraps the
 * native image it returns as a new Image. Load and quantise failures both carry the same context
 * text.
 */
#include "imaging/quantize.h"

#include "imaging/native_calls.h"

namespace vesk::imaging {

Result<Image> quantize(Image& im, const QuantizationOptions& opts) {
  constexpr const char* kContext = "failed to quantize image";
  if (auto st = im.ensure(); !st) return fail(wrapError(kContext, st.error()));
  // The normalised options supply the bit depth, quality, dither amount and effort passed to the
  // native call.
  const QuantizationOptions q = opts.Normalized();
  VeskImage* out = nullptr;
  Status st = im.withProgress(im.vips(), [&]() -> Status {
    char* err = nullptr;
    out = vesk_vips_quantise_ex(im.vips(), q.BitDepth(), q.Quality, q.DitherAmount(), q.Effort, &err);
    if (out == nullptr) return fail(takeCError(err, kContext));
    return ok();
  });
  if (!st) return fail(st.error());
  return wrapOp(im, out, "");
}

}  // namespace vesk::imaging
