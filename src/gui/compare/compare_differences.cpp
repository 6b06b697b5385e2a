// The differences view's map: made on a thread of its own from the shown
// output and the source, installed only while that pair is still on screen.
#include <QImage>
#include <QKeySequence>
#include <QShortcut>
#include <QToolButton>
#include <mutex>

#include "gui/compare/anim_side.h"
#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_info_bar.h"
#include "gui/compare/compare_pane.h"
#include "gui/compare/difference_view.h"
#include "pipeline/visual_similarity.h"

namespace vesk::gui {

void ComparePane::setDifferencesShown(bool on) {
  canvas_->setShowDifferences(on);
  if (on) requestDifferences();
}

void ComparePane::requestDifferences() {
  if (!open_ || !hasShown_ || !hasShownOut_ || diffRunning_ || canvas_->hasDifferences()) return;
  const AnimSide* orig = canvas_->original();
  // While the display leaves the crop out, the shown output is not the pair
  // on screen.
  if (!orig || orig->frames.empty() || orig->frames.size() > 1 ||
      !guiutil::sameOriginalGeometry(shownKey_, shownOutKey_))
    return;
  diffRunning_ = true;
  const QImage base = orig->frames[0].levels.front();
  const std::uint64_t gen = runner_->generation();
  // The previous one has delivered its map (one runs at a time): joined at once.
  diffJobs_.clear();
  diffJobs_.emplace_back([bridge = bridge_, gen, key = shownKey_, base, source = source_, out = shownOutPath_,
                          ops = shownOutOps_, format = shownOptInfo_.FormatName,
                          settings = shownOutSettings_] {
    auto map = pipeline::computeDifferenceMap(source, out, ops, format, settings);
    const QImage picture =
        map ? differenceImage(base, map->values, int(map->width), int(map->height)) : QImage();
    std::lock_guard lock(bridge->mu);
    if (ComparePane* pane = bridge->pane)
      QMetaObject::invokeMethod(
          pane, [pane, gen, key, picture] { pane->installDifferences(gen, key, picture); },
          Qt::QueuedConnection);
  });
}

void ComparePane::installDifferences(std::uint64_t gen, const guiutil::previewCacheKey& key,
                                     const QImage& map) {
  diffRunning_ = false;
  if (!open_ || !runner_->isCurrent(gen) || !hasShown_ || !(shownKey_ == key)) {
    // Another pair came meanwhile: make its map if the view is still on.
    if (open_ && canvas_->showingDifferences()) requestDifferences();
    return;
  }
  if (map.isNull()) return;
  canvas_->setDifferences(newAnimSide({map}, {}, 0));
  Q_EMIT differencesShown();
}

}  // namespace vesk::gui
