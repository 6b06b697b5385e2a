/*
 * Shows two decoded images, an original and an optimized one, in one widget, split by a draggable
 * vertical divider, with an optional difference map painted in their place. Sides arrive through
 * applyAnimation or replaceOptimized. The release methods free them but remember the reference
 * size, so the next install can keep the zoom and pan when that size is unchanged. Painting reads
 * the shared view (centre and scale in reference pixels), the split and the animation clock. Each
 * side draws its current frame from a mip level, through a per-side copy scaled to device size.
 * Pointer events go through pointerTarget to a divider, crop or pan drag, and ViewOverlay draws
 * the chip behind the three buttons at the top right.
 */
#include "gui/compare/compare_canvas.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "gui/chrome/icons.h"
#include "gui/compare/difference_view.h"
#include "i18n/i18n.h"
#include "imaging/image.h"

namespace vesk::gui {

namespace {

const QColor kBackground(58, 58, 58);
const QColor kMessage(210, 210, 210);
const QColor kSnackFill(20, 20, 20, 210);
const QColor kSnackText(255, 220, 120);
const QColor kCaptionShadow(0, 0, 0, 160);
const QColor kGripOutline(0, 0, 0, 110);
const QColor kChipFill(16, 16, 16, 168);
const QColor kChipBorder(255, 255, 255, 42);
const QColor kChipSeparator(255, 255, 255, 48);
const QColor kGlyph(235, 235, 235);

// The animation clock advances by this interval on every tick, not by measured time, so late ticks
// make the animation run slower rather than skip frames.
constexpr int kTickMs = 16;
// The snackbar stays up this long, then the single-shot timer clears it.
constexpr int kSnackMs = 7000;
// Measured from the unrounded divider position, width() * split_, in logical pixels on either
// side.
constexpr qreal kDividerReach = 9;  // pointer distance that still grabs the divider
// kGripH / 2 is also the vertical reach used to decide that the pointer is on the grip rather than
// on the line.
constexpr qreal kGripW = 20, kGripH = 60;
constexpr qreal kCaptionInset = 16;

// The buttons are transparent so the chip painted by ViewOverlay::paint shows through; hover and
// press only add a white tint.
const QString kButtonStyle = QStringLiteral(
    "QToolButton { background: transparent; border: none; border-radius: 6px; padding: 0; }"
    "QToolButton:hover { background: rgba(255, 255, 255, 36); }"
    "QToolButton:pressed { background: rgba(255, 255, 255, 72); }");

}  // namespace

// The buttons are children of the canvas, not of the overlay, which is no widget: it only lays
// them out and paints the chip behind them.
ViewOverlay::ViewOverlay(QWidget* canvas) : canvas_(canvas) {
  const auto make = [canvas](const char* name, const char* icon) {
    auto* b = new QToolButton(canvas);
    b->setObjectName(QString::fromLatin1(name));
    // Light on the dark chip, whatever the palette.
    b->setIcon(tintedIcon(QString::fromLatin1(icon), kGlyph));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(28, 28);
    b->setAutoRaise(true);
    b->setAutoRepeat(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    b->setStyleSheet(kButtonStyle);
    return b;
  };
  swap_ = make("compareSwapButton", "switch-horizontal");
  fit_ = make("compareFitButton", "fit-window");
  actual_ = make("compareActualSizeButton", "arrows-maximize");
  // Sizes are fixed in make, so reposition can already compute the chip from them.
  retranslate();
  reposition();
}

void ViewOverlay::setEnabled(bool on) {
  for (QToolButton* b : {swap_, fit_, actual_}) b->setEnabled(on);
}

void ViewOverlay::retranslate() {
  for (const auto& [b, id] : {std::pair<QToolButton*, const char*>{swap_, "Compare.SwapTooltip"},
                              {fit_, "Compare.FitTooltip"},
                              {actual_, "Compare.ActualSizeTooltip"}}) {
    // One string serves both as tooltip and as accessible name.
    const QString text = i18n::qlocalize(id);
    b->setToolTip(text);
    b->setAccessibleName(text);
  }
}

void ViewOverlay::reposition() {
  const int sw = swap_->width(), fw = fit_->width(), aw = actual_->width();
  // Padding is 6 on the left, a gap of 9 after swap (the separator sits in it), 2 after fit and 6
  // on the right: 6 + 9 + 2 + 6 = 23. With 28-pixel buttons the chip is 84 + 23 = 107 by 36, and y
  // 16 centres the buttons in a chip starting at 12.
  chipW_ = sw + fw + aw + 23;
  chipH_ = std::max({swap_->height(), fit_->height(), actual_->height()}) + 8;
  // Right-aligned 12 pixels from the edge; on an 800-pixel canvas chipX_ is 800 - 107 - 12 = 681.
  // A canvas too narrow for that pins it 12 from the left instead.
  chipX_ = canvas_->width() - chipW_ - 12;
  if (chipX_ < 12) chipX_ = 12;
  chipY_ = 12;
  swap_->move(chipX_ + 6, 16);
  fit_->move(chipX_ + sw + 15, 16);
  actual_->move(chipX_ + sw + fw + 17, 16);
  // Puts the buttons on top of the canvas's other children.
  for (QToolButton* b : {swap_, fit_, actual_}) b->raise();
}

void ViewOverlay::paint(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kChipBorder, 1));
  p.setBrush(kChipFill);
  // Half-pixel aligned so the 1-pixel border stays sharp.
  p.drawRoundedRect(QRectF(chipX_ + 0.5, chipY_ + 0.5, chipW_ - 1, chipH_ - 1), 10, 10);
  p.fillRect(QRectF(chipX_ + swap_->width() + 10, chipY_ + (chipH_ - 18) / 2.0, 1, 18), kChipSeparator);
  p.restore();
}

CompareCanvas::CompareCanvas(QWidget* parent) : QWidget(parent) {
  // paintEvent fills every exposed rectangle with the background first, so Qt need not clear it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking delivers moves without a button held, which drives the hover states of the divider
  // and crop handles.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

  animTimer_.setInterval(kTickMs);
  connect(&animTimer_, &QTimer::timeout, this, &CompareCanvas::animationTick);
  snackTimer_.setSingleShot(true);
  snackTimer_.setInterval(kSnackMs);
  connect(&snackTimer_, &QTimer::timeout, this, [this] {
    snackText_.clear();
    update();
  });

  // Two triangles pointing left and right, tips 7 pixels from the origin; paintDivider translates
  // them to the grip's centre.
  for (int i = 0; i < 2; i++) {
    const qreal d = i == 0 ? -1 : 1;
    arrows_[i] = QPolygonF({QPointF(7 * d, 0), QPointF(2 * d, -5.5), QPointF(2 * d, 5.5)});
  }

  overlay_ = std::make_unique<ViewOverlay>(this);
  // Swap holds only while pressed: release shows the sides in their normal places again.
  connect(overlay_->swapBtn(), &QToolButton::pressed, this, [this] { setSwapped(true); });
  connect(overlay_->swapBtn(), &QToolButton::released, this, [this] { setSwapped(false); });
  connect(overlay_->fitBtn(), &QToolButton::clicked, this, &CompareCanvas::fitToWindow);
  connect(overlay_->actualSizeBtn(), &QToolButton::clicked, this, &CompareCanvas::actualSize);
  // Wheel events over the buttons are forwarded in eventFilter.
  for (QToolButton* b : {overlay_->swapBtn(), overlay_->fitBtn(), overlay_->actualSizeBtn()})
    b->installEventFilter(this);

  // overlay_ must exist before retranslate, which updates its tooltips.
  readPalette();
  readFont();
  retranslate();
  updateCursor();
}

CompareCanvas::~CompareCanvas() = default;

// --- content ---------------------------------------------------------------

void CompareCanvas::applyAnimation(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt,
                                   bool keepView) {
  // Captured before anything changes, because resetView below would overwrite it.
  const guiutil::View oldView = view_;
  // Must run before freeSides, since it reads the reference size of the sides still installed.
  const Previous prev = takePrevious();
  freeSides(true, true);
  orig_ = std::move(orig);
  opt_ = std::move(opt);
  if (keepView && prev.ready) {
    // Split and swap stay as they are.
    if (ref() == prev.ref) {
      view_ = oldView;
      clampView();
    } else {
      resetView();
    }
  } else {
    // A fresh start: divider in the middle, nothing swapped, image fitted.
    split_ = 0.5;
    swapped_ = false;
    resetView();
  }
  showInstalled();
}

// Keeps the original side and, when the reference size is unchanged, the zoom and pan; split and
// swap are never touched here.
void CompareCanvas::replaceOptimized(std::unique_ptr<AnimSide> opt) {
  const Previous prev = takePrevious();
  freeSides(false, true);
  opt_ = std::move(opt);
  if (prev.ready && ref() == prev.ref)
    clampView();
  else
    resetView();
  showInstalled();
}

CompareCanvas::Previous CompareCanvas::takePrevious() {
  // The live reference size when both sides are loaded, else what the last release remembered.
  // Reading clears the memory, so it keeps only one view. For example, releaseOptimized remembers
  // 4000 by 3000; a new optimized side of the same reference size then keeps the zoom.
  const Previous prev = ready() ? Previous{ref(), true} : Previous{{heldW_, heldH_}, heldReady_};
  heldW_ = heldH_ = 0;
  heldReady_ = false;
  return prev;
}

void CompareCanvas::showInstalled() {
  message_.clear();
  // Every install restarts the animation at its first frame.
  animElapsed_ = 0;
  syncAnimation();
  updateCursor();
  update();
}

void CompareCanvas::releaseOptimized(const QString& message) {
  // Must come before freeSides: afterwards ready() is false and nothing would be remembered.
  rememberView();
  freeSides(false, true);
  message_ = message;
  update();
}

void CompareCanvas::releaseImages() {
  rememberView();
  freeSides(true, true);
  update();
}

void CompareCanvas::showLoading(const QString& message) {
  releaseImages();
  // Set after releaseImages, which leaves message_ alone; the repaint it requested runs later and
  // shows this text.
  message_ = message;
}

void CompareCanvas::setMessage(const QString& message) {
  // Unlike the release methods, this forgets the remembered size, so the next install fits the
  // view anew.
  heldW_ = heldH_ = 0;
  heldReady_ = false;
  freeSides(true, true);
  message_ = message;
  update();
}

void CompareCanvas::rememberView() {
  if (!ready()) return;  // a second release keeps what the first remembered
  const guiutil::RefSize r = ref();
  heldW_ = r.w;
  heldH_ = r.h;
  heldReady_ = true;
}

// Drops the chosen sides and everything derived from them, and ends any drag or hover, since the
// pointer state refers to the old images.
void CompareCanvas::freeSides(bool orig, bool opt) {
  bool freed = false;
  if (orig && orig_) {
    orig_.reset();
    freed = true;
  }
  if (opt && opt_) {
    opt_.reset();
    freed = true;
  }
  // The scaled copy is cleared even when the side was already null, so no copy outlives its stack.
  if (orig) scaled_[0] = {};
  if (opt) scaled_[1] = {};
  // The difference map describes the pair, so freeing either side drops it too.
  if ((orig || opt) && diff_) {
    diff_.reset();
    diffScaled_ = {};
    freed = true;
  }
  animTimer_.stop();
  if (drag_ == Drag::Crop) abandonCropDrag();
  drag_ = Drag::None;
  hoverDivider_ = false;
  crop_.hover = 0;
  clearCropInset();
  if (freed) {
    // Decoded frames are large; give them back now rather than when the
    // allocator gets round to it.
    QPixmapCache::clear();
    imaging::TrimAllocator();
  }
  updateCursor();
}

void CompareCanvas::showSnackbar(const QString& text) {
  snackText_ = text;
  snackTimer_.start();
  update();
}

void CompareCanvas::clearSnackbar() {
  snackTimer_.stop();
  if (snackText_.isEmpty()) return;
  snackText_.clear();
  update();
}

// --- view --------------------------------------------------------------------

bool CompareCanvas::ready() const { return orig_ && opt_ && !orig_->frames.empty() && !opt_->frames.empty(); }

// A missing side counts as 0 by 0.
guiutil::RefSize CompareCanvas::ref() const {
  return guiutil::compareRefPixels(orig_ ? orig_->width : 0, orig_ ? orig_->height : 0,
                                   opt_ ? opt_->width : 0, opt_ ? opt_->height : 0);
}

QSize CompareCanvas::refPixels() const {
  const guiutil::RefSize r = ref();
  return {r.w, r.h};
}

qreal CompareCanvas::dpr() const {
  const qreal r = devicePixelRatioF();
  // A ratio of 0 or less falls back to 1, so dividerX and paintDivider never divide by zero.
  return r > 0 ? r : 1;
}

// The longer widget edge in device pixels, e.g. 1200 by 800 at ratio 1.5 gives 1800.
int CompareCanvas::viewportEdge() const { return int(std::lround(std::max(width(), height()) * dpr())); }

void CompareCanvas::resetView() {
  const guiutil::RefSize r = ref();
  // Without a usable reference size view_ is left as it was.
  if (r.w <= 0 || r.h <= 0) return;
  view_ = {r.w / 2.0, r.h / 2.0, guiutil::viewFitScale(width(), height(), r.w, r.h)};
  clampView();
}

void CompareCanvas::fitToWindow() {
  if (ready()) resetView();
}

void CompareCanvas::actualSize() {
  if (!ready()) return;
  // Scale 1 is one reference pixel per logical widget pixel, so two device pixels at ratio 2.
  view_.scale = 1;
  clampView();
}

void CompareCanvas::clampView() {
  // The negated test also rejects a NaN scale, not only zero and negative ones.
  if (!ready() || !(view_.scale > 0)) return;
  const guiutil::RefSize r = ref();
  view_ = guiutil::clampView(view_, width(), height(), r.w, r.h);
  update();
}

void CompareCanvas::zoomAt(double x, double y, double factor) {
  if (!ready() || !(factor > 0)) return;
  const guiutil::RefSize r = ref();
  // The new scale is clamped with the fit scale as reference, e.g. factor 2 at scale 0.25 asks for
  // 0.5.
  zoomTo(x, y, guiutil::clampZoomScale(factor * view_.scale, guiutil::fitScale(width(), height(), r.w, r.h)));
}

// Returns whether the wheel was used, so callers can pass an unused event on.
bool CompareCanvas::wheelZoom(QPointF pos, int delta) {
  if (!ready() || delta == 0) return false;
  const guiutil::RefSize r = ref();
  zoomTo(pos.x(), pos.y(),
         guiutil::wheelZoomedScale(view_.scale, guiutil::fitScale(width(), height(), r.w, r.h), delta));
  return true;
}

void CompareCanvas::zoomTo(double x, double y, double newScale) {
  // When clamping leaves the scale as it was, e.g. already at a zoom limit, the view and the
  // repaint are skipped.
  if (newScale == view_.scale) return;
  view_ = guiutil::zoomAbout(view_, x, y, width(), height(), newScale);
  clampView();
}

void CompareCanvas::setSplitFromX(double x) {
  if (width() <= 0) return;
  split_ = guiutil::splitFromX(x, width());
  update();
}

void CompareCanvas::setSwapped(bool on) {
  if (swapped_ == on) return;
  swapped_ = on;
  update();
}

qreal CompareCanvas::dividerX() const {
  const qreal r = dpr();
  // Rounded to a device pixel so the line's edges stay sharp: width 1001, split 0.5 and ratio 1.25
  // give 625.625, rounded 626, so 500.8.
  return std::round(width() * split_ * r) / r;
}

// --- animation -----------------------------------------------------------

void CompareCanvas::syncAnimation() {
  // The timer runs only while both sides are loaded and at least one of them has more than one
  // frame.
  if (ready() && (orig_->animated() || opt_->animated())) {
    if (!animTimer_.isActive()) animTimer_.start();
  } else {
    animTimer_.stop();
  }
}

void CompareCanvas::animationTick() {
  if (!ready() || !(orig_->animated() || opt_->animated())) {
    animTimer_.stop();
    return;
  }
  animElapsed_ += animTimer_.interval();
  // Repaint only when a side shows another frame: most ticks of a slow
  // animation change nothing.
  const std::array<int, 2> now{guiutil::frameAt(orig_->delays, orig_->loop, animElapsed_),
                               guiutil::frameAt(opt_->delays, opt_->loop, animElapsed_)};
  // shownFrames_ is written by paintEvent, so this compares against what was last painted.
  if (now != shownFrames_) update();
}

// --- appearance ---------------------------------------------------------

void CompareCanvas::readPalette() {
  line_ = palette().color(QPalette::Highlight);
  lineHover_ = line_.lighter();
  grip_ = palette().color(QPalette::HighlightedText);
}

void CompareCanvas::readFont() {
  // Captions are one point larger than the widget font, or two pixels for a pixel-sized font, and
  // 12 points when the font has neither size; always bold.
  QFont f = font();
  if (f.pointSize() > 0)
    f.setPointSize(f.pointSize() + 1);
  else if (f.pixelSize() > 0)
    f.setPixelSize(f.pixelSize() + 2);
  else
    f.setPointSize(12);
  f.setBold(true);
  captionFont_ = f;
}

void CompareCanvas::retranslate() {
  // Captions are shown in capitals; the legend labels keep their case.
  captionOrig_ = i18n::qlocalize("Compare.Original").toUpper();
  legendLow_ = i18n::qlocalize("Compare.Differences.Same");
  legendHigh_ = i18n::qlocalize("Compare.Differences.Different");
  captionOpt_ = i18n::qlocalize("Compare.Optimized").toUpper();
  overlay_->retranslate();
  update();
}

void CompareCanvas::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange) {
    readPalette();
    update();
  } else if (e->type() == QEvent::FontChange) {
    readFont();
    update();
  }
  QWidget::changeEvent(e);
}

void CompareCanvas::resizeEvent(QResizeEvent* e) {
  // The fit scale and the pan limits depend on the widget size, so the view is clamped again.
  clampView();
  overlay_->reposition();
  QWidget::resizeEvent(e);
}

void CompareCanvas::showEvent(QShowEvent* e) {
  overlay_->reposition();
  // Another screen may have another pixel ratio: the next paint reads it
  // (the scaled copies are keyed by their device size).
  if (QWindow* win = window()->windowHandle(); win && win != watchedWindow_) {
    watchedWindow_ = win;
    connect(win, &QWindow::screenChanged, this, [this] { update(); });
  }
  QWidget::showEvent(e);
}

// --- painting ----------------------------------------------------------------

void CompareCanvas::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRectF exposed(e->rect());
  // Layers go bottom to top: background, images or difference map, crop, captions, divider,
  // snackbar and the chip last, so it stays on top.
  p.fillRect(exposed, kBackground);
  // Difference mode paints the map over the whole exposed area, with no divider or captions.
  if (ready() && showDiff_ && diff_) {
    paintSide(p, *diff_, diffScaled_, exposed);
    paintDifferenceLegend(p);
  } else if (ready()) {
    const qreal dx = dividerX();
    const QRectF left(0, 0, dx, height()), right(dx, 0, width() - dx, height());
    const guiutil::RefSize r = ref();
    const qreal s = view_.scale;
    // The reference rectangle on screen, clipped to the widget; when it is panned fully out of
    // view, the sides and captions are skipped but the divider is still drawn.
    const QRectF visible =
        QRectF(width() / 2.0 - view_.centerX * s, height() / 2.0 - view_.centerY * s, r.w * s, r.h * s) &
        QRectF(rect());
    if (!visible.isEmpty()) {
      // Recorded only when frames are painted, for animationTick to compare against.
      shownFrames_ = {guiutil::frameAt(orig_->delays, orig_->loop, animElapsed_),
                      guiutil::frameAt(opt_->delays, opt_->loop, animElapsed_)};
      // Each side keeps its own scaled copy when swapped, so swapping does not rebuild the copies.
      paintSide(p, swapped_ ? *opt_ : *orig_, scaled_[swapped_ ? 1 : 0], left & exposed);
      paintSide(p, swapped_ ? *orig_ : *opt_, scaled_[swapped_ ? 0 : 1], right & exposed);
      paintCropInset(p, dx);
      paintCrop(p);
      paintCaptions(p, left, right);
    }
    paintDivider(p);
  } else if (!message_.isEmpty()) {
    p.setPen(kMessage);
    // Shown only when not ready, with 16 pixels of margin and wrapping.
    p.drawText(QRectF(rect()).adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, message_);
  }
  paintSnackbar(p);
  overlay_->paint(p);
}

void CompareCanvas::setDifferences(std::unique_ptr<AnimSide> map) {
  diff_ = std::move(map);
  // The old scaled copy belongs to the old map, so it is dropped.
  diffScaled_ = {};
  update();
}

void CompareCanvas::setShowDifferences(bool on) {
  if (showDiff_ == on) return;
  showDiff_ = on;
  update();
}

// A small key at the bottom left: the heat scale from "same" to "different".
void CompareCanvas::paintDifferenceLegend(QPainter& p) {
  const QFontMetrics fm(font());
  const int barW = 120, barH = 10, pad = 8;
  const int textW = std::max(fm.horizontalAdvance(legendLow_), fm.horizontalAdvance(legendHigh_));
  // The box holds the bar, the padding and half the wider label, the label row under the bar, and
  // sits 16 pixels from the bottom left.
  const QRect box(16, height() - 16 - (barH + fm.height() + 3 * pad), barW + 2 * pad + textW / 2,
                  barH + fm.height() + 3 * pad);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(16, 16, 16, 190));
  p.drawRoundedRect(box, 8, 8);
  const QRect bar(box.left() + pad, box.top() + pad, barW, barH);
  QLinearGradient g(bar.topLeft(), bar.topRight());
  // Five stops, 0, 0.25, 0.5, 0.75 and 1, sampled from the same heat scale as the map.
  for (int i = 0; i <= 4; ++i) g.setColorAt(i / 4.0, differenceHeat(i / 4.0));
  p.setBrush(g);
  p.drawRect(bar);
  p.setPen(QColor(230, 230, 230));
  const int y = bar.bottom() + pad;
  p.drawText(QRect(bar.left(), y, barW / 2, fm.height()), Qt::AlignLeft, legendLow_);
  p.drawText(QRect(bar.left(), y, box.right() - pad - bar.left(), fm.height()), Qt::AlignRight, legendHigh_);
  p.restore();
}

// Draws the part of the side's current frame that falls in strip, from the
// smallest mip level that still has a pixel per device pixel, so a
// zoomed-out view reads a small image and only the exposed part is drawn.
void CompareCanvas::paintSide(QPainter& p, AnimSide& side, ScaledCopy& cache, const QRectF& strip) {
  if (strip.isEmpty()) return;
  const int index = guiutil::frameAt(side.delays, side.loop, animElapsed_);
  // The index is clamped so an index past the last frame shows the last frame.
  MipStack& m = side.frames[std::clamp<std::size_t>(index, 0, side.frames.size() - 1)];
  if (m.width <= 0 || m.height <= 0) return;
  const guiutil::RefSize r = ref();
  const qreal s = view_.scale;
  const QPointF origin(width() / 2.0 - view_.centerX * s, height() / 2.0 - view_.centerY * s);
  QRectF dest;
  if (guiutil::sameShapeAsRef(m.width, m.height, r.w, r.h)) {
    dest = QRectF(origin.x(), origin.y(), r.w * s, r.h * s);
  } else {
    // A rotated or cropped counterpart: its own pixel size, centred on the
    // reference's centre.
    const QPointF c = origin + QPointF(r.w * s / 2, r.h * s / 2);
    dest = QRectF(c.x() - m.width * s / 2, c.y() - m.height * s / 2, m.width * s, m.height * s);
  }
  const QRectF vis = dest & strip;
  if (vis.isEmpty()) return;
  const qreal ratio = dpr();
  // Device pixels per pixel of the frame: a 4000-pixel-wide frame shown 1000 logical pixels wide
  // at ratio 2 gives 0.5.
  const double devScale = std::min(dest.width() / m.width, dest.height() / m.height) * ratio;
  const QImage& img = m.level(guiutil::mipLevelFor(devScale, m.width, m.height));
  if (img.isNull()) return;
  // Smooth only when shrinking; zoomed-in views show crisp pixels.
  const double levelScale = double(img.width()) / m.width;
  const bool shrink = devScale / levelScale < 0.999;
  const QSize devSize(int(std::lround(dest.width() * ratio)), int(std::lround(dest.height() * ratio)));
  const double widgetArea = double(width()) * height() * ratio * ratio;
  const QImage* from = &img;
  // A device-size copy is kept only when shrinking and when it has at most twice the widget's
  // device area; larger views draw the level directly.
  if (shrink && double(devSize.width()) * devSize.height() <= 2 * widgetArea && !devSize.isEmpty()) {
    // The copy is keyed by the stack and the device size, so a new frame or zoom rebuilds it; the
    // stack is recorded even when allocation fails.
    if (cache.stack != &m || cache.image.size() != devSize) {
      // Bilinear from a level at most twice the size: QImage::scaled's area
      // filter looks no better here and takes several times as long.
      cache.image = QImage(devSize, img.format());
      cache.stack = &m;
      if (!cache.image.isNull()) {
        QPainter cp(&cache.image);
        cp.setCompositionMode(QPainter::CompositionMode_Source);
        cp.setRenderHint(QPainter::SmoothPixmapTransform);
        cp.drawImage(QRectF(QPointF(0, 0), QSizeF(devSize)), img);
      }
    }
    if (!cache.image.isNull()) from = &cache.image;
  }
  // Maps widget coordinates into pixels of whichever image is drawn, level or copy.
  const double kx = from->width() / dest.width(), ky = from->height() / dest.height();
  const QRectF src((vis.left() - dest.left()) * kx, (vis.top() - dest.top()) * ky, vis.width() * kx,
                   vis.height() * ky);
  // The copy is already at device size and draws one to one, so only a level drawn directly needs
  // smoothing.
  p.setRenderHint(QPainter::SmoothPixmapTransform, shrink && from == &img);
  p.drawImage(vis, *from, src);
}

void CompareCanvas::paintCaptions(QPainter& p, const QRectF& left, const QRectF& right) {
  p.save();
  p.setFont(captionFont_);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box = QRectF(rect()).adjusted(kCaptionInset, kCaptionInset, -kCaptionInset, -kCaptionInset);
  const QString& lt = swapped_ ? captionOpt_ : captionOrig_;
  const QString& rt = swapped_ ? captionOrig_ : captionOpt_;
  // Each caption is clipped to its own strip, so moving the divider cuts it off with the image.
  for (const auto& [text, strip, align] :
       {std::tuple<const QString&, const QRectF&, Qt::Alignment>{lt, left, Qt::AlignLeft | Qt::AlignTop},
        {rt, right, Qt::AlignRight | Qt::AlignTop}}) {
    // A caption under the chip would be unreadable: it moves below it.
    QRectF at = box;
    const QRectF chip(overlay_->chipRect());
    if (QFontMetricsF(captionFont_).boundingRect(box, int(align), text).intersects(chip))
      at.setTop(chip.bottom() + 6);
    p.setClipRect(strip);
    p.setPen(kCaptionShadow);
    // A black copy one pixel down and right keeps the white text readable on light images.
    p.drawText(at.translated(1, 1), align, text);
    p.setPen(Qt::white);
    p.drawText(at, align, text);
  }
  p.restore();
}

void CompareCanvas::paintDivider(QPainter& p) {
  const qreal x = dividerX(), ratio = dpr();
  const bool hot = hoverDivider_ || drag_ == Drag::Divider;
  // Three pixels wide while hovered or dragged, else two.
  const qreal w = hot ? 3 : 2;
  const QColor& colour = hot ? lineHover_ : line_;
  // The bar's edges on device pixels: a blurred two-pixel line reads as grey.
  p.fillRect(QRectF(std::round((x - w / 2) * ratio) / ratio, 0, w, height()), colour);

  // The grip sits halfway down the line; pointerTarget tests the same place for onGrip.
  const QPointF c(x, height() / 2.0);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kGripOutline, 1));
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(c.x() - kGripW / 2, c.y() - kGripH / 2, kGripW, kGripH), 10, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(grip_);
  for (const QPolygonF& a : arrows_) p.drawPolygon(a.translated(c));
  p.restore();
}

void CompareCanvas::paintSnackbar(QPainter& p) {
  if (snackText_.isEmpty()) return;
  const qreal maxW = 0.9 * width();
  const QFontMetricsF fm(font());
  // The text may use up to 90% of the width minus 32 pixels of side padding; the tall bound never
  // limits its height.
  const QRectF text = fm.boundingRect(QRectF(0, 0, std::max<qreal>(0, maxW - 32), 1e6),
                                      Qt::AlignHCenter | Qt::TextWordWrap, snackText_);
  const qreal bw = std::min(text.width() + 32, maxW), bh = text.height() + 20;
  // Centred 16 pixels above the bottom, but never higher than 16 from the top.
  const QRectF box((width() - bw) / 2, std::max<qreal>(16, height() - bh - 16), bw, bh);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kSnackFill);
  p.drawRoundedRect(box, 8, 8);
  p.setPen(kSnackText);
  p.setFont(font());
  p.drawText(box.adjusted(16, 10, -16, -10), Qt::AlignCenter | Qt::TextWordWrap, snackText_);
  p.restore();
}

// --- pointer -----------------------------------------------------------------

CompareCanvas::Target CompareCanvas::pointerTarget(QPointF pos, int* cropHandle) const {
  // Uses the unrounded position, which may differ from the drawn line by under one device pixel.
  const bool nearDivider = std::abs(pos.x() - width() * split_) <= kDividerReach;
  const bool onGrip = nearDivider && std::abs(pos.y() - height() / 2.0) <= kGripH / 2;
  const int handle = cropHandleAt(pos);
  // The handle is reported whatever the target, but updateHover only keeps it for Target::Crop.
  if (cropHandle) *cropHandle = handle;
  // A corner is small and precise: it wins everywhere. The grip beats the
  // frame's edges, an edge beats the divider line, and the line beats
  // moving the frame. A frame over the whole image has nowhere to move, so
  // its inside pans.
  if (guiutil::isCropCorner(handle)) return Target::Crop;
  if (onGrip) return Target::Divider;
  if (handle && handle != guiutil::kCropInside) return Target::Crop;
  if (nearDivider) return Target::Divider;
  // A frame equal to the whole image leaves its inside to panning.
  const bool wholeImage = crop_.frame == guiutil::CropFrame{0, 0, crop_.imgW, crop_.imgH};
  if (handle == guiutil::kCropInside && !wholeImage) return Target::Crop;
  return Target::Pan;
}

void CompareCanvas::setHoverDivider(bool on) {
  if (hoverDivider_ == on) return;
  hoverDivider_ = on;
  update();
}

void CompareCanvas::updateHover(QPointF pos) {
  int handle = 0;
  const Target t = pointerTarget(pos, &handle);
  setHoverDivider(t == Target::Divider);
  // Hover on a crop handle is cleared whenever another target wins.
  crop_.hover = t == Target::Crop ? handle : 0;
}

void CompareCanvas::updateCursor() {
  // Indexed by guiutil::cropCursorFor's value, so this order must match its enumeration.
  static const Qt::CursorShape cropShapes[] = {Qt::OpenHandCursor, Qt::SizeAllCursor,   Qt::SizeHorCursor,
                                               Qt::SizeVerCursor,  Qt::SizeFDiagCursor, Qt::SizeBDiagCursor};
  // The grabbed handle during a crop drag, the hovered one when idle, none during a pan or divider
  // drag.
  const int cropHandle = drag_ == Drag::Crop ? crop_.handle : drag_ == Drag::None ? crop_.hover : 0;
  if (!ready())
    unsetCursor();
  else if (drag_ == Drag::Divider || (drag_ == Drag::None && hoverDivider_))
    setCursor(Qt::SplitHCursor);
  else if (cropHandle)
    setCursor(cropShapes[int(guiutil::cropCursorFor(cropHandle))]);
  else if (drag_ == Drag::Pan)
    setCursor(Qt::ClosedHandCursor);
  else
    setCursor(Qt::OpenHandCursor);
}

void CompareCanvas::mousePressEvent(QMouseEvent* e) {
  if (!ready()) return QWidget::mousePressEvent(e);
  const QPointF pos = e->position();
  if (drag_ == Drag::Crop) {
    // Another button during a drag changes nothing; a press without the
    // left button means its release was lost.
    if (e->buttons() & Qt::LeftButton) return e->accept();
    endCropDrag();
  }
  int handle = 0;
  // Only the left button is hit-tested; the middle button always pans, and other buttons go to
  // QWidget.
  const Target target = e->button() == Qt::LeftButton ? pointerTarget(pos, &handle) : Target::Pan;
  if (e->button() == Qt::LeftButton && target == Target::Divider) {
    drag_ = Drag::Divider;
    // The split jumps to the press point at once, not only on the first move.
    setSplitFromX(pos.x());
  } else if (e->button() == Qt::LeftButton && target == Target::Crop) {
    beginCropDrag(handle, pos);
  } else if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton) {
    drag_ = Drag::Pan;
    last_ = pos;
  } else {
    return QWidget::mousePressEvent(e);
  }
  update();
  updateCursor();
  e->accept();
}

void CompareCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (!ready()) return QWidget::mouseMoveEvent(e);
  const QPointF pos = e->position();
  switch (drag_) {
    case Drag::Pan: {
      const QPointF d = pos - last_;
      last_ = pos;
      // Widget pixels are divided by the scale to give reference pixels: a 100-pixel drag at scale
      // 0.5 moves the centre by 200.
      view_.centerX -= d.x() / view_.scale;
      view_.centerY -= d.y() / view_.scale;
      clampView();
      break;
    }
    case Drag::Divider:
      setSplitFromX(pos.x());
      break;
    case Drag::Crop:
      // Shift is passed on as a flag of the crop move.
      moveCropDrag(e->modifiers() & Qt::ShiftModifier, pos);
      break;
    case Drag::None:
      updateHover(pos);
      updateCursor();
      break;
  }
  e->accept();
}

void CompareCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (!ready() || drag_ == Drag::None) return QWidget::mouseReleaseEvent(e);
  if (drag_ == Drag::Crop) {
    // A crop drag ends only with the left button's release; other releases are swallowed.
    if (e->button() != Qt::LeftButton) return e->accept();
    endCropDrag();
  } else {
    drag_ = Drag::None;
    update();
  }
  // Hover is recomputed at the release point, so the cursor fits what lies under it now.
  updateHover(e->position());
  updateCursor();
  e->accept();
}

void CompareCanvas::leaveEvent(QEvent* e) {
  // Leaving clears both hovers, so no handle or divider stays highlighted.
  crop_.hover = 0;
  setHoverDivider(false);
  updateCursor();
  QWidget::leaveEvent(e);
}

void CompareCanvas::wheelEvent(QWheelEvent* e) {
  // Only the vertical wheel zooms; horizontal scrolling is passed on.
  if (wheelZoom(e->position(), e->angleDelta().y()))
    e->accept();
  else
    QWidget::wheelEvent(e);
}

bool CompareCanvas::eventFilter(QObject* watched, QEvent* e) {
  // The chip's buttons sit on the image: the wheel zooms over them too.
  if (e->type() == QEvent::Wheel && watched->isWidgetType()) {
    auto* we = static_cast<QWheelEvent*>(e);
    // The position is mapped from the button into canvas coordinates, so the zoom centres under
    // the pointer.
    if (wheelZoom(static_cast<QWidget*>(watched)->mapTo(this, we->position()), we->angleDelta().y()))
      return true;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace vesk::gui
