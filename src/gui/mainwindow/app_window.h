#pragma once
// The main window with its behaviour: the file list and every way files
// enter and leave it, the destination row, the tool bar and its menus. The
// batch run, the settings panels, the compare pane and the services attach
// at the seams named below. GUI thread only.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gui/batch/optimize_summary.h"
#include "gui/mainwindow/main_window_ui.h"
#include "guiutil/dropped_paths.h"
#include "pipeline/model.h"

class QMainWindow;
class QMenu;

namespace vesk::gui {

class AppSettingsDialog;
class ClipboardImport;
class ComparePane;
class FileListFilter;
class PanelControls;
class PresetMenu;
class WindowPlacementTracker;
class UpdateChecker;

// Modal questions and dialogs the window asks; tests replace them.
struct WindowDialogs {
  // Files chosen in the add-images dialog (empty: cancelled).
  std::function<std::vector<std::string>(const QString& title, const QString& start, const QString& filter)>
      openImages;
  // A folder chosen in a choose-folder dialog ("": cancelled).
  std::function<std::string(const QString& title, const QString& start)> chooseFolder;
  // Whether dropped folders' subfolders are added too; nothing when the
  // question was closed without an answer.
  std::function<std::optional<bool>(const std::vector<std::string>& folders)> askIncludeSubfolders;
  // A warning box.
  std::function<void(const QString& title, const QString& text)> warn;
  // The settings delete or overwrite originals without a backup: true only
  // when the user confirms.
  std::function<bool()> confirmDestructive;
  // The summary of a finished batch (modal).
  std::function<void(const optimizeSummary&)> summary;
  // A file name to save to ("": cancelled); a name without an extension
  // gets defaultSuffix, an existing file is confirmed first.
  std::function<std::string(const QString& title, const std::string& suggested, const QString& filter,
                            const QString& defaultSuffix)>
      saveFile;
};
// The real dialogs, parented to `parent`.
WindowDialogs standardDialogs(QWidget* parent);

// What start-up hands over from the command line.
struct LaunchPaths {
  std::vector<std::string> folders;
  std::vector<std::string> recursiveFolders;
  std::vector<std::string> images;
};

class AppWindow : public QObject {
  Q_OBJECT
 public:
  AppWindow();
  ~AppWindow() override;

  QMainWindow* window() const { return window_.get(); }
  MainWindowUi& ui() { return ui_; }
  FileListFilter* fileListFilter() const { return filter_; }
  PanelControls* panels() const { return panels_; }
  PresetMenu* presets() const { return presets_; }
  ComparePane* comparePane() const { return compare_.get(); }
  WindowPlacementTracker* placement() const { return placement_; }
  AppSettingsDialog* appSettings() const { return appSettings_; }
  void setDialogs(WindowDialogs d) { dialogs_ = std::move(d); }
  const WindowDialogs& dialogs() const { return dialogs_; }

  // Adding and removing files.
  void addImages();
  void addFolder(bool recursive);
  void addDroppedPaths(const std::vector<std::string>& paths);
  void addPaths(const std::vector<std::string>& paths);
  // Files and folders to add; folders (and long lists) are examined on a
  // worker and their rows arrive in batches (see addingFiles).
  void addSources(guiutil::AddSources sources);
  void removeSelected();
  void clearFiles();
  void applyLaunchArgs(const LaunchPaths& launch);
  // True while added files are still being examined or inserted.
  bool addingFiles() const;
  // Selects the first row whose path is `path`; false when there is none.
  bool selectPath(const std::string& path);

  // The selected rows as CSV on the clipboard.
  void copySelectedFileRows();

  // This run's clipboard-import folder (removed at exit): with "next to the
  // original" a batch of its images would write into it, so it asks for a
  // destination instead.
  void setClipboardImportDir(std::string dir) { clipboardDir_ = std::move(dir); }
  ClipboardImport* clipboardImport() const { return clipboard_.get(); }

  // The destination: "" for "next to the original", else the folder typed.
  std::string destinationFolder() const;
  void useSelectedFileFolder();
  void browseDestination();

  // The batch: Optimize starts it, pressed again it cancels.
  void toggleOptimize();
  bool running() const { return running_; }
  // The counters of the batch running or last run.
  struct BatchCounts {
    int done = 0, ok = 0, failed = 0, skipped = 0, warnings = 0, warnKept = 0, warnGrew = 0, warnOther = 0;
    std::int64_t origBytes = 0, outBytes = 0;
  };
  const BatchCounts& batchCounts() const { return counts_; }

  // Controls are held while a batch runs or the compare pane holds them.
  bool held() const { return running_ || compareHeld_; }
  // The compare pane holds the settings while a preview changes pixels.
  void setCompareHeld(bool on);

  // The bottom bar's progress, shared by the batch and the compare pane:
  // shown while something runs, else the status line takes the room.
  void setProgressVisible(bool visible);
  void resetProgress();
  // A stage's percentage with the stage's catalog text as the bar's format
  // ("%p" is the live percentage); within one stage the bar never goes back.
  void setStageProgress(std::string_view stage, int percent);
  // A busy indicator with the stage's text.
  void setIndeterminateProgress(std::string_view stage);

  // After a language change: every static text, the headers and the status
  // cells again.
  void retranslateUI();
  // After a theme change: what was computed from the palette.
  void restyle();

  // Once after start-up: the automatic update check, when allowed and due.
  void maybeAutoCheckUpdates();
  UpdateChecker* updateChecker() const { return updates_; }

 Q_SIGNALS:
  // A batch result has filled its row; `done` of `total` have ended.
  void resultApplied(int done, int total);

 private:
  // One file that passed the checks: regular, loadable by its suffix.
  struct ListedFile {
    std::string path;
    std::int64_t size = 0;
  };
  // Up to this many paths are examined on the GUI thread; more go to a worker.
  static constexpr size_t kExamineOnGuiThread = 500;
  // Rows inserted per turn of the event loop.
  static constexpr size_t kRowsPerTurn = 1000;
  static std::vector<ListedFile> examinePaths(const std::vector<std::string>& paths, std::stop_token stop);
  void queueRows(std::vector<ListedFile> rows);
  void insertPendingRows();
  // Drops adds not yet inserted (the list was cleared).
  void forgetPendingAdds();

  void wireSignals();
  void setupListToolbar();
  void setupAddMenu();
  void setupHelpMenu();
  void setupShortcuts();
  void setupPreviewButton();
  void restoreDestination();
  void installDropHandling();
  bool eventFilter(QObject* watched, QEvent* event) override;

  void headerClicked(int section);
  void resortFileList();
  void updatePreviewEnabled();
  void updateDestControlsEnabled(bool enabled);
  void updateOptimizeEnabled();
  void refreshStatusLabel();
  void startOptimize();
  void applyResult(const pipeline::Result& r);
  // A close request while a batch runs cancels it and waits: the window
  // closes when the items in progress have finished or rolled back.
  bool deferCloseWhileRunning();
  void finishOptimize(bool cancelled);
  void setControlsEnabled(bool on);
  int findRowByPath(const std::string& path) const;

  // Seams later work fills.
  void previewSelected();                     // the compare pane
  void previewPath(const std::string& path);  // the compare pane
  void openAppSettings();                     // the settings dialog
  void checkForUpdates();                     // the update check
  void showAbout();                           // the About dialog
  void openFeedbackPage();

  std::unique_ptr<QMainWindow> window_;
  MainWindowUi ui_;
  // Before the window goes: its jobs may still be waiting on the widgets.
  std::unique_ptr<ComparePane> compare_;
  WindowDialogs dialogs_;
  QMenu* addMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  FileListFilter* filter_ = nullptr;             // owned by the table
  PanelControls* panels_ = nullptr;              // owned by the window
  PresetMenu* presets_ = nullptr;                // owned by the window
  WindowPlacementTracker* placement_ = nullptr;  // owned by the window
  AppSettingsDialog* appSettings_ = nullptr;     // owned by the window
  UpdateChecker* updates_ = nullptr;             // owned by the window
  bool running_ = false;
  bool compareHeld_ = false;
  std::string stageProgressKey_;
  int statusKind_ = 0;
  int sortCol_ = -1;
  bool sortDescending_ = false;

  // Paths in the list or about to be: the duplicate check.
  std::unordered_set<std::string> listedPaths_;
  std::vector<ListedFile> pendingRows_;
  size_t pendingNext_ = 0;
  int addedSinceFinish_ = 0;
  bool insertScheduled_ = false;
  int addsInFlight_ = 0;
  std::uint64_t addGeneration_ = 0;
  BatchCounts counts_;
  int totalJobs_ = 0;
  std::chrono::steady_clock::time_point batchStarted_{};
  std::map<std::string, std::int64_t> jobOrigSize_;
  // The batch's cancel, shared with the quit registry; its thread.
  std::stop_source batchStop_;
  std::jthread batch_;
  // A close came while the batch ran: it closes the window when it ends.
  bool closeWhenFinished_ = false;
  std::string clipboardDir_;
  // Before the window: its action belongs to the window.
  std::unique_ptr<ClipboardImport> clipboard_;

  // Last: stopped and joined first when the window goes.
  std::uint64_t examinerIds_ = 0;
  std::map<std::uint64_t, std::jthread> examiners_;
};

}  // namespace vesk::gui
