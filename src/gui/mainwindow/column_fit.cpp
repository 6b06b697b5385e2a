#include "gui/mainwindow/column_fit.h"

#include <QEvent>
#include <QList>
#include <algorithm>
#include <vector>

namespace vesk::gui {

namespace {

// Re-places the widgets of a grid, in reading order, into as many columns
// as fit the room the scroll area's viewport leaves. It is driven by the
// viewport's resizes and the content's layout requests, and changes the grid
// only when the column count changes, so its own change ends the cycle.
class GridReflow : public QObject {
 public:
  GridReflow(QGridLayout* grid, QList<QWidget*> order, QWidget* body, QScrollArea* scroll)
      : QObject(body), grid_(grid), order_(std::move(order)), body_(body), scroll_(scroll) {
    scroll_->viewport()->installEventFilter(this);
    scroll_->widget()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) reflow();
    return false;
  }

 private:
  int widthFor(int columns) const {
    std::vector<int> widths(size_t(columns), 0);
    for (qsizetype i = 0; i < order_.size(); ++i) {
      int& w = widths[size_t(i % columns)];
      w = std::max(w, order_[i]->minimumSizeHint().width());
    }
    const QMargins m = grid_->contentsMargins();
    int total = m.left() + m.right() + std::max(grid_->horizontalSpacing(), 0) * (columns - 1);
    for (int w : widths) total += w;
    return total;
  }

  void reflow() {
    // What lies between the content's edges and the body's (frames,
    // margins) stays the same whatever the body holds.
    const int around = scroll_->widget()->width() - body_->width();
    const int room = scroll_->viewport()->width() - around;
    const int want = widthFor(2) <= room ? 2 : 1;
    if (want == columns_) return;
    columns_ = want;
    for (QWidget* w : order_) grid_->removeWidget(w);
    for (qsizetype i = 0; i < order_.size(); ++i) grid_->addWidget(order_[i], int(i / want), int(i % want));
  }

  QGridLayout* grid_;
  QList<QWidget*> order_;
  QWidget* body_;
  QScrollArea* scroll_;
  int columns_ = 2;
};

}  // namespace

void fitSettingsColumn(MainWindowUi& ui) {
  for (QComboBox* box : ui.leftPane->findChildren<QComboBox*>()) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
  }
  for (QFormLayout* form : ui.leftPane->findChildren<QFormLayout*>())
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  new GridReflow(ui.metadataForm,
                 {ui.metaRemoveEXIFCheck, ui.metaRemoveXMPCheck, ui.metaRemoveIPTCCheck,
                  ui.metaRemoveICCCheck, ui.metaRemoveOtherCheck},
                 ui.metadataPanelBody, ui.settingsScroll);
}

}  // namespace vesk::gui
