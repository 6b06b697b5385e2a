/*
 * Image transforms built on single native libvips calls: resampling, crops, rotation, flips, alpha
 * handling and conversion to packed 8-bit sRGB. Most operations go through runOp, which checks the
 * image, runs one call, turns a nonzero return into a failure and wraps the output with a
 * descriptor naming the operation and its arguments. Sizes are taken from the page height, and the
 * page-aware native calls apply them to each page of a multi-page image. The transparency and
 * animation helpers return a Derived that either borrows the input or owns a new image.
 */
#include "imaging/transform.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/strings.h"
#include "imaging/native_calls.h"
#include "imaging/vips_ptr.h"

namespace vesk::imaging {

namespace {

// Runs one native call on im and wraps its result; an empty descriptor keeps
// the parent's key.
template <class Call>
Result<Image> runOp(const Image& im, std::string_view descriptor, const char* context, Call call) {
  // ensure() must succeed before im.vips() is used; its failure is returned unchanged.
  VESK_TRY(im.ensure());
  VeskImage* out = nullptr;
  char* err = nullptr;
  // A nonzero return means failure; the message is built from the native error text and context.
  if (call(im.vips(), &out, &err) != 0) return fail(takeCError(err, context));
  return wrapOp(im, out, descriptor);
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Rounded half up.
int roundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }

int clampByte(int v) { return std::clamp(v, 0, 255); }

// Rejects NaN, infinities, zero and negative ratios.
bool validRatio(float ratio) { return std::isfinite(ratio) && ratio > 0; }

}  // namespace

// Any filter value not listed here gets Lanczos3.
int toVipsKernel(ResamplingFilter f) {
  switch (f) {
    case ResamplingFilter::Cubic:
      return VESK_KERNEL_CUBIC;
    case ResamplingFilter::Mitchell:
      return VESK_KERNEL_MITCHELL;
    case ResamplingFilter::Nearest:
      return VESK_KERNEL_NEAREST;
    case ResamplingFilter::Linear:
      return VESK_KERNEL_LINEAR;
    case ResamplingFilter::MKS2013:
      return VESK_KERNEL_MKS2013;
    case ResamplingFilter::MKS2021:
      return VESK_KERNEL_MKS2021;
    default:
      return VESK_KERNEL_LANCZOS3;
  }
}

// Output size for a W x H source, where a requested width or height of 0 or less means
// unspecified. Example: 400x200 with width 100 and height 0 gives sx 0.25; with keepAspect sy
// becomes 0.25 too, giving 100x50, and without it sy is 1, giving 100x200.
Result<ImageSize> resampleTarget(int W, int H, int width, int height, bool keepAspect, bool allowEnlarge) {
  if (width <= 0 && height <= 0) return fail("new size not specified");
  // A zero source dimension gives scale 1 instead of dividing by zero.
  double sx = W > 0 ? static_cast<double>(width) / W : 1;
  double sy = H > 0 ? static_cast<double>(height) / H : 1;
  if (!keepAspect) {
    if (width <= 0) sx = 1;
    if (height <= 0) sy = 1;
  } else if (width <= 0) {
    sx = sy;
  } else if (height <= 0) {
    sy = sx;
  } else {
    // Both given: the smaller scale fits inside both, e.g. 400x200 into 100x100 takes min(0.25,
    // 0.5), giving 100x50.
    sx = sy = std::min(sx, sy);
  }
  // Caps each scale at 1 so neither dimension grows.
  if (!allowEnlarge) {
    sx = std::min(sx, 1.0);
    sy = std::min(sy, 1.0);
  }
  // Each dimension is rounded half up and is at least 1 pixel.
  return ImageSize{std::max(1, roundHalfUp(sx * W)), std::max(1, roundHalfUp(sy * H))};
}

Result<Image> Resample(const Image& im, int width, int height, bool keepAspect, bool allowEnlarge,
                       ResamplingFilter filter) {
  VESK_TRY(im.ensure());
  // Page height, not full height, so the target applies to each page.
  auto target =
      resampleTarget(vesk_image_width(im.vips()), im.PageHeight(), width, height, keepAspect, allowEnlarge);
  if (!target) return fail(target.error());
  // The descriptor records the requested arguments, not the computed target size.
  std::string desc = sformat("resample(%d,%d,%s,%s,%d)", width, height, boolText(keepAspect),
                             boolText(allowEnlarge), static_cast<int>(filter));
  int kernel = toVipsKernel(filter);
  return runOp(im, desc, "failed to resample", [&](VeskImage* in, VeskImage** out, char** err) {
    return vesk_vips_resize_pages(in, out, target->width, target->height, kernel, err);
  });
}

Result<Image> Crop(const Image& im, int left, int top, int width, int height) {
  VESK_TRY(im.ensure());
  // Only width and height are checked here.
  if (width <= 0 || height <= 0) return fail("invalid crop size");
  return runOp(im, sformat("crop(%d,%d,%d,%d)", left, top, width, height), "failed to crop",
               [&](VeskImage* in, VeskImage** out, char** err) {
                 return vesk_vips_crop_pages(in, out, left, top, width, height, err);
               });
}

// Largest centred box with width/height equal to ratio; bad input returns the whole image, with
// negative sizes as 0. Example: 400x200 at ratio 1 has 2 > 1, so cw = 200 and the box is {100, 0,
// 200, 200}.
CropRect CenteredCropBox(int width, int height, float ratio) {
  if (width < 1 || height < 1 || !validRatio(ratio)) return {0, 0, std::max(width, 0), std::max(height, 0)};
  double r = ratio;
  int cw = width, ch = height;
  if (static_cast<double>(width) / height > r)
    cw = roundHalfUp(height * r);
  else
    ch = roundHalfUp(width / r);
  // Clamping keeps rounding from making the box empty or larger than the image.
  cw = std::clamp(cw, 1, width);
  ch = std::clamp(ch, 1, height);
  // Integer halving leaves an odd spare pixel on the right or bottom.
  return {(width - cw) / 2, (height - ch) / 2, cw, ch};
}

Result<Image> CenteredCropRatio(const Image& im, float ratio) {
  VESK_TRY(im.ensure());
  if (!validRatio(ratio)) return fail("invalid ratio");
  CropRect box = CenteredCropBox(vesk_image_width(im.vips()), im.PageHeight(), ratio);
  return Crop(im, box.left, box.top, box.width, box.height);
}

// Matches the ratio's orientation to the image: 0.75 and 1.333 both become 1.333 for a landscape
// or square image and 0.75 for a portrait one (width below page height).
Result<Image> CenteredCropRatioMatching(const Image& im, float ratio) {
  VESK_TRY(im.ensure());
  if (!validRatio(ratio)) return fail("invalid ratio");
  float landscape = ratio < 1 ? 1 / ratio : ratio;
  bool portrait = vesk_image_width(im.vips()) < im.PageHeight();
  return CenteredCropRatio(im, portrait ? 1 / landscape : landscape);
}

Result<Image> Rotate(const Image& im, RotateAngle angle) {
  VESK_TRY(im.ensure());
  // An angle that normalises to 0 gives a copy; values other than 0, 90, 180 and 270 fail below.
  int a = angle.Normalize();
  if (a == 0) return copyImage(im);
  int va;
  switch (a) {
    case 90:
      va = VESK_ANGLE_D90;
      break;
    case 180:
      va = VESK_ANGLE_D180;
      break;
    case 270:
      va = VESK_ANGLE_D270;
      break;
    default:
      return fail("rotation must be a multiple of 90 degrees");
  }
  return runOp(
      im, sformat("rot(%d)", a), "failed to rotate",
      [&](VeskImage* in, VeskImage** out, char** err) { return vesk_vips_rot_pages(in, out, va, err); });
}

Result<Image> Flip(const Image& im, FlipDirection dir) {
  VESK_TRY(im.ensure());
  int vd;
  const char* desc;
  switch (dir) {
    case FlipDirection::Horizontal:
      vd = VESK_DIRECTION_HORIZONTAL;
      desc = "flip(h)";
      break;
    case FlipDirection::Vertical:
      vd = VESK_DIRECTION_VERTICAL;
      desc = "flip(v)";
      break;
    default:
      return fail("unknown flip direction");
  }
  return runOp(im, desc, "failed to flip", [&](VeskImage* in, VeskImage** out, char** err) {
    return vesk_vips_flip_pages(in, out, vd, err);
  });
}

Result<Image> BlendTransparency(const Image& im, int red, int green, int blue) {
  // Clamped before use, so the descriptor also holds the clamped values.
  int r = clampByte(red), g = clampByte(green), b = clampByte(blue);
  return runOp(im, sformat("blend(%d,%d,%d)", r, g, b), "failed to blend transparency",
               [&](VeskImage* in, VeskImage** out, char** err) {
                 return vesk_vips_flatten_background(in, out, r, g, b, err);
               });
}

Result<Image> RemoveAlpha(const Image& im) {
  // The native function is passed directly because its signature matches the call runOp makes.
  return runOp(im, "rmalpha", "failed to remove transparency", vesk_vips_remove_alpha);
}

Result<Image> ExtractArea(const Image& im, int left, int top, int width, int height) {
  // Unlike Crop, neither this nor Embed checks its sizes or uses a page-aware call.
  return runOp(im, "", "failed to extract area", [&](VeskImage* in, VeskImage** out, char** err) {
    return vesk_vips_extract_area(in, out, left, top, width, height, err);
  });
}

Result<Image> Embed(const Image& im, int x, int y, int width, int height, int extend) {
  return runOp(im, "", "failed to embed", [&](VeskImage* in, VeskImage** out, char** err) {
    return vesk_vips_embed(in, out, x, y, width, height, extend, err);
  });
}

Result<Image> copyImage(const Image& im) { return runOp(im, "", "failed to copy image", vesk_vips_copy); }

// Borrows the input when it has no alpha or alpha is kept; otherwise owns the result of
// RemoveAlpha or BlendTransparency.
Result<Derived> applyTransparency(Image& im, const TransparencyOptions& opts, bool formatAcceptsAlpha) {
  VESK_TRY(im.ensure());
  // Every alpha band counts, grey+alpha included: left alone, libvips
  // flattens it onto black when the format has no alpha.
  if (!im.hasAlphaChannel()) return Derived::borrow(im);
  TransparencyMode mode = opts.Mode;
  // A format without alpha cannot keep it, so Preserve becomes Blend onto the configured or
  // default background.
  if (!formatAcceptsAlpha && mode == TransparencyMode::Preserve) mode = TransparencyMode::Blend;
  switch (mode) {
    case TransparencyMode::Opaque: {
      auto out = RemoveAlpha(im);
      if (!out) return fail(out.error());
      return Derived::own(std::move(*out));
    }
    case TransparencyMode::Blend: {
      RGB bg = opts.BackgroundOrDefault();
      auto out = BlendTransparency(im, bg.R, bg.G, bg.B);
      if (!out) return fail(out.error());
      return Derived::own(std::move(*out));
    }
    default:
      return Derived::borrow(im);
  }
}

Result<Derived> applyAnimation(Image& im, AnimationMode mode) {
  VESK_TRY(im.ensure());
  // Remove keeps only the first page; any other mode borrows the image unchanged.
  if (mode == AnimationMode::Remove) return im.firstPage();
  return Derived::borrow(im);
}

// Only 4-band images count here, so a 2-band grey+alpha image gives false, unlike hasAlphaChannel
// used in applyTransparency.
bool HasAlpha(const Image& im) { return im.Bands() == 4; }

// Smallest pixel value over all bands, as libvips min reports it.
Result<double> MinBand(const Image& im) {
  VESK_TRY(im.ensure());
  double v = 0;
  char* err = nullptr;
  if (vesk_vips_min(im.vips(), &v, &err) != 0) return fail(takeCError(err, "min failed"));
  return v;
}

Result<SRGB8Pixels> NormalizeSRGB8(const Image& im) {
  VESK_TRY(im.ensure());
  // cur holds its own reference, so the applyNative steps below replace cur and leave im
  // untouched.
  VipsImagePtr cur = vipsRef(im.vips());
  if (needsProfileTransform(cur.get()))
    VESK_TRY(applyNative(cur, vesk_vips_to_srgb, "srgb transform failed"));

  int interp = vesk_image_interpretation(cur.get());
  // More than two bands in a multiband, RGB or sRGB interpretation is taken as RGB already;
  // anything else is converted to sRGB.
  bool rgbLike = vesk_image_bands(cur.get()) > 2 &&
                 (interp == VESK_INTERPRETATION_MULTIBAND || interp == VESK_INTERPRETATION_RGB ||
                  interp == VESK_INTERPRETATION_sRGB);
  if (!rgbLike) {
    auto toSRGB = [](VeskImage* in, VeskImage** out, char** err) {
      return vesk_vips_colourspace(in, out, VESK_INTERPRETATION_sRGB, err);
    };
    VESK_TRY(applyNative(cur, toSRGB, "srgb colourspace convert failed"));
  }
  // Alpha is dropped before the cast so the written image has 3 bands.
  if (vesk_image_hasalpha(cur.get())) VESK_TRY(applyNative(cur, vesk_vips_remove_alpha, "drop alpha failed"));
  VESK_TRY(applyNative(cur, vesk_vips_cast_uchar, "cast to uchar failed"));

  int width = vesk_image_width(cur.get());
  int height = vesk_image_height(cur.get());
  int bands = vesk_image_bands(cur.get());
  std::size_t len = 0;
  char* err = nullptr;
  void* data = vesk_vips_write_to_memory(cur.get(), &len, &err);
  if (data == nullptr) return fail(takeCError(err, "write_to_memory failed"));
  // The buffer is handed to NativeBuffer before the size check, so the mismatch failure path
  // releases it too.
  NativeBuffer pixels(data, len);
  // Example: 100x50 must give exactly 15000 bytes; any other length or band count fails, and the
  // row stride is width x 3.
  std::size_t want = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
  if (bands != 3 || len != want)
    return fail(sformat("expected 8-bit sRGB, got %dx%d bands=%d bytes=%zu", width, height, bands, len));
  return SRGB8Pixels{std::move(pixels), width, height, width * 3};
}

}  // namespace vesk::imaging
