// Keeps the compare view honest when the source changes on disk: a watch on
// the file and its folder (a file replaced by rename drops out of a file
// watch), events debounced, and a reload with a notice unless the change was
// the user's own save over the source.
#include <QFileSystemWatcher>
#include <QTimer>
#include <chrono>

#include "gui/compare/compare_pane.h"
#include "guiutil/compare_save.h"

namespace vesk::gui {

void ComparePane::watchSource(const std::string& path) {
  unwatchSource();
  if (!watcher_ || path.empty()) return;
  watchedFile_ = path;
  // A failed add (the system's watch limit) only means no automatic reload.
  watcher_->addPath(QString::fromStdString(path));
  const size_t sep = path.find_last_of('/');
  const std::string dir = sep == std::string::npos ? std::string() : path.substr(0, sep == 0 ? 1 : sep);
  if (!dir.empty() && dir != ".") {
    watchedDir_ = dir;
    watcher_->addPath(QString::fromStdString(dir));
  }
}

void ComparePane::unwatchSource() {
  if (sourceTimer_) sourceTimer_->stop();
  if (!watcher_) return;
  for (const std::string& p : {watchedFile_, watchedDir_})
    if (!p.empty()) watcher_->removePath(QString::fromStdString(p));
  watchedFile_.clear();
  watchedDir_.clear();
}

void ComparePane::scheduleSourceCheck() {
  if (!open_) return;
  const std::int64_t now = nowMs_();
  if (!sourceTimer_->isActive()) burstStart_ = now;
  sourceTimer_->start(guiutil::sourceCheckDelayMs(now - burstStart_));
}

void ComparePane::checkSourceChanged() {
  if (!open_ || source_.empty() || !hasShownStamp_) return;
  if (watcher_ && !watcher_->files().contains(QString::fromStdString(source_)))
    watcher_->addPath(QString::fromStdString(source_));
  auto st = guiutil::sourceStampOf(source_);
  if (!st || *st == shownStamp_) return;
  if (!(hasSavedStamp_ && *st == savedStamp_)) holdSnackbar_ = true;
  if (runner_->isReading(*st)) return;
  startProgress(true);
  startPreview(true);
}

void ComparePane::noteSavedOverSource() {
  auto st = guiutil::sourceStampOf(source_);
  hasSavedStamp_ = bool(st);
  if (st) savedStamp_ = *st;
}

}  // namespace vesk::gui
