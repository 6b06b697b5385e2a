// How files enter the list: the add dialogs, folders, drops and the command
// line; all end in addPaths, which takes regular image files once each.
#include <sys/stat.h>

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <set>
#include <utility>

#include "gui/filelist/file_list_filter.h"
#include "gui/filelist/file_table.h"
#include "gui/mainwindow/app_window.h"
#include "gui/prefs/prefs_file.h"
#include "guiutil/dropped_paths.h"
#include "guiutil/open_dialog_filter.h"
#include "i18n/i18n.h"
#include "imaging/catalog.h"
#include "pipeline/source_files.h"

namespace vesk::gui {

namespace {

// Builds the open-dialog filter from each load format's name and suffixes, passing a lambda that
// localizes the format names.
QString addImagesDialogFilter() {
  std::vector<guiutil::FormatSuffixes> formats;
  for (const imaging::LoadFormat& f : imaging::SupportedLoadFormats())
    formats.push_back({f.Name, f.Suffixes});
  return QString::fromStdString(
      guiutil::openDialogFilter(formats, [](std::string_view id) { return i18n::localize(id); }));
}

// A regular file's size; nothing for anything else (a folder, a FIFO that
// would block its reader, a device, a missing path).
std::optional<std::int64_t> regularFileSize(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts with its target's size and a
  // dangling link yields nothing.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::int64_t(st.st_size);
}

}  // namespace

// A cancelled dialog returns no files and changes nothing; otherwise the first file's folder
// becomes the next start folder.
void AppWindow::addImages() {
  if (held()) return;
  const std::string start = folderDialogStart(loadPrefs().LastAddFolder);
  const std::vector<std::string> files = dialogs_.openImages(i18n::qlocalize("Dialog.AddImagesTitle"),
                                                             displayPath(start), addImagesDialogFilter());
  if (files.empty()) return;
  saveLastAddFolder(std::filesystem::path(files.front()).parent_path().string());
  addPaths(files);
}

// Sends the folder as the only source with no files, so addSources always hands it to a worker;
// recursive decides whether subfolders are listed.
void AppWindow::addFolder(bool recursive) {
  if (held()) return;
  const std::string start = folderDialogStart(loadPrefs().LastAddFolder);
  const std::string folder =
      dialogs_.chooseFolder(i18n::qlocalize("Dialog.AddFolderTitle"), displayPath(start));
  if (folder.empty()) return;
  saveLastAddFolder(folder);
  addSources({{}, {folder}, recursive});
}

void AppWindow::addDroppedPaths(const std::vector<std::string>& paths) {
  if (held()) return;
  // planDroppedPaths may ask about subfolders through askIncludeSubfolders, which is why
  // eventFilter calls this from the event loop instead of from inside the drop.
  addSources(guiutil::planDroppedPaths(paths, dialogs_.askIncludeSubfolders));
}

// Runs on the GUI thread or a worker. Each path is canonicalized, then kept only if the loader
// accepts its suffix and it is a regular file; the cheap suffix test comes first, so non-image
// names need no stat. A stop request ends the loop and returns what was found so far; the default
// token passed for inline use never stops. Duplicates are kept here; insertPendingRows drops them.
std::vector<AppWindow::ListedFile> AppWindow::examinePaths(const std::vector<std::string>& paths,
                                                           std::stop_token stop) {
  std::vector<ListedFile> out;
  out.reserve(paths.size());
  for (const std::string& given : paths) {
    if (stop.stop_requested()) break;
    std::string path = guiutil::canonicalPath(given);
    if (!imaging::CanLoadBySuffix(path)) continue;
    if (const auto size = regularFileSize(path)) out.push_back({std::move(path), *size});
  }
  return out;
}

void AppWindow::addPaths(const std::vector<std::string>& paths) { addSources({paths, {}, false}); }

void AppWindow::addSources(guiutil::AddSources sources) {
  if (held()) return;
  // Only a plain file list of at most kExamineOnGuiThread paths is examined inline.
  if (sources.folders.empty() && sources.files.size() <= kExamineOnGuiThread) {
    queueRows(examinePaths(sources.files, {}));
    return;
  }
  // Folders and many files: listing and stat calls run on a worker, and the
  // rows arrive in batches, so the window keeps answering while a large
  // folder comes in.
  ++addsInFlight_;
  // forgetPendingAdds bumps addGeneration_, so a result from before a clear fails the check below
  // and is dropped.
  const std::uint64_t generation = addGeneration_;
  // The id keys the thread in examiners_, letting the posted callback erase its own entry.
  const std::uint64_t id = ++examinerIds_;
  examiners_.emplace(id,
                     std::jthread([this, sources = std::move(sources), generation, id](std::stop_token stop) {
                       auto found = examinePaths(guiutil::expandSources(sources), stop);
                       // Queued to this object, so the callback runs on the GUI thread, where
                       // every shared member is touched.
                       QMetaObject::invokeMethod(
                           this,
                           [this, generation, id, found = std::move(found)]() mutable {
                             // Decremented even for a stale result, so addingFiles can turn false
                             // after a clear.
                             --addsInFlight_;
                             examiners_.erase(id);  // it has posted its last word: the join is immediate
                             if (generation == addGeneration_) queueRows(std::move(found));
                           },
                           Qt::QueuedConnection);
                     }));
}

// Appends to whatever is still waiting and inserts the first batch at once.
void AppWindow::queueRows(std::vector<ListedFile> rows) {
  for (ListedFile& f : rows) pendingRows_.push_back(std::move(f));
  insertPendingRows();
}

void AppWindow::insertPendingRows() {
  QTableWidget* table = ui_.fileTable;
  // At most kRowsPerTurn rows per call: with 250 rows pending and a batch of 100, turns insert
  // rows 0 to 99, 100 to 199 and 200 to 249, the first two scheduling the next.
  const size_t end = std::min(pendingRows_.size(), pendingNext_ + kRowsPerTurn);
  int added = 0;
  // Painting is held off for the batch, so the table repaints once instead of per row.
  table->setUpdatesEnabled(false);
  for (; pendingNext_ < end; ++pendingNext_) {
    ListedFile& f = pendingRows_[pendingNext_];
    // A path already in listedPaths_, from an earlier add or earlier in this one, is skipped but
    // still consumes its slot.
    if (!listedPaths_.insert(f.path).second) continue;
    appendFileRow(table, f.path, f.size);
    ++added;
  }
  table->setUpdatesEnabled(true);

  // Rows remain: the count is kept for the final report and one zero-delay turn is scheduled.
  // insertScheduled_ stops a queueRows during a waiting turn from stacking a second timer, and the
  // captured generation makes a turn left over from before forgetPendingAdds do nothing.
  if (pendingNext_ < pendingRows_.size()) {
    addedSinceFinish_ += added;
    if (!insertScheduled_) {
      insertScheduled_ = true;
      QTimer::singleShot(0, this, [this, generation = addGeneration_] {
        insertScheduled_ = false;
        if (generation == addGeneration_) insertPendingRows();
      });
    }
    return;
  }
  // Drained: the counts of every turn are summed, and status, filter and sort are refreshed only
  // if some row was actually added.
  pendingRows_.clear();
  pendingNext_ = 0;
  added += std::exchange(addedSinceFinish_, 0);
  if (added > 0) {
    statusKind_ = 1;
    refreshStatusLabel();
    filter_->noteFilesAdded();
    resortFileList();
  }
  // Runs even when nothing was added.
  updateOptimizeEnabled();
}

// True while a worker has not reported back or rows still wait for insertion.
bool AppWindow::addingFiles() const { return addsInFlight_ > 0 || !pendingRows_.empty(); }

// Workers are asked to stop, which examinePaths checks between paths; each still posts its result,
// dropped by the generation check, and its entry is erased then. Rows already in the table and
// listedPaths_ are left as they are.
void AppWindow::forgetPendingAdds() {
  ++addGeneration_;
  for (auto& [id, examiner] : examiners_) examiner.request_stop();
  pendingRows_.clear();
  pendingNext_ = 0;
  addedSinceFinish_ = 0;
  insertScheduled_ = false;
}

// Folders are listed here on the GUI thread; one that is not a directory, or whose listing yields
// no result, is reported missing. Image arguments must exist, not be a directory and have a
// loadable suffix. Everything found goes through one addPaths call, so more than
// kExamineOnGuiThread paths go to a worker.
void AppWindow::applyLaunchArgs(const LaunchPaths& launch) {
  std::vector<std::string> toAdd;
  QStringList missingFolders;
  const auto collect = [&](const std::vector<std::string>& folders, bool recursive) {
    for (const std::string& f : folders) {
      std::error_code ec;
      if (std::filesystem::is_directory(f, ec)) {
        if (auto images = pipeline::collectImagesInDir(f, recursive)) {
          toAdd.insert(toAdd.end(), images->begin(), images->end());
          continue;
        }
      }
      missingFolders << displayPath(f);
    }
  };
  collect(launch.folders, false);
  collect(launch.recursiveFolders, true);

  QStringList missingImages;
  std::vector<std::string> found;
  for (const std::string& arg : launch.images) {
    const std::string path = guiutil::canonicalPath(arg);
    std::error_code ec;
    // A failed exists check short-circuits, so the reused error code is only read once per test.
    const bool ok = std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec) &&
                    imaging::CanLoadBySuffix(path);
    if (ok)
      found.push_back(path);
    else
      missingImages << displayPath(arg);
  }
  toAdd.insert(toAdd.end(), found.begin(), found.end());
  addPaths(toAdd);

  if (!missingFolders.isEmpty())
    dialogs_.warn(
        i18n::qlocalize("Dialog.FolderNotFoundTitle"),
        i18n::qlocalize("Dialog.FolderNotFoundBody", {{"Paths", missingFolders.join(QLatin1Char('\n'))}}));
  if (!missingImages.isEmpty())
    dialogs_.warn(
        i18n::qlocalize("Dialog.ImageNotFoundTitle"),
        i18n::qlocalize("Dialog.ImageNotFoundBody", {{"Paths", missingImages.join(QLatin1Char('\n'))}}));
  // With exactly one image argument found, it is selected and previewed, but only if its row was
  // already inserted when addPaths returned; otherwise selectPath fails and nothing is previewed.
  if (launch.images.size() == 1 && found.size() == 1 && selectPath(found.front())) previewPath(found.front());
}

// Scans rows in order and selects the first whose stored path equals path exactly, so path should
// be canonical like the stored ones.
bool AppWindow::selectPath(const std::string& path) {
  for (int r = 0; r < ui_.fileTable->rowCount(); ++r) {
    if (rowPath(ui_.fileTable, r) == path) {
      ui_.fileTable->selectRow(r);
      return true;
    }
  }
  return false;
}

// The window's filter catches Close; the table and its viewport are both filtered because drops
// land on the viewport.
void AppWindow::installDropHandling() {
  window_->installEventFilter(this);
  ui_.fileTable->installEventFilter(this);
  ui_.fileTable->viewport()->installEventFilter(this);
}

bool AppWindow::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == window_.get() && type == QEvent::Close) {
    // When deferCloseWhileRunning returns true the close is ignored and consumed, so the window
    // stays open.
    if (!deferCloseWhileRunning()) return QObject::eventFilter(watched, event);
    event->ignore();
    return true;
  }
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QObject::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);
  // While held, drags are refused and consumed, so no drop follows.
  if (held()) {
    drop->ignore();
    return true;
  }
  // Only URL drags are taken; anything else passes to the default handling.
  if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return QObject::eventFilter(watched, event);
  if (type == QEvent::Drop) {
    std::vector<std::string> paths;
    for (const QUrl& url : drop->mimeData()->urls()) {
      const QString local = url.toLocalFile();
      // URLs with no local file give an empty string and are skipped; encodeName yields the file
      // system's byte encoding of the path.
      if (!local.isEmpty()) paths.push_back(QFile::encodeName(local).toStdString());
    }
    // The drop completes for its source first; the subfolder question is
    // asked from the event loop, never inside the drop.
    QTimer::singleShot(0, this, [this, paths] { addDroppedPaths(paths); });
  }
  // Accepting DragEnter and DragMove too is what lets the Drop arrive.
  drop->acceptProposedAction();
  return true;
}

}  // namespace vesk::gui
