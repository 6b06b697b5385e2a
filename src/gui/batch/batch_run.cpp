// The batch run from the window: every row becomes an Item, the pipeline's
// pool runs them on a thread of the window's, and each result comes back to
// the GUI thread as a queued copy that fills its row and the counters.
#include <sys/stat.h>

#include <QDir>
#include <QMainWindow>
#include <QMetaObject>
#include <filesystem>
#include <utility>

#include "gui/app/shutdown.h"
#include "gui/filelist/file_list_filter.h"
#include "gui/filelist/file_table.h"
#include "gui/mainwindow/app_window.h"
#include "gui/mainwindow/window_icons.h"
#include "gui/panels/panel_controls.h"
#include "guiutil/file_row_order.h"
#include "guiutil/file_status.h"
#include "guiutil/format.h"
#include "i18n/i18n.h"
#include "imaging/image.h"
#include "pipeline/item.h"
#include "pipeline/pool.h"

namespace vesk::gui {
namespace {

// Whether any row's file lies inside `dir` (never when `dir` is empty).
bool anyRowUnder(QTableWidget* table, const std::string& dir) {
  if (dir.empty()) return false;
  const std::string prefix = dir.back() == '/' ? dir : dir + '/';
  for (int r = 0; r < table->rowCount(); ++r)
    if (rowPath(table, r).starts_with(prefix)) return true;
  return false;
}

}  // namespace

void AppWindow::toggleOptimize() {
  if (!running_) {
    startOptimize();
    return;
  }
  batchStop_.request_stop();
}

bool AppWindow::deferCloseWhileRunning() {
  if (!running_) return false;
  closeWhenFinished_ = true;
  batchStop_.request_stop();
  return true;
}

void AppWindow::startOptimize() {
  filter_->resetForBatch();
  pipeline::Settings settings = panels_->currentSettings();
  if (ui_.destOriginalRadio->isChecked()) {
    if (anyRowUnder(ui_.fileTable, clipboardDir_)) {
      dialogs_.warn(i18n::qlocalize("Dialog.DestinationRequiredTitle"),
                    i18n::qlocalize("Dialog.DestinationRequiredBody"));
      return;
    }
  } else {
    const std::string dest = destinationFolder();
    if (dest.empty()) {
      dialogs_.warn(i18n::qlocalize("Dialog.DestinationRequiredTitle"),
                    i18n::qlocalize("Dialog.DestinationRequiredBody"));
      return;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(dest, ec)) {
      dialogs_.warn(i18n::qlocalize("Dialog.InvalidDestinationTitle"),
                    i18n::qlocalize("Dialog.InvalidDestinationBody"));
      return;
    }
    settings.Destination = dest;
  }
  if (settings.Format.empty()) settings.Format = "auto";
  if (settings.FileHandling.NeedsDestructiveConfirm() && !dialogs_.confirmDestructive()) return;

  QTableWidget* table = ui_.fileTable;
  std::vector<pipeline::Item> items;
  jobOrigSize_.clear();
  for (int r = 0; r < table->rowCount(); ++r) {
    const std::string path = rowPath(table, r);
    if (path.empty()) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) jobOrigSize_[path] = std::int64_t(st.st_size);
    setItemStatus(table->item(r, guiutil::ColStatus), "Status.Queued");
    if (QTableWidgetItem* out = table->item(r, guiutil::ColOutputSize)) {
      out->setText({});
      out->setToolTip({});
      out->setData(kRoleBytes, QVariant());
    }
    if (QTableWidgetItem* saved = table->item(r, guiutil::ColSaved)) {
      saved->setText({});
      saved->setData(kRoleSaved, QVariant());
    }
    pipeline::Item item = panels_->currentItem(r, path);
    item.Variants.front().Settings = settings;
    items.push_back(std::move(item));
  }
  if (items.empty()) return;

  running_ = true;
  // The pool is the parallelism; libvips runs one thread per call.
  imaging::SetConcurrency(1);
  batchStarted_ = std::chrono::steady_clock::now();
  totalJobs_ = int(items.size());
  counts_ = {};
  ui_.progressBar->setRange(0, totalJobs_);
  ui_.progressBar->setValue(0);
  ui_.progressBar->setFormat(i18n::qlocalize("Progress.Optimizing", {{"Done", 0}, {"Total", totalJobs_}}));
  setProgressVisible(true);
  ui_.optimizeBtn->setText(i18n::qlocalize("Action.Cancel"));
  setOptimizeButtonIcon(ui_, true);
  setControlsEnabled(false);
  statusKind_ = 2;
  refreshStatusLabel();

  batchStop_ = std::stop_source();
  // A quit (signal or session end) cancels the batch and waits until its
  // items in progress have finished or rolled back.
  WriteGuard::Ticket ticket =
      WriteGuard::process().enter([stop = batchStop_]() mutable { stop.request_stop(); });
  batch_ = std::jthread(
      [this, items = std::move(items), stop = batchStop_.get_token(), ticket = std::move(ticket)]() mutable {
        pipeline::RunProgress(stop, items, 0,
                              [this](const pipeline::Result& r) {
                                QMetaObject::invokeMethod(
                                    this, [this, r] { applyResult(r); }, Qt::QueuedConnection);
                              },
                              {});
        // Posted after every result, so it runs after them.
        const bool cancelled = stop.stop_requested();
        QMetaObject::invokeMethod(
            this, [this, cancelled] { finishOptimize(cancelled); }, Qt::QueuedConnection);
        ticket.leave();  // after the finish was posted: a quit waiting on it runs after it
      });
}

int AppWindow::findRowByPath(const std::string& path) const {
  for (int r = 0; r < ui_.fileTable->rowCount(); ++r)
    if (rowPath(ui_.fileTable, r) == path) return r;
  return -1;
}

void AppWindow::applyResult(const pipeline::Result& r) {
  QTableWidget* table = ui_.fileTable;
  int row = r.Index;
  if (row < 0 || row >= table->rowCount() || rowPath(table, row) != r.Source) row = findRowByPath(r.Source);
  if (row < 0) return;
  const int n = counts_.done++;
  QTableWidgetItem* status = table->item(row, guiutil::ColStatus);
  if (r.Err) {
    ++counts_.failed;
    if (pipeline::isCancelledError(*r.Err))
      setItemStatus(status, "Status.Cancelled");
    else
      setItemStatus(status, "Status.Error", QString::fromStdString(r.Err->text));
  } else if (r.Skipped) {
    ++counts_.skipped;
    setItemStatus(status, "Status.Skipped");
  } else {
    ++counts_.ok;
    if (!r.Warning.empty()) {
      ++counts_.warnings;
      const guiutil::WarningStatus w = guiutil::warningStatus(r.Warning);
      ++(w.kind == guiutil::WarningStatus::Kept   ? counts_.warnKept
         : w.kind == guiutil::WarningStatus::Grew ? counts_.warnGrew
                                                  : counts_.warnOther);
      setItemStatus(status, w.id, QString::fromStdString(w.detail));
    } else {
      setItemStatus(status, "Status.Done");
    }
    if (QTableWidgetItem* out = table->item(row, guiutil::ColOutputSize)) {
      out->setText(QString::fromStdString(guiutil::FormatBytes(r.OutputSize)));
      out->setToolTip(displayPath(r.OutputPath));
      out->setData(kRoleBytes, qint64(r.OutputSize));
    }
    const auto orig = jobOrigSize_.find(r.Source);
    const std::int64_t origBytes = orig == jobOrigSize_.end() ? 0 : orig->second;
    counts_.origBytes += origBytes;
    counts_.outBytes += r.OutputSize;
    if (origBytes > 0) {
      const double saved = double(origBytes - r.OutputSize) * 100.0 / double(origBytes);
      if (QTableWidgetItem* cell = table->item(row, guiutil::ColSaved)) {
        cell->setText(QString::asprintf("%.1f%%", saved));
        cell->setData(kRoleSaved, saved);
      }
    }
  }
  ui_.progressBar->setValue(n + 1);
  ui_.progressBar->setFormat(
      i18n::qlocalize("Progress.Optimizing", {{"Done", n + 1}, {"Total", totalJobs_}}));
  statusKind_ = 2;
  refreshStatusLabel();
  Q_EMIT resultApplied(n + 1, totalJobs_);
}

void AppWindow::finishOptimize(bool cancelled) {
  if (batch_.joinable()) batch_.join();  // it has posted its last word
  running_ = false;
  ui_.optimizeBtn->setText(i18n::qlocalize("Action.Optimize"));
  setOptimizeButtonIcon(ui_, false);
  setControlsEnabled(true);
  updateOptimizeEnabled();
  statusKind_ = cancelled ? 4 : 3;
  refreshStatusLabel();
  resetProgress();
  filter_->finish();
  if (closeWhenFinished_ || WriteGuard::process().quitting()) {
    // Ending: no summary; a deferred close goes on now.
    if (std::exchange(closeWhenFinished_, false)) window_->close();
    return;
  }
  if (!cancelled) {
    const BatchCounts& c = counts_;
    dialogs_.summary({c.ok, c.failed, c.skipped, c.warnings, totalJobs_, c.warnKept, c.warnGrew, c.warnOther,
                      c.origBytes, c.outBytes, std::chrono::steady_clock::now() - batchStarted_});
  }
}

void AppWindow::setControlsEnabled(bool on) {
  for (QAction* a :
       {ui_.actionAdd, ui_.actionAddFolder, ui_.actionAddFolderRecursive, ui_.actionRemove, ui_.actionClear})
    a->setEnabled(on);
  panels_->refresh();
  updatePreviewEnabled();
  filter_->refresh();
}

}  // namespace vesk::gui
