/*
 * Turns a variant's Operation records into imaging calls on a decoded image, and computes crop
 * rectangles without touching pixels. cropRect checks the start and clamps the size; both CropBox
 * and applyOperation use it for "crop", and both pass centred-crop ratios in single precision, so
 * the drawn box and the real cut agree. ApplyOperations chains applyOperation, feeding each result
 * into the next step.
 */
#include "pipeline/operations.h"

#include "base/strings.h"

namespace vesk::pipeline {

using imaging::Image;

vesk::Result<imaging::CropRect> cropRect(const CropParams& c, int W, int H) {
  // A W or H of zero or less also fails here, because no Left can satisfy 0 <= Left < W.
  if (c.Left < 0 || c.Left >= W || c.Top < 0 || c.Top >= H) {
    return fail(sformat("crop area starts at %d,%d, outside the %dx%d image", c.Left, c.Top, W, H));
  }
  // Compared as differences so that huge requests cannot overflow.
  int width = c.Width <= 0 || c.Width > W - c.Left ? W - c.Left : c.Width;
  // Example: W=100, Left=90, Width=50: 50 exceeds the 10 columns left, so width becomes 10;
  // Width=0 also gives 10.
  int height = c.Height <= 0 || c.Height > H - c.Top ? H - c.Top : c.Height;
  return imaging::CropRect{c.Left, c.Top, width, height};
}

std::optional<imaging::CropRect> CropBox(const Operation& op, int W, int H) {
  if (op.Name == kOpCrop) {
    auto r = cropRect(op.Crop, W, H);
    // An invalid start gives no box instead of an error.
    if (!r) return std::nullopt;
    return *r;
  }
  if (op.Name == kOpCenteredCrop) {
    float ratio = static_cast<float>(op.CenteredCrop.Ratio);
    if (!(ratio > 0) || W <= 0 || H <= 0) return std::nullopt;
    if (op.CenteredCrop.MatchOrientation) {
      // Example: a ratio of 0.75 becomes 1.333 (landscape); for a 300x400 frame, W < H turns it
      // back to 0.75, so the box follows the frame's orientation.
      if (ratio < 1) ratio = 1 / ratio;
      if (W < H) ratio = 1 / ratio;
    }
    return imaging::CenteredCropBox(W, H, ratio);
  }
  return std::nullopt;
}

vesk::Result<Image> applyOperation(const Operation& op, const Image& im) {
  if (op.Name == kOpCrop) {
    // The frame size is read next, so the image is made ready first and any failure is returned.
    VESK_TRY(im.ensure());
    auto size = im.Size();
    if (!size) return fail(size.error());
    auto r = cropRect(op.Crop, size->width, size->height);
    if (!r) return fail(r.error());
    return imaging::Crop(im, r->left, r->top, r->width, r->height);
  }
  if (op.Name == kOpFlip) return imaging::Flip(im, op.Flip.Direction);
  if (op.Name == kOpRotate) return imaging::Rotate(im, op.Rotate.Angle);
  if (op.Name == kOpResample) {
    const ResampleParams& p = op.Resample;
    int width = p.Width;
    int height = p.Height;
    if (p.Percent) {
      VESK_TRY(im.ensure());
      auto size = im.Size();
      if (!size) return fail(size.error());
      // 64-bit so that a large percentage of a large frame cannot overflow.
      if (width > 0) width = static_cast<int>((int64_t{width} * size->width + 50) / 100);
      if (height > 0) height = static_cast<int>((int64_t{height} * size->height + 50) / 100);
    }
    return imaging::Resample(im, width, height, p.KeepAspect, p.AllowUpscale, p.Filter);
  }
  if (op.Name == kOpCenteredCrop) {
    float ratio = static_cast<float>(op.CenteredCrop.Ratio);
    return op.CenteredCrop.MatchOrientation ? imaging::CenteredCropRatioMatching(im, ratio)
                                            : imaging::CenteredCropRatio(im, ratio);
  }
  return fail(sformat("unknown operation %s", quote(op.Name).c_str()));
}

vesk::Result<imaging::Derived> ApplyOperations(Image& im, const std::vector<Operation>& ops) {
  if (ops.empty()) return imaging::Derived::borrow(im);
  // Each libvips image references its input, so holding the last one keeps
  // the whole chain alive; replacing `cur` drops only our handle on a step.
  Image cur;
  for (const Operation& op : ops) {
    // The first step reads the caller's im; each later step reads the previous result.
    auto next = applyOperation(op, cur.isNull() ? im : cur);
    if (!next) return fail(wrapError(sformat("operation %s", quote(op.Name).c_str()), next.error()));
    cur = std::move(*next);
  }
  return imaging::Derived::own(std::move(cur));
}

}  // namespace vesk::pipeline
