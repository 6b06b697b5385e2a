/*
 * Geometry for the compare canvas. compareRefPixels and sameShapeAsRef pick the shared reference
 * space; fitScale, the zoom helpers and clampView keep a View inside it; splitFromX places the
 * divider, frameAt picks an animation frame and mipLevelFor a downscaled level to draw from. All
 * functions are stateless.
 */
#include "guiutil/compare_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk::guiutil {
namespace {

bool landscape(int w, int h) { return w > h; }
// A square is neither, so it never differs in orientation from anything.
bool portrait(int w, int h) { return w < h; }

bool orientationsDiffer(int aw, int ah, int bw, int bh) {
  return (landscape(aw, ah) && portrait(bw, bh)) || (portrait(aw, ah) && landscape(bw, bh));
}

// Two sizes rounded from one aspect ratio differ in their cross products by
// at most about the sum of their larger edges.
bool sameAspect(int aw, int ah, int bw, int bh) {
  // 64-bit products keep large sizes from overflowing. E.g. 1000x750 against 333x250: the cross
  // product is 250000 - 249750 = 250, within 1000 + 750, so the aspect counts as the same.
  const std::int64_t cross = std::int64_t(aw) * bh - std::int64_t(ah) * bw;
  return std::int64_t(std::max(aw, bw)) + std::max(ah, bh) >= std::llabs(cross);
}

}  // namespace

RefSize compareRefPixels(int ow, int oh, int pw, int ph) {
  if (ow <= 0 || oh <= 0) return {pw, ph};
  if (pw <= 0 || ph <= 0) return {ow, oh};
  if (orientationsDiffer(ow, oh, pw, ph)) return {pw, ph};
  return sameAspect(ow, oh, pw, ph) ? RefSize{ow, oh} : RefSize{pw, ph};
}

bool sameShapeAsRef(int w, int h, int refW, int refH) {
  if (w <= 0 || h <= 0 || refW <= 0 || refH <= 0) return false;
  return !orientationsDiffer(w, h, refW, refH) && sameAspect(w, h, refW, refH);
}

double fitScale(double widgetW, double widgetH, double refW, double refH) {
  // The negated test also returns 1 when any size is NaN.
  if (!(widgetW > 0 && widgetH > 0 && refW > 0 && refH > 0)) return 1;
  return std::min(widgetW / refW, widgetH / refH);
}

double viewFitScale(double widgetW, double widgetH, double refW, double refH) {
  const double fit = std::min(fitScale(widgetW, widgetH, refW, refH), 1.0);
  return fit > 0 ? fit : 1;
}

double clampZoomScale(double scale, double fit) {
  return std::max(kMinScaleOfFit * fit, std::min(kMaxScale, scale));
}

double wheelZoomedScale(double scale, double fit, int wheelDelta) {
  if (wheelDelta == 0) return scale;
  // E.g. two notches (240) scale by 1.15^2 = 1.3225; a negative delta divides by the same factor.
  return clampZoomScale(std::pow(1.15, wheelDelta / 120.0) * scale, fit);
}

View zoomAbout(const View& v, double px, double py, double widgetW, double widgetH, double newScale) {
  if (!(v.scale > 0 && newScale > 0)) return v;
  const double dx = px - widgetW / 2, dy = py - widgetH / 2;
  // The reference point under p is dx / scale + centre; this is the centre that keeps that point
  // under p at newScale.
  return {dx / v.scale + v.centerX - dx / newScale, dy / v.scale + v.centerY - dy / newScale, newScale};
}

View clampView(const View& v, double widgetW, double widgetH, double refW, double refH) {
  if (!(v.scale > 0 && refW > 0 && refH > 0)) return v;
  const auto axis = [&](double centre, double widget, double extent) {
    // When the widget shows more than the whole extent at this scale, the axis is centred rather
    // than clamped.
    if (widget / v.scale >= extent) return extent / 2;
    return std::clamp(centre, 0.0, extent);
  };
  return {axis(v.centerX, widgetW, refW), axis(v.centerY, widgetH, refH), v.scale};
}

double splitFromX(double x, double width) {
  if (!(width > 0) || std::isnan(x)) return 0.5;
  return std::clamp(x / width, 0.0, 1.0);
}

int frameAt(const std::vector<int>& delays, int loop, std::int64_t elapsedMs) {
  const int n = int(delays.size());
  if (n <= 1) return 0;
  // Zero or negative delays borrow the last delay, or 100 ms, so every delay is at least 1 and
  // total is never zero.
  const int last = delays.back() >= 1 ? delays.back() : 100;
  const auto delayOf = [&](int i) { return delays[i] >= 1 ? delays[i] : last; };
  std::int64_t total = 0;
  for (int i = 0; i < n; i++) total += delayOf(i);
  const std::int64_t t = std::max<std::int64_t>(0, elapsedMs);
  // After loop full cycles the last frame holds.
  if (loop > 0 && t / total >= loop) return n - 1;
  // E.g. delays {0, 50, 0} become 100, 50, 100 (total 250); at 120 ms the walk gives 120 - 100 =
  // 20, then 20 - 50 < 0, so frame 1.
  std::int64_t at = t % total;
  for (int i = 0; i < n; i++) {
    at -= delayOf(i);
    if (at < 0) return i;
  }
  return n - 1;
}

// The shift is clamped so any level, even a negative or huge one, stays defined.
int mipEdge(int edge, int level) { return std::max(1, edge >> std::clamp(level, 0, 30)); }

int mipLevelFor(double scaleTimesDpr, int width, int height) {
  if (!(scaleTimesDpr > 0) || scaleTimesDpr >= 1) return 0;
  // E.g. scale 0.2: log2(5) is about 2.32, so level 2 is wanted; for a 200x150 image level 2 would
  // be 50x37, under 64, so it stops at 1.
  const double want = std::floor(std::log2(1 / scaleTimesDpr));
  int level = 0;
  while (level < want && mipEdge(width, level + 1) >= kMinMipEdge &&
         mipEdge(height, level + 1) >= kMinMipEdge)
    level++;
  return level;
}

}  // namespace vesk::guiutil
