#pragma once
// Pixel operations on an Image: resampling, cropping, quarter-turn rotation,
// flipping, flattening or dropping transparency, dropping animation, and
// conversion to plain 8-bit sRGB pixels for scoring.
//
// Every operation works page by page on a stacked animation, so the result
// is an animation with consistent "page-height" and "n-pages". Each returns a
// new derived Image (its key extended by the operation's descriptor where one
// is named below) and leaves its input untouched. On a null or freed image
// every operation fails with "image is nil".
//
// Threads: any thread; one Image is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/native_buffer.h"
#include "imaging/options.h"

namespace vesk::imaging {

// libvips' VipsKernel for a filter: cubic, Mitchell, nearest and linear by
// name; everything else (MKS2013 and MKS2021 included, which libvips 8.14
// lacks) is Lanczos3.
int toVipsKernel(ResamplingFilter f);

// The exact size Resample produces for a W x H frame (H = page height), or
// "new size not specified" when width and height are both <= 0. Sizes <= 0
// mean "follow the other edge" with keepAspect, "unchanged" without; without
// allowEnlarge neither scale exceeds 1; results are rounded half up, >= 1.
Result<ImageSize> resampleTarget(int W, int H, int width, int height, bool keepAspect, bool allowEnlarge);

// Resizes every frame to resampleTarget's size. Descriptor
// "resample(width,height,keep,enlarge,filter)" with the caller's arguments.
// Errors: "new size not specified", "failed to resample: ...".
Result<Image> Resample(const Image& im, int width, int height, bool keepAspect, bool allowEnlarge,
                       ResamplingFilter filter);

// Cuts the rectangle (frame coordinates) out of every frame; on an animation
// it must lie vertically inside a frame. Descriptor "crop(l,t,w,h)".
// Errors: "invalid crop size", "failed to crop: crop outside page bounds",
// "failed to crop: ...".
Result<Image> Crop(const Image& im, int left, int top, int width, int height);

// A rectangle of an image, in pixels.
struct CropRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};

// The largest centred box of aspect ratio (width / height) inside a
// width x height frame. Degenerate input (a size < 1, a ratio that is not a
// positive number) gives the whole frame, negatives as 0.
CropRect CenteredCropBox(int width, int height, float ratio);

// Crop to CenteredCropBox of the frame. "invalid ratio" unless ratio > 0.
Result<Image> CenteredCropRatio(const Image& im, float ratio);
// As CenteredCropRatio, with the ratio turned to follow the frame's
// orientation: 16/9 and 9/16 both crop a portrait frame to 9:16.
Result<Image> CenteredCropRatioMatching(const Image& im, float ratio);

// Quarter turns clockwise; the angle is taken modulo 360 (-90 is 270). 0 is a
// plain copy with no descriptor; otherwise "rot(a)" with the normalised angle.
// Errors: "rotation must be a multiple of 90 degrees", "failed to rotate: ...".
Result<Image> Rotate(const Image& im, RotateAngle angle);

// Mirrors every frame. Descriptor "flip(h)" or "flip(v)".
// Errors: "unknown flip direction", "failed to flip: ...".
Result<Image> Flip(const Image& im, FlipDirection dir);

// Flattens alpha onto the background (each value clamped to 0..255); an
// image without alpha is copied. Grey+alpha stays grey on a grey background
// and becomes sRGB on a coloured one. Descriptor "blend(r,g,b)" (clamped).
// Error: "failed to blend transparency: ...".
Result<Image> BlendTransparency(const Image& im, int red, int green, int blue);

// Drops the alpha band (a copy when there is none). Descriptor "rmalpha".
// Error: "failed to remove transparency: ...".
Result<Image> RemoveAlpha(const Image& im);

// libvips' extract_area / embed (extend is a VipsExtend); keep the key.
// Errors: "failed to extract area: ...", "failed to embed: ...".
Result<Image> ExtractArea(const Image& im, int left, int top, int width, int height);
Result<Image> Embed(const Image& im, int x, int y, int width, int height, int extend);

// A new handle on a copy of the image, keeping the key.
// Error: "failed to copy image: ...".
Result<Image> copyImage(const Image& im);

// Transparency for an encode: images without an alpha band (grey+alpha
// included) come back unchanged (borrowed). A format without alpha turns
// Preserve into Blend. Opaque drops alpha; Blend flattens onto the option's
// background, white when unset.
Result<Derived> applyTransparency(Image& im, const TransparencyOptions& opts, bool formatAcceptsAlpha);

// Remove gives the first frame alone; any other mode the image itself.
Result<Derived> applyAnimation(Image& im, AnimationMode mode);

// Exactly 4 bands (RGBA).
bool HasAlpha(const Image& im);

// The minimum of the last band (the lowest alpha of RGBA). Error "min failed: ...".
Result<double> MinBand(const Image& im);

// Interleaved 8-bit sRGB pixels of the whole stack, in native memory.
struct SRGB8Pixels {
  NativeBuffer Data;  // exactly Stride * Height bytes
  int Width = 0;
  int Height = 0;  // the full stack height
  int Stride = 0;  // Width * 3
  std::span<const std::uint8_t> bytes() const { return Data.bytes(); }
};

// The whole stack as 8-bit sRGB without alpha: CMYK and ICC-tagged images go
// through their profile, grey and 16-bit data are converted, alpha is dropped.
// Errors: "srgb transform failed", "srgb colourspace convert failed", "drop
// alpha failed", "cast to uchar failed", "write_to_memory failed" (each with
// libvips' cause), "expected 8-bit sRGB, got WxH bands=B bytes=N".
Result<SRGB8Pixels> NormalizeSRGB8(const Image& im);

}  // namespace vesk::imaging
