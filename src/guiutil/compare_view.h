#pragma once
// The view maths of the side-by-side compare canvas: which image defines the
// shared coordinate space, fit and zoom scales, panning limits, the divider,
// animation timing and the mip level a scale draws from. Sizes are in pixels,
// scales in widget pixels per reference pixel. Pure functions; any thread.
#include <cstdint>
#include <vector>

namespace vesk::guiutil {

// The size of the space both sides are shown in.
struct RefSize {
  int w = 0, h = 0;
  bool operator==(const RefSize&) const = default;
};

// The reference size for an original of ow x oh and an output of pw x ph: the
// original's when the output has the same shape (a resized output is shown
// stretched over the original's extent), the output's when it was cropped or
// rotated, or when the original has no positive size; the original's when the
// output has none.
RefSize compareRefPixels(int ow, int oh, int pw, int ph);

// Whether an image of w x h can be stretched over the reference: the same
// orientation and the same aspect ratio up to rounding. False means it is
// painted at its own size instead.
bool sameShapeAsRef(int w, int h, int refW, int refH);

// The scale that shows the whole reference in the widget; 1 when any size is
// not positive.
double fitScale(double widgetW, double widgetH, double refW, double refH);
// The fit scale for fit-to-window and new pairs: never enlarges (at most 1);
// 1 when not positive.
double viewFitScale(double widgetW, double widgetH, double refW, double refH);

// The shared view: its centre in reference pixels and its scale.
struct View {
  double centerX = 0, centerY = 0, scale = 1;
  bool operator==(const View&) const = default;
};

// The zoom limits: never past 32x, never below an eighth of the fit scale.
inline constexpr double kMaxScale = 32;
inline constexpr double kMinScaleOfFit = 0.125;

// scale within the zoom limits for a fit scale of fit.
double clampZoomScale(double scale, double fit);
// The scale after a wheel turn of wheelDelta eighths of a degree (120 is one
// notch, a factor of 1.15), clamped to [kMinScaleOfFit * fit, kMaxScale].
double wheelZoomedScale(double scale, double fit, int wheelDelta);

// v zoomed to newScale so that the image point under widget position (px, py)
// stays there; v itself when either scale is not positive. Not clamped.
View zoomAbout(const View& v, double px, double py, double widgetW, double widgetH, double newScale);

// v with its centre held where the reference stays in view: per axis, centred
// when the whole extent fits in the widget, else kept within 0..extent. v
// itself when the scale or the reference size is not positive.
View clampView(const View& v, double widgetW, double widgetH, double refW, double refH);

// The divider position for pointer x over a widget width wide, as a fraction
// in 0..1; 0.5 when the width is not positive.
double splitFromX(double x, double width);

// The frame shown elapsedMs into an animation with these per-frame delays
// (one per frame): a delay below 1 ms lasts as long as the last delay when
// that is at least 1 ms, else 100 ms. With loop > 0 the animation stops on
// its last frame after loop cycles; 0 (or less) loops forever. A single
// frame is always 0.
int frameAt(const std::vector<int>& delays, int loop, std::int64_t elapsedMs);

// The mip level (0 full size, each further level half the size) to draw an
// image of width x height at scaleTimesDpr device pixels per image pixel:
// floor(log2(1 / s)), never below 0 and never so deep that a side of the
// level falls under kMinMipEdge pixels.
inline constexpr int kMinMipEdge = 64;
int mipLevelFor(double scaleTimesDpr, int width, int height);

// The size of mip level `level` of one side: each level halves, rounding down.
int mipEdge(int edge, int level);

}  // namespace vesk::guiutil
