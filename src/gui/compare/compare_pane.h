#pragma once
// The main window's compare mode: the canvas, the info bar and Save replace
// the file list; previews of one source run through the preview runner, both
// sides are decoded for display, and the shown result follows the settings
// panels. GUI thread only, except where a member says otherwise: the runner's
// callbacks arrive on its job threads and reach the pane through a bridge
// that outlives it.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "gui/preview/preview_runner.h"
#include "gui/preview/preview_store.h"
#include "guiutil/preview_key.h"
#include "imaging/export.h"
#include "imaging/file_info.h"
#include "pipeline/model.h"

class QFileSystemWatcher;
class QImage;
class QShortcut;
class QTimer;

namespace vesk::gui {

// The save dialog's filter for an output: its format, then all files.
QString saveDialogFilter(const std::string& outputPath);

class AppWindow;
class CompareCanvas;
class CompareInfoBar;
class ImageInfoDialog;
struct AnimSide;

class ComparePane : public QObject {
  Q_OBJECT
 public:
  explicit ComparePane(AppWindow& app);
  ~ComparePane() override;

  // Opens the pane on `path`, or refreshes it when already open on it.
  // Ignored for an empty path or while a batch runs.
  void preview(const std::string& path);
  void show(const std::string& path);
  void close();
  // Brings the pixels and the size on screen in step with the settings.
  void refresh();
  // A settings control changed.
  void onSettingsChanged();
  // Texts after a language change.
  void retranslate();
  // At exit, after the event loop: stops previews and removes the store's
  // folder without waiting for a job still running.
  void cleanup();

  bool isOpen() const { return open_; }
  const std::string& source() const { return source_; }
  bool controlsHeld() const { return controlsHeld_; }
  CompareCanvas* canvas() const { return canvas_; }
  CompareInfoBar* infoBar() const { return info_; }
  previewStore& store() { return *store_; }
  // Whether a pair is on screen and the output matching the current settings
  // exists (its path when so).
  bool hasShown() const { return hasShown_; }
  std::optional<std::string> shownOutputPath() const;

  // Save: the dialog at once when the shown output matches the settings,
  // else as soon as the preview that makes it is shown.
  void saveOptimized();
  bool previewReadyToSave() const;
  // The information dialog for the pair on screen (modal).
  void showImageInfo();
  // What that dialog is given; `hasOpt` tells whether an output is shown.
  ImageInfoDialog* infoDialog() const { return infoDlg_; }
  // The differences view on or off; its map is made in the background for
  // the pair on screen.
  void setDifferencesShown(bool on);
  // The clock (ms) the source watch measures event bursts with.
  void setClock(std::function<std::int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

  // The operations the display job applies: the current ones, but while the
  // crop is on only rotate and flip (the crop is drawn over the whole image).
  std::vector<pipeline::Operation> previewOperations() const;
  // Both runs for tests and benchmarks: the preview pipeline (empty: the real one).
  void setRunFunc(previewRunner::RunFunc run);

 Q_SIGNALS:
  // A result (pixels or size) was installed; tests and benchmarks wait on it.
  void resultShown();
  // The differences view's map for the pair on screen is installed.
  void differencesShown();
  // A failure message is on the canvas or in the snackbar.
  void failureShown(const QString& message);

 private:
  // Reaches the pane from other threads while it lives.
  struct Bridge {
    std::mutex mu;
    ComparePane* pane = nullptr;  // null once the pane is gone
  };
  struct DisplayJob {
    pipeline::Settings settings;
    std::vector<pipeline::Operation> ops;
    bool final = true;
  };
  struct Decoded;

  DisplayJob displayJob() const;
  void startPreview(bool keepView);
  void launch(const std::vector<pipeline::Operation>& ops, bool final, bool keepView, bool sizeOnly,
              const pipeline::Settings& settings);
  void forgetShown();
  void setCompareModeChrome(bool on);
  void syncHandlingPanels();
  void loadSourceInfo();
  void captureSourceStamp();
  bool shownSourceOutdated() const;
  void noteDisplayedStamp(const previewRequest& r);
  static bool sourceMatches(const previewRequest& r);
  void watchSource(const std::string& path);
  void unwatchSource();
  void scheduleSourceCheck();
  void checkSourceChanged();
  void noteSavedOverSource();
  void finishPendingSave();
  void openSaveDialog();
  void requestDifferences();
  void installDifferences(std::uint64_t gen, const guiutil::previewCacheKey& key, const QImage& map);
  // The dialog filled for the pair on screen; false when there is no source.
  bool prepareImageInfo(bool run);

  // Job-thread side of a result.
  void onPreviewReady(const std::string& out, const std::string& warning, const std::optional<Error>& err,
                      const previewRequest& r);
  Result<Decoded> decodeSide(imaging::ProgressFunc progress, bool original, const std::string& path,
                             const previewRequest& r, const imaging::ExportOptions& limits);
  void applySizeOnly(const std::string& out, const std::string& warning, const previewRequest& r);
  void reportDecodeFailure(const char* side, const Error& e, const previewRequest& r);
  // Runs `fn` on the GUI thread and waits; false, without running it, once
  // the request is stale or the pane closed.
  bool onGui(const previewRequest& r, std::function<void()> fn);
  bool current(const previewRequest& r) const;

  // GUI-thread side.
  void install(std::unique_ptr<AnimSide> orig, std::unique_ptr<AnimSide> opt, const std::string& out,
               const imaging::DisplayInfo& optInfo, bool optDownscaled, std::int64_t optBytes,
               const std::string& warning, bool reused, const previewRequest& r);
  void showFailure(const QString& message, const previewRequest& r);
  void showSizeFailure(const QString& message, const previewRequest& r);
  void presentAutoFormat(const previewRequest& r);
  void setShownOut(const std::string& path, const previewRequest& r);

  // The crop frame and inset (compare_crop.cpp). The frame shows while the
  // pixels on screen have the current geometry; the inset is the cropped
  // and resized pair at full resolution, decoded on the job's thread after a
  // size-only result, held while the crop or resize differ from its own.
  struct CropInsetSides {
    std::unique_ptr<AnimSide> orig, opt;
  };
  void syncCropOverlay();
  void syncCropInset();
  CropInsetSides decodeCropInset(const std::string& out, const previewRequest& r);
  void installCropInset(CropInsetSides sides, const previewRequest& r);

  // Progress on the main window's bar and the held controls.
  void startProgress(bool hold);
  void endProgress();
  void holdControls();
  void releaseControls();
  void reportEncodeProgress(int percent);
  void reportDecodeProgress(int percent);
  void enterLoading();
  void enterCompressing();
  void enterSizeCompressing();
  void reportBusy(const char* stage);
  void reportStageProgress(const char* stage, int percent);

  AppWindow& app_;
  CompareCanvas* canvas_ = nullptr;
  CompareInfoBar* info_ = nullptr;
  ImageInfoDialog* infoDlg_ = nullptr;
  QShortcut* esc_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
  std::unique_ptr<previewStore> store_;
  std::unique_ptr<previewRunner> runner_;

  bool open_ = false;
  std::string source_;
  imaging::FileInfo sourceInfo_;
  bool sourceKnown_ = false;
  bool ownsProgress_ = false;
  guiutil::previewCacheKey shownKey_{};
  bool hasShown_ = false;
  guiutil::previewCacheKey shownOutKey_{};
  std::string shownOutPath_;
  pipeline::Settings shownOutSettings_;
  std::vector<pipeline::Operation> shownOutOps_;
  bool hasShownOut_ = false;
  guiutil::sourceStamp shownStamp_{};
  bool hasShownStamp_ = false;
  bool holdSnackbar_ = false;
  imaging::DisplayInfo shownOrigInfo_, shownOptInfo_;
  std::int64_t shownOrigBytes_ = 0;
  bool shownOrigDownscaled_ = false;
  bool saveAfterPreview_ = false;
  guiutil::sourceStamp savedStamp_{};
  bool hasSavedStamp_ = false;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* sourceTimer_ = nullptr;
  std::int64_t burstStart_ = 0;
  std::string watchedFile_, watchedDir_;
  std::function<std::int64_t()> nowMs_;
  bool diffRunning_ = false;
  std::vector<std::jthread> diffJobs_;
  bool controlsHeld_ = false;
  QWidget* lockFocus_ = nullptr;
  bool lockFocusMoved_ = false;
  QMetaObject::Connection focusWatch_;
  std::atomic<int> lastStagePct_{-1};
  std::atomic<int> progressPhase_{0};
  std::atomic<bool> sizeProgress_{false};
};

}  // namespace vesk::gui
