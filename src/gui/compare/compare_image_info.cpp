// Hands the pair on screen to the information dialog: both inspections, the
// job that made the output and what measuring its similarity needs.
#include "gui/compare/compare_pane.h"
#include "gui/compare/image_info_dialog.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "pipeline/item.h"

namespace vesk::gui {

bool ComparePane::prepareImageInfo(bool run) {
  if (source_.empty()) return false;
  imageInfoJob job;
  job.orig = inspectImage(source_);
  if (job.orig.Bytes < 1) job.orig.Bytes = shownOrigBytes_;
  const bool hasOpt = hasShown_ && hasShownOut_;
  if (hasOpt) job.opt = inspectImage(shownOutPath_);
  // The job of the output on screen, else what the panels say now.
  job.settings = hasShownOut_ ? shownOutSettings_ : app_.panels()->currentSettings();
  const std::vector<pipeline::Operation> ops =
      hasShownOut_ ? shownOutOps_ : app_.panels()->currentOperations();
  visualJob& v = job.visual;
  v.store = store_.get();
  v.key = shownOutKey_;
  v.stamp = shownStamp_;
  v.source = source_;
  v.optPath = hasOpt ? shownOutPath_ : std::string();
  v.ops = ops;
  v.settings = job.settings;
  if (hasOpt)
    if (auto entry = store_->lookup(shownStamp_, shownOutKey_))
      v.kept = entry->warning == pipeline::kWarnNotOptimized;
  if (run)
    infoDlg_->showJob(hasOpt, job);
  else
    infoDlg_->prepareJob(hasOpt, job);
  return true;
}

void ComparePane::showImageInfo() { prepareImageInfo(true); }

}  // namespace vesk::gui
