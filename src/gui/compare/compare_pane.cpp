// The compare mode's life: opening on a source, following the settings,
// closing, and the source's stamp and inspection.
#include "gui/compare/compare_pane.h"

#include <QFileSystemWatcher>
#include <QKeySequence>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_info_bar.h"
#include "gui/compare/image_info_dialog.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "guiutil/compare_save.h"
#include "i18n/i18n.h"
#include "imaging/cache_control.h"
#include "imaging/image.h"
#include "pipeline/pool.h"
#include "pipeline/preview_settings.h"

namespace vesk::gui {

// Worker callbacks reach the pane only through bridge_->pane under bridge_->mu. The destructor and
// cleanup null it, so late callbacks find no pane.
ComparePane::ComparePane(AppWindow& app) : app_(app), bridge_(std::make_shared<Bridge>()) {
  bridge_->pane = this;
  MainWindowUi& ui = app_.ui();
  // The store is created before the runner because the runner is built on a reference to it.
  store_ = std::make_unique<previewStore>();
  runner_ = std::make_unique<previewRunner>(*store_);
  canvas_ = new CompareCanvas(ui.compareHost);
  canvas_->setObjectName(QStringLiteral("compareCanvas"));
  ui.compareHostLayout->addWidget(canvas_, 1);
  info_ = new CompareInfoBar(ui.compareToolBar);
  ui.compareToolBar->addWidget(info_);
  // The view buttons stay disabled until a pair is shown; show and close both disable them again.
  canvas_->overlay()->setEnabled(false);
  infoDlg_ = new ImageInfoDialog(app_.window());
  connect(info_->infoButton(), &QToolButton::clicked, this, &ComparePane::showImageInfo);
  connect(info_->differencesButton(), &QToolButton::toggled, this, &ComparePane::setDifferencesShown);
  // D toggles the checkable button, whose toggled signal reaches setDifferencesShown. The shortcut
  // context limits it to focus inside the compare page.
  auto* differences = new QShortcut(QKeySequence(Qt::Key_D), ui.comparePage, nullptr, nullptr,
                                    Qt::WidgetWithChildrenShortcut);
  connect(differences, &QShortcut::activated, info_->differencesButton(), &QToolButton::toggle);
  // Every change during a crop drag is shown in the panels; the end of a drag that moved the frame
  // is committed there.
  canvas_->setCropCallbacks([this](const guiutil::CropFrame& f) { app_.panels()->showCropFrame(f); },
                            [this](const guiutil::CropFrame& f) { app_.panels()->commitCropFrame(f); });
  connect(ui.actionBack, &QAction::triggered, this, &ComparePane::close);
  esc_ = new QShortcut(QKeySequence(Qt::Key_Escape), ui.comparePage, nullptr, nullptr,
                       Qt::WidgetWithChildrenShortcut);
  // Escape only closes while compare mode is open: show enables it and close disables it.
  esc_->setEnabled(false);
  connect(esc_, &QShortcut::activated, this, &ComparePane::close);
  connect(ui.saveBtn, &QPushButton::clicked, this, &ComparePane::saveOptimized);
  auto* save =
      new QShortcut(QKeySequence::Save, ui.comparePage, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, &ComparePane::saveOptimized);

  // Monotonic milliseconds, unaffected by changes to the wall clock.
  nowMs_ = [] {
    return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
  };
  // Watcher events go through scheduleSourceCheck; the single-shot timer's timeout then runs
  // checkSourceChanged.
  watcher_ = new QFileSystemWatcher(this);
  sourceTimer_ = new QTimer(this);
  sourceTimer_->setSingleShot(true);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ComparePane::scheduleSourceCheck);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &ComparePane::scheduleSourceCheck);
  connect(sourceTimer_, &QTimer::timeout, this, &ComparePane::checkSourceChanged);
  app_.panels()->setComparePaneOpen([this] { return open_; });
  setCompareModeChrome(false);
}

// The bridge is cut first so no callback reaches the half-destroyed pane. The runner is then
// stopped and destroyed. Difference threads are detached, since a joinable std::jthread would
// otherwise join when destroyed.
ComparePane::~ComparePane() {
  {
    std::lock_guard lock(bridge_->mu);
    bridge_->pane = nullptr;
  }
  // A job waiting on this thread gives up once the generation moved on; the
  // runner joins it here, while every member it may touch still lives.
  if (runner_) runner_->stop();
  runner_.reset();
  // A difference map still being made works on copies and finds no pane.
  for (std::jthread& t : diffJobs_)
    if (t.joinable()) t.detach();
}

// As in the destructor, the pane pointer is nulled before the runner stops. After this call
// runner_ and store_ are null.
void ComparePane::cleanup() {
  {
    std::lock_guard lock(bridge_->mu);
    bridge_->pane = nullptr;
  }
  runner_->stop();
  store_->cleanup();
  // A job still encoding may take a while to notice; the process ends
  // without waiting for it, so the runner and its store stay alive until
  // then instead of joining here.
  (void)runner_.release();
  (void)store_.release();
}

// The canvas, bar and dialog always retranslate. The "Preparing" message is rewritten only while
// open, with nothing shown yet, a message on screen and the progress owned by this pane.
void ComparePane::retranslate() {
  canvas_->retranslate();
  info_->retranslate();
  infoDlg_->retranslate();
  if (!open_) return;
  // The message and the bar's stage follow on the next step of the preview.
  if (!hasShown_ && !canvas_->message().isEmpty() && ownsProgress_)
    canvas_->setMessage(i18n::qlocalize("Compare.Preparing"));
}

// The old runner is stopped before being replaced; the store and its contents are kept.
void ComparePane::setRunFunc(previewRunner::RunFunc run) {
  runner_->stop();
  runner_ = std::make_unique<previewRunner>(*store_, std::move(run));
}

std::optional<std::string> ComparePane::shownOutputPath() const {
  if (!hasShownOut_) return std::nullopt;
  return shownOutPath_;
}

// Empty paths are ignored, as is any request while the app is running. Asking again for the open
// source refreshes it, keeping the view, instead of reopening.
void ComparePane::preview(const std::string& path) {
  if (path.empty() || app_.running()) return;
  if (open_ && source_ == path) {
    refresh();
    return;
  }
  show(path);
}

// Only the shown pair is forgotten here; the shown stamp is left as is, since close clears it and
// show captures it again.
void ComparePane::forgetShown() {
  hasShown_ = false;
  hasShownOut_ = false;
  shownOutPath_.clear();
  shownOutOps_.clear();
  shownOrigInfo_ = shownOptInfo_ = {};
  shownOrigBytes_ = 0;
  shownOrigDownscaled_ = false;
  store_->setShownKey(std::nullopt);
}

// source_ is assigned before loadSourceInfo, captureSourceStamp and watchSource, all of which read
// it. startPreview(false) then resets the view for the new source.
void ComparePane::show(const std::string& path) {
  MainWindowUi& ui = app_.ui();
  app_.panels()->dismissAutoFormatPreview(true);
  open_ = true;
  source_ = path;
  loadSourceInfo();
  forgetShown();
  holdSnackbar_ = false;
  saveAfterPreview_ = false;
  hasSavedStamp_ = false;
  canvas_->hideCrop();
  captureSourceStamp();
  watchSource(path);

  ui.viewStack->setCurrentWidget(ui.comparePage);
  setCompareModeChrome(true);
  canvas_->overlay()->setEnabled(false);
  esc_->setEnabled(true);
  info_->setPreparing(path);
  canvas_->setMessage(i18n::qlocalize("Compare.Preparing"));
  canvas_->clearSnackbar();
  canvas_->setFocus();
  startProgress(true);
  startPreview(false);
}

// syncCropOverlay runs after open_ is false, so it hides the crop frame and drops the inset. The
// operation cache is then dropped and the allocator trimmed.
void ComparePane::close() {
  if (!open_) return;
  MainWindowUi& ui = app_.ui();
  app_.panels()->dismissAutoFormatPreview(true);
  unwatchSource();
  open_ = false;
  source_.clear();
  sourceInfo_ = {};
  sourceKnown_ = false;
  forgetShown();
  hasShownStamp_ = false;
  hasSavedStamp_ = false;
  holdSnackbar_ = false;
  saveAfterPreview_ = false;
  runner_->stop();
  endProgress();
  syncCropOverlay();
  canvas_->setMessage({});
  canvas_->clearSnackbar();
  info_->clear();
  esc_->setEnabled(false);
  canvas_->overlay()->setEnabled(false);
  setCompareModeChrome(false);
  ui.viewStack->setCurrentWidget(ui.listPage);
  ui.fileTable->setFocus();
  imaging::DropOperationCache();
  imaging::TrimAllocator();
}

// List-mode controls and compare-mode controls swap visibility together, then the panels' compare
// handling follows.
void ComparePane::setCompareModeChrome(bool on) {
  MainWindowUi& ui = app_.ui();
  ui.listToolBar->setVisible(!on);
  ui.optimizeBtn->setVisible(!on);
  for (QWidget* w : std::initializer_list<QWidget*>{ui.destLabel, ui.destOriginalRadio, ui.destCustomRadio,
                                                    ui.destEdit, ui.destUseSelectedBtn, ui.browseBtn})
    w->setVisible(!on);
  ui.compareToolBar->setVisible(on);
  ui.saveBtn->setVisible(on);
  syncHandlingPanels();
}

// Closed, the handling is cleared (nullopt); open, it comes from the source inspection and the
// currently chosen format.
void ComparePane::syncHandlingPanels() {
  if (!open_) {
    app_.panels()->setCompareHandling(std::nullopt);
    return;
  }
  const std::string format = app_.panels()->currentSettings().Format;
  app_.panels()->setCompareHandling(pipeline::CompareHandlingFor(sourceKnown_, source_, format, sourceInfo_));
}

// inspectImage also sets sourceKnown_ through the pointer it is given.
void ComparePane::loadSourceInfo() { sourceInfo_ = inspectImage(source_, &sourceKnown_); }

// When the source cannot be stamped, hasShownStamp_ is false and shownSourceOutdated then reports
// false.
void ComparePane::captureSourceStamp() {
  auto st = guiutil::sourceStampOf(source_);
  hasShownStamp_ = bool(st);
  if (st) shownStamp_ = *st;
}

bool ComparePane::shownSourceOutdated() const {
  // A source counts as outdated only when both stamps exist and differ; a source that cannot be
  // stamped now is not reported.
  if (!hasShownStamp_) return false;
  auto st = guiutil::sourceStampOf(source_);
  return st && !(*st == shownStamp_);
}

void ComparePane::noteDisplayedStamp(const previewRequest& r) {
  // An unstamped request leaves the previous stamp in place.
  if (!r.stamped) return;
  shownStamp_ = r.stamp;
  hasShownStamp_ = true;
  // A change that came while this preview ran has had no check yet.
  if (auto now = guiutil::sourceStampOf(source_); now && !(*now == shownStamp_)) scheduleSourceCheck();
}

bool ComparePane::sourceMatches(const previewRequest& r) {
  // False for an unstamped request or a source that cannot be stamped now.
  if (!r.stamped) return false;
  auto st = guiutil::sourceStampOf(r.source);
  return st && *st == r.stamp;
}

// With any crop operation present, only rotations and flips are kept, so the whole oriented image
// shows under the crop frame. For example, [rotate, crop, resize] becomes [rotate].
std::vector<pipeline::Operation> ComparePane::previewOperations() const {
  std::vector<pipeline::Operation> ops = app_.panels()->currentOperations();
  const bool cropping = std::any_of(ops.begin(), ops.end(), [](const pipeline::Operation& o) {
    return o.Name == pipeline::kOpCrop || o.Name == pipeline::kOpCenteredCrop;
  });
  if (!cropping) return ops;
  std::vector<pipeline::Operation> kept;
  for (const pipeline::Operation& o : ops)
    if (o.Name == pipeline::kOpRotate || o.Name == pipeline::kOpFlip) kept.push_back(o);
  return kept;
}

ComparePane::DisplayJob ComparePane::displayJob() const {
  DisplayJob j;
  j.settings = app_.panels()->currentSettings();
  j.ops = previewOperations();
  // final is true only when previewOperations dropped nothing, since it compares the two list
  // sizes.
  j.final = j.ops.size() == app_.panels()->currentOperations().size();
  if (!j.final) {
    // The pixels only: the slow final squeeze waits for the size-only job.
    if (j.settings.PNG.Compressor == 1) j.settings.PNG.Compressor = 0;
    const bool png =
        j.settings.Format == pipeline::kFormatPNG ||
        (j.settings.Format == pipeline::kFormatOriginal && guiutil::lowerExtension(source_) == ".png");
    if (j.settings.Mode != pipeline::Mode::Manual && png)
      j.settings.AutoEffort = imaging::CompressionEffort::Low;
  }
  return j;
}

// Progress is reported while holding mu. The ready callback copies the pane pointer under the lock
// and calls onPreviewReady after releasing it.
void ComparePane::launch(const std::vector<pipeline::Operation>& ops, bool final, bool keepView,
                         bool sizeOnly, const pipeline::Settings& settings) {
  std::shared_ptr<Bridge> bridge = bridge_;
  const std::optional<guiutil::sourceStamp> shown =
      hasShownStamp_ ? std::optional<guiutil::sourceStamp>(shownStamp_) : std::nullopt;
  // One preview at a time with one pipeline worker: libvips may use every
  // processor for it (a batch sets one thread per call again).
  imaging::SetConcurrency(pipeline::DefaultWorkers());
  runner_->launch(
      source_, ops, final, keepView, sizeOnly, settings, shown,
      [bridge](int percent) {
        std::lock_guard lock(bridge->mu);
        if (bridge->pane) bridge->pane->reportEncodeProgress(percent);
      },
      [bridge](const std::string& out, const std::string& warning, const std::optional<Error>& err,
               const previewRequest& r) {
        // The pane outlives this call: its destructor waits for the runner's
        // jobs, and a job that waits for the GUI gives up once stale.
        ComparePane* pane;
        {
          std::lock_guard lock(bridge->mu);
          pane = bridge->pane;
        }
        if (pane) pane->onPreviewReady(out, warning, err, r);
      });
}

void ComparePane::startPreview(bool keepView) {
  const DisplayJob j = displayJob();
  launch(j.ops, j.final, keepView, false, j.settings);
}

// Handling and crop always follow the settings; a new preview starts only while previewMenuBtn is
// checked.
void ComparePane::onSettingsChanged() {
  // Last Used is stored by the preset menu on the same signal.
  syncHandlingPanels();
  syncCropOverlay();
  if (app_.ui().previewMenuBtn->isChecked()) refresh();
}

void ComparePane::refresh() {
  if (!open_ || source_.empty()) return;
  const pipeline::Settings settings = app_.panels()->currentSettings();
  const std::vector<pipeline::Operation> ops = app_.panels()->currentOperations();
  const bool replaced = store_->sourceReplaced(source_);
  const pipeline::SourceFeatures features = store_->lookupFeatures(source_);
  const DisplayJob j = displayJob();
  const guiutil::previewCacheKey displayKey =
      guiutil::previewKeyFromJob(source_, j.ops, features, j.settings);
  const guiutil::previewCacheKey fullKey = guiutil::previewKeyFromJob(source_, ops, features, settings);

  // The pixels on screen still count when the source was not replaced, a pair is shown and ready,
  // its pixels match the display job's key and the source stamp has not moved.
  const bool pixelsRight = !replaced && hasShown_ && guiutil::samePixels(shownKey_, displayKey) &&
                           canvas_->ready() && !shownSourceOutdated();
  if (pixelsRight) {
    // If the output on screen was not made by the full job, only a final size-only job runs,
    // keeping the view. It is skipped when that job is already encoding.
    if (!hasShownOut_ || !(shownOutKey_ == fullKey)) {
      if (!runner_->isEncoding(fullKey)) {
        startProgress(false);
        launch(ops, true, true, true, settings);
      }
    } else {
      if (!runner_->isEncoding(fullKey)) {
        runner_->stop();
        endProgress();
      }
      std::error_code ec;
      const auto size = std::filesystem::file_size(shownOutPath_, ec);
      // A file size error gives 0, which hides the optimized size badge.
      info_->setOptimizedSize(ec ? 0 : std::int64_t(size));
      finishPendingSave();
    }
    return;
  }
  // This is true when the source was replaced or no job for the display key is encoding. In that
  // case a new display preview starts, keeping the view.
  if (!(!replaced && runner_->isEncoding(displayKey))) {
    startProgress(true);
    startPreview(true);
  }
}

}  // namespace vesk::gui
