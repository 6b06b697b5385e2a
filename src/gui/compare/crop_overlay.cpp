// The crop frame over the compare canvas: showing it, grabbing and dragging
// its handles, painting it on whole device pixels, and the full-resolution
// crop inset drawn inside it.
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/compare/compare_canvas.h"

namespace vesk::gui {

namespace {

// These four colours fill, in this order, the shade, grid, shadow and line rectangles of the paint
// layout; all are translucent, so each must cover a pixel once.
const QColor kCropShade(0, 0, 0, 140);
const QColor kCropLine(255, 255, 255, 235);
const QColor kCropShadow(0, 0, 0, 120);
const QColor kCropGrid(255, 255, 255, 90);
constexpr double kStripPad = 7;  // logical pixels a drag repaints beyond each edge

// Each rectangle goes in as left, top, width and height; QRegion's union merges any overlap, which
// is what lets fill blend each pixel only once.
QRegion regionOf(const std::vector<guiutil::PixelRect>& rects) {
  QRegion r;
  for (const guiutil::PixelRect& x : rects) r += QRect(x.left, x.top, x.width(), x.height());
  return r;
}

// A region's rects never overlap, so translucent colours blend once.
void fill(QPainter& p, const QRegion& r, const QColor& c) {
  for (const QRect& x : r) p.fillRect(x, c);
}

// Device pixels per logical line pixel: whole, so lines stay sharp.
int lineUnit(qreal dpr) { return std::max(1, int(std::lround(dpr))); }

}  // namespace

// onDrag is called on every change of the frame during a drag; onDone is called once, only after a
// drag that actually moved the frame.
void CompareCanvas::setCropCallbacks(CropCallback onDrag, CropCallback onDone) {
  crop_.onDrag = std::move(onDrag);
  crop_.onDone = std::move(onDone);
}

void CompareCanvas::showCrop(int imgW, int imgH, const guiutil::CropFrame& frame) {
  // The panel follows the drag, not the other way round.
  if (drag_ == Drag::Crop) return;
  // The same frame on an image of the same size asks for no repaint.
  if (crop_.on && crop_.imgW == imgW && crop_.imgH == imgH && crop_.frame == frame) return;
  crop_.on = true;
  crop_.imgW = imgW;
  crop_.imgH = imgH;
  crop_.frame = frame;
  update();
}

// Ends a crop drag in progress without calling onDone, unlike abandonCropDrag, then clears the
// hover handle so the cursor reverts.
void CompareCanvas::hideCrop() {
  if (drag_ == Drag::Crop) {
    drag_ = Drag::None;
    crop_.handle = 0;
    crop_.moved = false;
  }
  crop_.on = false;
  crop_.hover = 0;
  updateCursor();
  update();
}

// Rebuilt on every call from the current view state and widget size, so it always matches the
// present zoom and size.
guiutil::CropMapping CompareCanvas::cropMapping() const {
  return {view_, double(width()), double(height()), ref(), crop_.imgW, crop_.imgH};
}

// 0 means no handle: returned when the crop is hidden, the canvas is not ready or the mapping is
// invalid.
int CompareCanvas::cropHandleAt(QPointF pos) const {
  if (!crop_.on || !ready()) return 0;
  const guiutil::CropMapping m = cropMapping();
  if (!m.valid()) return 0;
  return guiutil::cropHitTest(guiutil::cropViewRect(m, crop_.frame), pos.x(), pos.y());
}

// Frame in image pixels to a rectangle in the view, then to whole device pixels at the current
// ratio.
guiutil::PixelRect CompareCanvas::cropDeviceRect(const guiutil::CropFrame& f) const {
  return guiutil::cropDeviceRect(guiutil::cropViewRect(cropMapping(), f), dpr());
}

// The press point in image coordinates and the frame at the press are the fixed origin of every
// later move; moved starts false so a click without a drag calls no onDone.
void CompareCanvas::beginCropDrag(int handle, QPointF pos) {
  const guiutil::ViewPoint at = guiutil::viewToImage(cropMapping(), pos.x(), pos.y());
  drag_ = Drag::Crop;
  crop_.handle = handle;
  crop_.start = crop_.frame;
  crop_.startX = at.x;
  crop_.startY = at.y;
  crop_.moved = false;
  update();  // the thirds appear and the inset goes
}

void CompareCanvas::moveCropDrag(bool keepAspect, QPointF pos) {
  const guiutil::CropMapping m = cropMapping();
  if (!m.valid()) return;
  // From the press, not the last move: the frame never drifts from the
  // pointer by rounding.
  const guiutil::ViewPoint at = guiutil::viewToImage(m, pos.x(), pos.y());
  // The pointer's offset in image pixels since the press is applied to the frame as it was at the
  // press; keepAspect is decided per move.
  const guiutil::CropFrame next =
      guiutil::dragCropFrame(crop_.start, crop_.handle, crop_.imgW, crop_.imgH, keepAspect,
                             at.x - crop_.startX, at.y - crop_.startY);
  // No change after rounding: no repaint and no onDrag call.
  if (next == crop_.frame) return;
  const guiutil::CropFrame before = std::exchange(crop_.frame, next);
  crop_.moved = true;
  // Only strips around the old and new edges are repainted, not the whole canvas.
  updateCropStrips(before, next);
  if (crop_.onDrag) crop_.onDrag(next);
}

void CompareCanvas::endCropDrag() {
  drag_ = Drag::None;
  crop_.handle = 0;
  update();
  // onDone fires only when the frame moved since the press; moved is reset in the same step.
  if (std::exchange(crop_.moved, false) && crop_.onDone) crop_.onDone(crop_.frame);
}

void CompareCanvas::abandonCropDrag() {
  drag_ = Drag::None;
  crop_.handle = 0;
  // Nothing moved: no callback to post.
  if (!std::exchange(crop_.moved, false)) return;
  // onDone is posted through the event loop with the frame captured now, so it runs after this
  // call returns and reports this frame even if crop_.frame changes meanwhile.
  QMetaObject::invokeMethod(
      this,
      [this, frame = crop_.frame] {
        if (crop_.onDone) crop_.onDone(frame);
      },
      Qt::QueuedConnection);
}

// Strips are computed in device pixels, padded by kStripPad scaled to the ratio and sized for the
// line unit.
void CompareCanvas::updateCropStrips(const guiutil::CropFrame& before, const guiutil::CropFrame& after) {
  const qreal r = dpr();
  const int unit = lineUnit(r);
  const std::vector<guiutil::PixelRect> strips =
      guiutil::cropRepaintStrips(cropDeviceRect(before), cropDeviceRect(after), int(std::ceil(width() * r)),
                                 int(std::ceil(height() * r)), int(std::ceil(kStripPad * r)), unit);
  QRegion region;
  for (const guiutil::PixelRect& s : strips) {
    // Top-left is floored and bottom-right ceiled, so the logical rectangle covers every device
    // pixel of the strip; at ratio 1.5 a strip from 10 to 20 becomes 6 to 14.
    const QPoint tl(int(std::floor(s.left / r)), int(std::floor(s.top / r)));
    const QPoint br(int(std::ceil(s.right / r)), int(std::ceil(s.bottom / r)));
    region += QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y()));
  }
  update(region);
}

void CompareCanvas::paintCrop(QPainter& p) {
  if (!crop_.on) return;
  const guiutil::CropMapping m = cropMapping();
  if (!m.valid()) return;
  const qreal r = dpr();
  // The whole image in device pixels bounds the layout's shading.
  const guiutil::PixelRect image =
      guiutil::cropDeviceRect(guiutil::cropViewRect(m, {0, 0, crop_.imgW, crop_.imgH}), r);
  // The thirds grid is requested only while a crop drag is in progress.
  const guiutil::CropPaint layout =
      guiutil::cropPaintLayout(cropDeviceRect(crop_.frame), image, drag_ == Drag::Crop, lineUnit(r));
  const QRegion lines = regionOf(layout.line);
  p.save();
  // Device pixels: every rectangle lands on whole pixels at any ratio.
  p.setWorldTransform(QTransform::fromScale(1 / r, 1 / r));
  fill(p, regionOf(layout.shade), kCropShade);
  fill(p, regionOf(layout.grid), kCropGrid);
  // The lines are cut out of the shadow so a translucent line is not darkened by shadow painted
  // under it.
  fill(p, regionOf(layout.shadow) - lines, kCropShadow);
  fill(p, lines, kCropLine);
  p.restore();
}

// Takes ownership of both sides' frames; a new inset also lifts any hold.
void CompareCanvas::setCropInset(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt,
                                 const guiutil::CropFrame& frame, const std::string& signature) {
  cropInsetOrig_ = std::move(orig);
  cropInsetOpt_ = std::move(opt);
  cropInsetFrame_ = frame;
  cropInsetSig_ = signature;
  cropInsetHold_ = false;
  update();
}

void CompareCanvas::clearCropInset() {
  // Nothing held or shown: skip the repaint.
  if (!cropInsetOrig_ && !cropInsetOpt_ && cropInsetSig_.empty() && !cropInsetHold_) return;
  cropInsetOrig_.reset();
  cropInsetOpt_.reset();
  cropInsetSig_.clear();
  cropInsetHold_ = false;
  update();
}

// A hold hides the inset without dropping it.
void CompareCanvas::setCropInsetHold(bool hold) {
  if (cropInsetHold_ == hold) return;
  cropInsetHold_ = hold;
  update();
}

void CompareCanvas::paintCropInset(QPainter& p, qreal dividerX) {
  // An inset made for a different frame than the one now shown is not drawn, nor is any inset
  // during a drag.
  if (cropInsetHold_ || drag_ == Drag::Crop || !crop_.on || !hasCropInset() ||
      !(crop_.frame == cropInsetFrame_))
    return;
  if (!cropMapping().valid()) return;
  const qreal r = dpr();
  const guiutil::PixelRect d = cropDeviceRect(crop_.frame);
  // The frame's device rectangle converted back to logical pixels, so the inset lines up exactly
  // with the painted frame.
  const QRectF target(d.left / r, d.top / r, d.width() / r, d.height() / r);
  // With swapped_ the optimized side is drawn left of the divider.
  AnimSide& left = swapped_ ? *cropInsetOpt_ : *cropInsetOrig_;
  AnimSide& right = swapped_ ? *cropInsetOrig_ : *cropInsetOpt_;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Each side is clipped to its own half of the canvas, split at dividerX, inside the frame.
  for (const auto& [side, strip] : {std::pair<AnimSide&, QRectF>{left, QRectF(0, 0, dividerX, height())},
                                    {right, QRectF(dividerX, 0, width() - dividerX, height())}}) {
    // The frame to show comes from the elapsed animation time and is clamped into the side's range
    // of frames.
    const int index = guiutil::frameAt(side.delays, side.loop, animElapsed_);
    const QImage& full =
        side.frames[std::clamp<std::size_t>(index, 0, side.frames.size() - 1)].levels.front();
    p.setClipRect(strip & target);
    p.drawImage(target, full);
  }
  p.restore();
}

}  // namespace vesk::gui
