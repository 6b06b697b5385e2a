#pragma once
// The compare canvas: the original and the optimized image painted over one
// another, split by a vertical divider the user drags, sharing one view
// (centre and scale) so both sides always show the same region. It zooms
// with the wheel, pans by dragging, plays animations, and shows captions, a
// busy or error message, a transient snackbar and a chip of view buttons.
// The compare pane feeds it sides built off the GUI thread (anim_side.h).
//
// GUI thread only. Every operation is a no-op while it lacks a pair, a
// positive size or a positive scale.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "gui/compare/anim_side.h"
#include "guiutil/compare_view.h"
#include "guiutil/crop_geometry.h"

class QPainter;
class QWindow;
class QToolButton;

namespace vesk::gui {

// The rounded chip of the canvas's top-right corner with its three view
// buttons (hold to swap, fit, actual size). The buttons are children of the
// canvas; the canvas wires them and paints the chip behind them.
class ViewOverlay {
 public:
  explicit ViewOverlay(QWidget* canvas);

  QToolButton* swapBtn() const { return swap_; }
  QToolButton* fitBtn() const { return fit_; }
  QToolButton* actualSizeBtn() const { return actual_; }

  // Enables or disables all three buttons.
  void setEnabled(bool on);
  // Places the chip at the canvas's top-right corner and the buttons on it;
  // run on every show and resize.
  void reposition();
  // Tooltips and accessible names in the current language.
  void retranslate();

  QRect chipRect() const { return {chipX_, chipY_, chipW_, chipH_}; }
  void paint(QPainter& p) const;

 private:
  QWidget* canvas_;
  QToolButton* swap_;
  QToolButton* fit_;
  QToolButton* actual_;
  int chipX_ = 0, chipY_ = 0, chipW_ = 0, chipH_ = 0;
};

class CompareCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit CompareCanvas(QWidget* parent = nullptr);
  ~CompareCanvas() override;

  // Installs a new pair (either may be null). With keepView and a ready pair
  // before (shown, or remembered by a release), the divider and swap state
  // stay, and the centre and scale too when the reference size is the same;
  // otherwise the view is reset. Rewinds the animation.
  void applyAnimation(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt, bool keepView);
  // Replaces the optimized side only; the view is kept unless the reference
  // size changes.
  void replaceOptimized(std::unique_ptr<AnimSide> opt);
  // Frees the optimized side and shows message until replaceOptimized brings
  // a new one; the view is remembered.
  void releaseOptimized(const QString& message);
  // Frees both sides; the view is remembered for the next pair.
  void releaseImages();
  // releaseImages, showing message meanwhile.
  void showLoading(const QString& message);
  // Frees both sides and forgets the view; shows message.
  void setMessage(const QString& message);
  QString message() const { return message_; }

  // A notice at the bottom for 7 s (a new one restarts the time).
  void showSnackbar(const QString& text);
  void clearSnackbar();
  QString snackbarText() const { return snackText_; }

  void fitToWindow();
  void actualSize();
  // Zooms by factor about widget point (x, y), within the zoom limits.
  void zoomAt(double x, double y, double factor);
  // Centre of the reference at the fit scale (never enlarged).
  void resetView();
  void clampView();
  void setSplitFromX(double x);

  // Both sides present, with at least one frame each.
  bool ready() const;
  bool hasOriginal() const { return orig_ != nullptr; }
  // The space the view is measured in (compareRefPixels of the two sides).
  QSize refPixels() const;
  // The larger widget edge in device pixels of this window, rounded: the
  // size decodes are made for.
  int viewportEdge() const;
  guiutil::View view() const { return view_; }
  double split() const { return split_; }
  bool swapped() const { return swapped_; }
  void setSwapped(bool on);
  const AnimSide* original() const { return orig_.get(); }
  const AnimSide* optimized() const { return opt_.get(); }
  ViewOverlay* overlay() const { return overlay_.get(); }

  // The differences view: where the output departs from the original, as a
  // heat overlay on the dimmed original, drawn instead of the two sides while
  // on. The map belongs to the pair on screen: new sides drop it.
  void setDifferences(std::unique_ptr<AnimSide> map);
  void setShowDifferences(bool on);
  bool showingDifferences() const { return showDiff_; }
  bool hasDifferences() const { return diff_ != nullptr; }

  // Captions and tooltips after a language change.
  void retranslate();

  // The crop frame over the whole image (crop_overlay.cpp). Its space is
  // the shown original at full resolution, imgW x imgH, laid over the
  // reference extent. onDrag follows every change during a drag, onDone
  // the end of a drag that changed the frame.
  using CropCallback = std::function<void(const guiutil::CropFrame&)>;
  void setCropCallbacks(CropCallback onDrag, CropCallback onDone);
  // Shows the frame; ignored while a crop drag runs.
  void showCrop(int imgW, int imgH, const guiutil::CropFrame& frame);
  // Hides the frame, dropping any drag without reporting it.
  void hideCrop();
  bool cropShown() const { return crop_.on; }
  bool cropDragging() const { return drag_ == Drag::Crop; }
  guiutil::CropFrame cropFrame() const { return crop_.frame; }
  // The cropped and resized pair at full resolution, drawn inside the frame
  // while the frame is still the one they were made for and not held.
  void setCropInset(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt,
                    const guiutil::CropFrame& frame, const std::string& signature);
  void clearCropInset();
  bool hasCropInset() const { return cropInsetOrig_ && cropInsetOpt_; }
  const guiutil::CropFrame& cropInsetFrame() const { return cropInsetFrame_; }
  const std::string& cropInsetSignature() const { return cropInsetSig_; }
  // Held: hidden because the settings no longer match it.
  void setCropInsetHold(bool hold);
  bool cropInsetHeld() const { return cropInsetHold_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  enum class Drag { None, Pan, Divider, Crop };
  enum class Target { Pan, Divider, Crop };

  guiutil::RefSize ref() const;
  qreal dpr() const;
  // The divider's x in widget pixels, on a device pixel boundary.
  qreal dividerX() const;
  // What a press at pos would grab; for a crop target also the handle.
  Target pointerTarget(QPointF pos, int* cropHandle = nullptr) const;
  void setHoverDivider(bool on);
  // Divider and crop hover from the pointer at pos.
  void updateHover(QPointF pos);
  void updateCursor();
  bool wheelZoom(QPointF pos, int delta);
  void zoomTo(double x, double y, double newScale);
  // The reference size and readiness a new pair is compared with: the pair
  // on screen, else what the last release remembered (then forgotten).
  struct Previous {
    guiutil::RefSize ref;
    bool ready = false;
  };
  Previous takePrevious();
  // Message off, animation rewound and started when a side plays.
  void showInstalled();
  void rememberView();
  // Frees the named sides and gives their memory back to the system.
  void freeSides(bool orig, bool opt);
  void syncAnimation();
  void animationTick();
  void readPalette();
  void readFont();

  // A side's frame scaled once to the view's device size, so zoomed-out
  // repaints (divider drags, captions, the snackbar) copy instead of filter.
  QWindow* watchedWindow_ = nullptr;
  void paintDifferenceLegend(QPainter& p);
  struct ScaledCopy {
    const MipStack* stack = nullptr;
    QImage image;
  };
  void paintSide(QPainter& p, AnimSide& side, ScaledCopy& cache, const QRectF& strip);
  void paintCaptions(QPainter& p, const QRectF& left, const QRectF& right);
  void paintDivider(QPainter& p);
  void paintSnackbar(QPainter& p);

  guiutil::CropMapping cropMapping() const;
  // The handle under pos, 0 unless the frame is shown over a ready pair.
  int cropHandleAt(QPointF pos) const;
  guiutil::PixelRect cropDeviceRect(const guiutil::CropFrame& f) const;
  void beginCropDrag(int handle, QPointF pos);
  void moveCropDrag(bool keepAspect, QPointF pos);
  void endCropDrag();
  // A drag cut short by new sides still reports where it ended, once the
  // caller installing them has returned.
  void abandonCropDrag();
  void updateCropStrips(const guiutil::CropFrame& before, const guiutil::CropFrame& after);
  void paintCrop(QPainter& p);
  void paintCropInset(QPainter& p, qreal dividerX);

  std::unique_ptr<AnimSide> orig_, opt_;
  QString message_;
  guiutil::View view_;
  double split_ = 0.5;
  bool swapped_ = false;
  Drag drag_ = Drag::None;
  bool hoverDivider_ = false;
  QPointF last_;
  qint64 animElapsed_ = 0;
  QTimer animTimer_;
  std::array<int, 2> shownFrames_{0, 0};
  std::array<ScaledCopy, 2> scaled_;  // original, optimized
  std::unique_ptr<AnimSide> diff_;
  ScaledCopy diffScaled_;
  bool showDiff_ = false;
  QString legendLow_, legendHigh_;
  int heldW_ = 0, heldH_ = 0;
  bool heldReady_ = false;
  std::unique_ptr<ViewOverlay> overlay_;
  QString snackText_;
  QTimer snackTimer_;

  struct CropOverlay {
    bool on = false;
    int imgW = 0, imgH = 0;
    guiutil::CropFrame frame;
    int hover = 0, handle = 0;  // handle bits
    guiutil::CropFrame start;
    double startX = 0, startY = 0;  // pointer in crop image space at the press
    bool moved = false;
    CropCallback onDrag, onDone;
  };
  CropOverlay crop_;
  std::unique_ptr<AnimSide> cropInsetOrig_, cropInsetOpt_;
  guiutil::CropFrame cropInsetFrame_;
  std::string cropInsetSig_;
  bool cropInsetHold_ = false;

  QColor line_, lineHover_, grip_;
  QFont captionFont_;
  QString captionOrig_, captionOpt_;
  std::array<QPolygonF, 2> arrows_;
};

}  // namespace vesk::gui
