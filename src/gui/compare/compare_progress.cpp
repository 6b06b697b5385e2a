// A preview's progress on the main window's bar, and the settings held while
// a preview that changes pixels is made. The report functions run on job and
// libvips threads: they only update atomics and post to the GUI thread.
#include <QApplication>
#include <QWidget>

#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"

namespace vesk::gui {
namespace {

enum Phase { kEncoding = 0, kLoading = 1, kDecoding = 2, kCompressing = 3 };

constexpr const char* kStageEncoding = "Progress.Encoding";
constexpr const char* kStageLoading = "Progress.Loading";
constexpr const char* kStageDecoding = "Progress.Decoding";
constexpr const char* kStageCompressing = "Progress.Compressing";

// The phase a stage's reports belong to.
int phaseOf(std::string_view stage) {
  if (stage == kStageEncoding) return kEncoding;
  if (stage == kStageLoading) return kLoading;
  if (stage == kStageDecoding) return kDecoding;
  return kCompressing;
}

}  // namespace

void ComparePane::startProgress(bool hold) {
  if (app_.running()) return;
  ownsProgress_ = true;
  sizeProgress_ = !hold;
  if (hold)
    holdControls();
  else
    releaseControls();
  progressPhase_ = kEncoding;
  lastStagePct_ = -1;
  app_.setProgressVisible(true);
  app_.setStageProgress(kStageEncoding, 0);
}

void ComparePane::endProgress() {
  if (!ownsProgress_) return;
  ownsProgress_ = false;
  app_.resetProgress();
  releaseControls();
}

void ComparePane::holdControls() {
  if (!controlsHeld_) {
    // Disabling the focused control moves the focus; it comes back on release
    // unless the user moved it meanwhile.
    QWidget* before = QApplication::focusWidget();
    controlsHeld_ = true;
    app_.setCompareHeld(true);
    QWidget* after = QApplication::focusWidget();
    lockFocus_ = before != after ? before : after;
    lockFocusMoved_ = false;
    QObject::disconnect(focusWatch_);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { lockFocusMoved_ = true; });
    return;
  }
  app_.setCompareHeld(true);
}

void ComparePane::releaseControls() {
  if (!controlsHeld_) return;
  controlsHeld_ = false;
  QObject::disconnect(focusWatch_);
  if (app_.running()) return;
  app_.setCompareHeld(false);
  if (lockFocus_ && !lockFocusMoved_ && lockFocus_->isVisible() && lockFocus_->isEnabled())
    lockFocus_->setFocus();
  lockFocus_ = nullptr;
}

void ComparePane::reportEncodeProgress(int percent) {
  if (progressPhase_ != kEncoding) return;
  if (percent < 100)
    reportStageProgress(kStageEncoding, percent);
  else if (sizeProgress_)
    enterSizeCompressing();
  else
    enterLoading();
}

void ComparePane::reportDecodeProgress(int percent) {
  if (progressPhase_ <= kEncoding || percent <= 0) return;
  int loading = kLoading;
  if (progressPhase_.compare_exchange_strong(loading, kDecoding)) lastStagePct_ = -1;
  if (progressPhase_ == kDecoding) reportStageProgress(kStageDecoding, percent);
}

void ComparePane::enterLoading() {
  int encoding = kEncoding;
  if (!progressPhase_.compare_exchange_strong(encoding, kLoading)) return;
  lastStagePct_ = -1;
  reportBusy(kStageLoading);
}

void ComparePane::enterSizeCompressing() {
  int encoding = kEncoding;
  if (!progressPhase_.compare_exchange_strong(encoding, kCompressing)) return;
  reportBusy(kStageCompressing);
}

void ComparePane::enterCompressing() {
  releaseControls();
  if (!ownsProgress_ || app_.running()) return;
  progressPhase_ = kCompressing;
  app_.setIndeterminateProgress(kStageCompressing);
}

void ComparePane::reportBusy(const char* stage) {
  QMetaObject::invokeMethod(
      this,
      [this, stage] {
        if (ownsProgress_ && !app_.running() && phaseOf(stage) == progressPhase_)
          app_.setIndeterminateProgress(stage);
      },
      Qt::QueuedConnection);
}

void ComparePane::reportStageProgress(const char* stage, int percent) {
  percent = std::clamp(percent, 0, 100);
  // Only rising values travel; the rest would be dropped on arrival anyway.
  int seen = lastStagePct_.load();
  do {
    if (percent <= seen) return;
  } while (!lastStagePct_.compare_exchange_weak(seen, percent));
  QMetaObject::invokeMethod(
      this,
      [this, stage, percent] {
        if (ownsProgress_ && !app_.running() && phaseOf(stage) == progressPhase_)
          app_.setStageProgress(stage, percent);
      },
      Qt::QueuedConnection);
}

}  // namespace vesk::gui
