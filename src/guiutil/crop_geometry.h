#pragma once
// The crop frame drawn over the compare view: where the crop panel's
// settings put it, how it maps to the widget, which handle the pointer is
// on, how a drag moves or resizes it (optionally keeping its aspect ratio),
// and the rectangles it is painted from.
//
// Two spaces meet here. The crop image space is the shown original at full
// resolution after rotation and flips, in whole pixels; the frame lives
// there. The view is the widget, in logical pixels; painting happens in
// device pixels (logical times the pixel ratio), so lines land on whole
// device pixels at every zoom and ratio. Pure functions; any thread.
#include <string>
#include <vector>

#include "guiutil/compare_view.h"
#include "guiutil/panel_values.h"
#include "pipeline/model.h"

namespace vesk::guiutil {

// A crop area: left, top, width, height in pixels of the crop image space.
struct CropFrame {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const CropFrame&) const = default;
};

// Handle bits: the four edges, corners as two of them, or the inside.
inline constexpr int kCropLeft = 1, kCropTop = 2, kCropRight = 4, kCropBottom = 8, kCropInside = 16;
// A corner: one horizontal and one vertical edge bit.
bool isCropCorner(int handle);

// The box the crop panel's settings cut from a width x height image. A
// manual area that starts outside the image has its start pulled inside
// first; anything that still cuts nothing, or an empty image, is the whole
// image.
CropFrame cropFrameFor(int width, int height, const CropState& s);
// The box of the first operation that cuts a non-empty one; otherwise the
// whole image.
CropFrame cropFrameForOps(const std::vector<pipeline::Operation>& ops, int width, int height);

// The text form of the first resample operation; empty when there is none.
std::string firstResampleText(const std::vector<pipeline::Operation>& ops);

// How the crop image space (imgW x imgH) lies in the canvas: it covers the
// reference extent `ref`, shown with `view` in a widget of widgetW x widgetH.
struct CropMapping {
  View view;
  double widgetW = 0, widgetH = 0;
  RefSize ref;
  int imgW = 0, imgH = 0;
  // Positive sizes and scale: the mapping can be used and inverted.
  bool valid() const;
};

struct ViewPoint {
  double x = 0, y = 0;
};
// Logical widget coordinates; right and bottom are the far edges.
struct ViewRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};
// Whole device pixels, right and bottom exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const PixelRect&) const = default;
};

ViewPoint imageToView(const CropMapping& m, double x, double y);
ViewPoint viewToImage(const CropMapping& m, double x, double y);
// The frame's corners in the view.
ViewRect cropViewRect(const CropMapping& m, const CropFrame& f);
// r in device pixels at pixel ratio dpr, each edge rounded half away from
// zero, at least one pixel wide and tall.
PixelRect cropDeviceRect(const ViewRect& r, double dpr);

// The pointer reach of the frame's edges, in logical pixels.
inline constexpr double kCropReach = 8;
// The handle under view point (x, y) of a frame shown as r: nothing (0)
// beyond `tolerance` outside it; an edge bit within the tolerance of that
// edge, shrunk to a third of the frame's size so a small frame keeps an
// inside; corners where two meet; otherwise the inside.
int cropHitTest(const ViewRect& r, double x, double y, double tolerance = kCropReach);

enum class CropCursor { None, Move, Horizontal, Vertical, DiagDownRight, DiagUpRight };
// The cursor a handle shows.
CropCursor cropCursorFor(int handle);

// The frame after dragging `handle` of `start` by (dx, dy) image pixels in
// an imgW x imgH image. Moving keeps the size and stops at the border; an
// edge stops at the border and one pixel short of the opposite edge. With
// keepAspect the start frame's ratio is kept: a corner grows from the
// opposite corner, following whichever side the pointer enlarged more, as
// far as the image allows; a single edge drives the other side, centred on
// the start frame. The result is in whole pixels, at least 1 x 1.
CropFrame dragCropFrame(const CropFrame& start, int handle, int imgW, int imgH, bool keepAspect, double dx,
                        double dy);

// What the overlay paints, in device pixels, in order: the shading outside
// the frame, the thirds grid (while dragging), the outline's shadow and its
// light lines. `unit` is the device size of one logical line pixel. Rects
// of one list may overlap: fill each list as one region, so no pixel is
// blended twice. The shadow is meant to be filled minus the line region.
struct CropPaint {
  std::vector<PixelRect> shade, grid, shadow, line;
};
CropPaint cropPaintLayout(const PixelRect& frame, const PixelRect& image, bool dragging, int unit);

// The strips to repaint when the frame moves from `before` to `after`
// (device pixels): around each edge's old and new place and every thirds
// line, widened by pad, within a widgetW x widgetH device area. Everything
// cropPaintLayout paints differently lies inside them.
std::vector<PixelRect> cropRepaintStrips(const PixelRect& before, const PixelRect& after, int widgetW,
                                         int widgetH, int pad, int unit);

}  // namespace vesk::guiutil
