/*
 * Geometry of the crop tool. cropFrameFor and cropFrameForOps derive the frame, in image pixels,
 * from crop state or an operation list; imageToView and viewToImage map between image and widget
 * through a CropMapping; cropHitTest and cropCursorFor turn a pointer position into a handle
 * bitmask, and dragCropFrame applies a drag to the frame taken at drag start. cropPaintLayout and
 * cropRepaintStrips turn frames already in device pixels into rectangles to fill and to repaint.
 * Nothing is kept between calls.
 */
#include "guiutil/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pipeline/operations.h"

namespace vesk::guiutil {
namespace {

CropFrame wholeImage(int width, int height) { return {0, 0, width, height}; }

// CropBox failing or giving an empty box both mean the operation yields no usable frame.
std::optional<CropFrame> boxOf(const pipeline::Operation& op, int width, int height) {
  const auto r = pipeline::CropBox(op, width, height);
  if (!r || r->width <= 0 || r->height <= 0) return std::nullopt;
  return CropFrame{r->left, r->top, r->width, r->height};
}

// Never inverted: an empty range pins v to lo.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(std::max(lo, hi), v)); }

// std::round takes halves away from zero, e.g. 2.5 to 3 and -2.5 to -3.
int roundAway(double v) { return int(std::round(v)); }

struct Edges {
  double x0, y0, x1, y1;
};

// A single edge moved along one axis (edges a0..a1, the moved one a0 when
// `low`): the cross axis (b0..b1, extent bMax) follows at k cross pixels
// per pixel along, centred on bCentre; a cross side past the image is cut
// to it and the moved edge pulled back to match.
void followSingleEdge(double& a0, double& a1, bool low, double& b0, double& b1, double bCentre, double bMax,
                      double k) {
  // E.g. a 200x100 frame centred at y 150 in a 120-high image with its right edge dragged to 300
  // long: k = 0.5 gives cross 150, too tall, so cross becomes 120 and along 240, and the cross
  // side is then pinned to 0..120.
  double along = a1 - a0, cross = along * k;
  if (cross > bMax) cross = bMax, along = bMax / k;
  // At least one pixel across, whatever k is.
  cross = std::max(1.0, cross);
  if (low)
    a0 = a1 - along;
  else
    a1 = a0 + along;
  // Centred on the start frame's middle but shifted, not shrunk, to stay inside 0..bMax.
  b0 = clampTo(bCentre - cross / 2, 0, bMax - cross);
  b1 = b0 + cross;
}

// Keeps the start frame's ratio on edges a resize drag has moved.
Edges keepCropAspect(const CropFrame& s, int handle, double W, double H, Edges e) {
  // Start width over height; the caller only gets here when both are positive.
  const double r = double(s.w) / s.h;
  const bool left = handle & kCropLeft, right = handle & kCropRight;
  const bool top = handle & kCropTop, bottom = handle & kCropBottom;
  if ((left || right) && (top || bottom)) {
    // The opposite corner stays; the frame follows whichever side the
    // pointer enlarged more, as far as the room towards the dragged corner.
    const double roomX = left ? s.x + s.w : W - s.x;
    const double roomY = top ? s.y + s.h : H - s.y;
    // The larger of the dragged width and the width the dragged height implies wins; e.g. ratio 2
    // dragged to 260x150 gives 150 * 2 = 300, so the frame becomes 300x150.
    double cw = std::max(e.x1 - e.x0, (e.y1 - e.y0) * r), ch = cw / r;
    // The caps apply in turn, the height cap to the height left after the width cap, and each
    // keeps the ratio.
    if (cw > roomX) cw = roomX, ch = roomX / r;
    if (ch > roomY) ch = roomY, cw = r * roomY;
    cw = std::max(1.0, cw);
    ch = std::max(1.0, ch);
    (left ? e.x0 : e.x1) = left ? e.x1 - cw : e.x0 + cw;
    (top ? e.y0 : e.y1) = top ? e.y1 - ch : e.y0 + ch;
  } else if (left || right) {
    followSingleEdge(e.x0, e.x1, left, e.y0, e.y1, s.y + s.h / 2.0, H, 1 / r);
  } else {
    followSingleEdge(e.y0, e.y1, top, e.x0, e.x1, s.x + s.w / 2.0, W, r);
  }
  return e;
}

// Empty rectangles have nothing to fill and are dropped.
void add(std::vector<PixelRect>& to, PixelRect r) {
  if (!r.empty()) to.push_back(r);
}

}  // namespace

bool isCropCorner(int handle) {
  // A corner has a horizontal and a vertical edge bit and no inside bit.
  return (handle & (kCropLeft | kCropRight)) && (handle & (kCropTop | kCropBottom)) &&
         !(handle & kCropInside);
}

CropFrame cropFrameFor(int width, int height, const CropState& s) {
  // Non-positive image sizes are returned as the whole frame unchanged.
  if (width <= 0 || height <= 0) return wholeImage(width, height);
  std::optional<pipeline::Operation> op = cropOperation(s);
  if (!op) return wholeImage(width, height);
  if (auto box = boxOf(*op, width, height)) return *box;
  // Only a plain crop can be repaired; other operations that give no box show the whole image.
  if (op->Name != pipeline::kOpCrop) return wholeImage(width, height);
  // An area set for a larger image still shows, pulled inside this one.
  op->Crop.Left = std::clamp(op->Crop.Left, 0, width - 1);
  op->Crop.Top = std::clamp(op->Crop.Top, 0, height - 1);
  return boxOf(*op, width, height).value_or(wholeImage(width, height));
}

CropFrame cropFrameForOps(const std::vector<pipeline::Operation>& ops, int width, int height) {
  // The first operation that yields a box wins; later ones are ignored.
  for (const pipeline::Operation& op : ops)
    if (auto box = boxOf(op, width, height)) return *box;
  return wholeImage(width, height);
}

std::string firstResampleText(const std::vector<pipeline::Operation>& ops) {
  for (const pipeline::Operation& op : ops)
    if (op.Name == pipeline::kOpResample) return op.String();
  return {};
}

// Every division in the mappings below needs these sizes and the scale positive.
bool CropMapping::valid() const { return view.scale > 0 && ref.w > 0 && ref.h > 0 && imgW > 0 && imgH > 0; }

ViewPoint imageToView(const CropMapping& m, double x, double y) {
  // Image pixels scale to reference pixels by ref / img (a resized output stretched over the
  // reference), then shift by the view centre and scale about the widget centre.
  return {(x * m.ref.w / m.imgW - m.view.centerX) * m.view.scale + m.widgetW / 2,
          (y * m.ref.h / m.imgH - m.view.centerY) * m.view.scale + m.widgetH / 2};
}

ViewPoint viewToImage(const CropMapping& m, double x, double y) {
  // The inverse of imageToView, step for step.
  return {((x - m.widgetW / 2) / m.view.scale + m.view.centerX) * m.imgW / m.ref.w,
          ((y - m.widgetH / 2) / m.view.scale + m.view.centerY) * m.imgH / m.ref.h};
}

ViewRect cropViewRect(const CropMapping& m, const CropFrame& f) {
  const ViewPoint a = imageToView(m, f.x, f.y), b = imageToView(m, f.x + f.w, f.y + f.h);
  return {a.x, a.y, b.x, b.y};
}

PixelRect cropDeviceRect(const ViewRect& r, double dpr) {
  // Each edge rounds on its own so neighbouring rectangles share edges; the result is then widened
  // to at least one device pixel each way.
  PixelRect p{roundAway(r.left * dpr), roundAway(r.top * dpr), roundAway(r.right * dpr),
              roundAway(r.bottom * dpr)};
  p.right = std::max(p.right, p.left + 1);
  p.bottom = std::max(p.bottom, p.top + 1);
  return p;
}

int cropHitTest(const ViewRect& r, double x, double y, double tolerance) {
  // Beyond the rectangle widened by the tolerance on every side there is no handle.
  if (x < r.left - tolerance || x > r.right + tolerance || y < r.top - tolerance || y > r.bottom + tolerance)
    return 0;
  // The grab band is at most a third of the frame, so a small frame keeps a middle to move by;
  // e.g. 12 wide with tolerance 8 gives bands of 4.
  const double tx = std::min(tolerance, (r.right - r.left) / 3);
  const double ty = std::min(tolerance, (r.bottom - r.top) / 3);
  int h = 0;
  // Left wins over right and top over bottom when the bands touch.
  if (x <= r.left + tx)
    h |= kCropLeft;
  else if (x >= r.right - tx)
    h |= kCropRight;
  if (y <= r.top + ty)
    h |= kCropTop;
  else if (y >= r.bottom - ty)
    h |= kCropBottom;
  // A point in the middle, past every band, moves the whole frame.
  return h ? h : kCropInside;
}

CropCursor cropCursorFor(int handle) {
  switch (handle) {
    case kCropLeft | kCropTop:
    case kCropRight | kCropBottom:
      return CropCursor::DiagDownRight;
    case kCropRight | kCropTop:
    case kCropLeft | kCropBottom:
      return CropCursor::DiagUpRight;
    case kCropLeft:
    case kCropRight:
      return CropCursor::Horizontal;
    case kCropTop:
    case kCropBottom:
      return CropCursor::Vertical;
    case kCropInside:
      return CropCursor::Move;
    // Any other value, such as 0 for a miss, gets no special cursor.
    default:
      return CropCursor::None;
  }
}

CropFrame dragCropFrame(const CropFrame& start, int handle, int imgW, int imgH, bool keepAspect, double dx,
                        double dy) {
  const double W = imgW, H = imgH;
  // A move keeps the size and clamps only the position, so the frame stays wholly inside the
  // image.
  if (handle == kCropInside)
    return {roundAway(clampTo(start.x + dx, 0, W - start.w)),
            roundAway(clampTo(start.y + dy, 0, H - start.h)), start.w, start.h};
  Edges e{double(start.x), double(start.y), double(start.x + start.w), double(start.y + start.h)};
  // Each dragged edge stays at least one pixel from its opposite edge and within the image.
  if (handle & kCropLeft) e.x0 = clampTo(e.x0 + dx, 0, e.x1 - 1);
  if (handle & kCropRight) e.x1 = clampTo(e.x1 + dx, e.x0 + 1, W);
  if (handle & kCropTop) e.y0 = clampTo(e.y0 + dy, 0, e.y1 - 1);
  if (handle & kCropBottom) e.y1 = clampTo(e.y1 + dy, e.y0 + 1, H);
  // The aspect is kept only for resize handles and a start frame with a defined ratio.
  if (keepAspect && start.w > 0 && start.h > 0 &&
      (handle & (kCropLeft | kCropRight | kCropTop | kCropBottom)))
    e = keepCropAspect(start, handle, W, H, e);
  // Rounding edges rather than sizes keeps an undragged edge where it was; width and height never
  // drop below 1.
  const int x0 = roundAway(e.x0), y0 = roundAway(e.y0);
  return {x0, y0, std::max(1, roundAway(e.x1) - x0), std::max(1, roundAway(e.y1) - y0)};
}

CropPaint cropPaintLayout(const PixelRect& f, const PixelRect& img, bool dragging, int unit) {
  const int t = std::max(1, unit);
  const int a = f.left, b = f.right, c = f.top, d = f.bottom;
  CropPaint p;
  // Four bands shade the image outside the frame: full width above and below, then left and right
  // between the frame's top and bottom, each clipped to the image.
  add(p.shade, {img.left, img.top, img.right, std::min(c, img.bottom)});
  add(p.shade, {img.left, std::max(d, img.top), img.right, img.bottom});
  add(p.shade, {img.left, std::max(c, img.top), std::min(a, img.right), std::min(d, img.bottom)});
  add(p.shade, {std::max(b, img.left), std::max(c, img.top), img.right, std::min(d, img.bottom)});

  if (dragging) {
    // While dragging, two rule-of-thirds lines each way, t thick.
    for (int i = 1; i <= 2; i++) {
      const int x = a + i * (b - a) / 3, y = c + i * (d - c) / 3;
      add(p.grid, {x, c, x + t, d});
      add(p.grid, {a, y, b, y + t});
    }
  }

  // A one-unit shadow rings the outside of the frame line, which itself lies just inside the
  // frame's edges.
  add(p.shadow, {a - t, c - t, b + t, c});
  add(p.shadow, {a - t, d, b + t, d + t});
  add(p.shadow, {a - t, c - t, a, d + t});
  add(p.shadow, {b, c - t, b + t, d + t});
  add(p.line, {a, c, b, c + t});
  add(p.line, {a, d - t, b, d});
  add(p.line, {a, c, a + t, d});
  add(p.line, {b - t, c, b, d});

  // Handles sit outside the line, three pixels thick: an L at each corner,
  // and a bar in the middle of each edge long enough to hold one.
  const int k = 3 * t;
  // Arm length: half the frame's side but at least 4 units and at most 18; e.g. unit 1 and a
  // 100x20 frame gives min(10, 50, 18) = 10.
  const int u = std::min({std::max(4 * t, (d - c) / 2), std::max(4 * t, (b - a) / 2), 18 * t});
  std::vector<PixelRect> handles = {
      {a - k, c - k, a + u, c}, {a - k, c - k, a, c + u},  // top left
      {b - u, c - k, b + k, c}, {b, c - k, b + k, c + u},  // top right
      {a - k, d, a + u, d + k}, {a - k, d - u, a, d + k},  // bottom left
      {b - u, d, b + k, d + k}, {b, d - u, b + k, d + k},  // bottom right
  };
  const int half = 9 * t;
  // Mid-edge bars, 18 units long, appear only on an edge of at least 55 units, so two 18-unit
  // corner arms and the bar never meet.
  if (b - a >= 55 * t) {
    const int mx = (a + b) / 2;
    handles.push_back({mx - half, c - k, mx + half, c});
    handles.push_back({mx - half, d, mx + half, d + k});
  }
  if (d - c >= 55 * t) {
    const int my = (c + d) / 2;
    handles.push_back({a - k, my - half, a, my + half});
    handles.push_back({b, my - half, b + k, my + half});
  }
  for (const PixelRect& h : handles) {
    // Each handle gets its own one-unit shadow ring.
    add(p.shadow, {h.left - t, h.top - t, h.right + t, h.bottom + t});
    add(p.line, h);
  }
  return p;
}

std::vector<PixelRect> cropRepaintStrips(const PixelRect& before, const PixelRect& after, int widgetW,
                                         int widgetH, int pad, int unit) {
  const int t = std::max(1, unit);
  // Bounds of both frames, padded, so the strips reach whatever either frame touched.
  const int top = std::min(before.top, after.top) - pad, bottom = std::max(before.bottom, after.bottom) + pad;
  const int left = std::min(before.left, after.left) - pad, right = std::max(before.right, after.right) + pad;
  std::vector<PixelRect> strips;
  const auto clip = [&](PixelRect r) {
    add(strips,
        {std::max(0, r.left), std::max(0, r.top), std::min(widgetW, r.right), std::min(widgetH, r.bottom)});
  };
  // Outside both frames the shading is the same whichever band it belongs
  // to, so each edge's strip spans only the two frames' extent.
  const auto across = [&](int y0, int y1) {
    // E.g. a top edge moved from 10 to 40 with pad 2 repaints rows 8 to 42 across the union's
    // width.
    clip({left, std::min(y0, y1) - pad, right, std::max(y0, y1) + pad});
  };
  const auto along = [&](int x0, int x1) {
    clip({std::min(x0, x1) - pad, top, std::max(x0, x1) + pad, bottom});
  };
  across(before.top, after.top);
  across(before.bottom, after.bottom);
  along(before.left, after.left);
  along(before.right, after.right);
  // The thirds lines of both frames are repainted, the old to erase and the new to draw, since
  // they move with every edge.
  for (const PixelRect& f : {before, after}) {
    for (int i = 1; i <= 2; i++) {
      const int x = f.left + i * f.width() / 3, y = f.top + i * f.height() / 3;
      clip({x - pad, top, x + t + pad, bottom});
      clip({left, y - pad, right, y + t + pad});
    }
  }
  // Strips may overlap; any left empty after clipping to the widget were dropped.
  return strips;
}

}  // namespace vesk::guiutil
