/*
 * Paints file-list cells through the style and adds an information icon to status cells whose tool
 * tip is not blank, pressing it showing that tip. paint and eventFilter both go through hasInfo
 * and iconRect, so the icon that is drawn and the area that answers the pointer come from the same
 * box. Icon pixmaps are rendered once per colour and pixel ratio and kept in icons_. The
 * constructor installs the delegate and its viewport filter together, and turns on mouse tracking
 * so move events arrive with no button held.
 */
#include "gui/filelist/file_cell_delegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QToolTip>

#include "gui/chrome/icons.h"
#include "guiutil/file_row_order.h"

namespace vesk::gui {

namespace {

constexpr int kIconSize = 14;
constexpr int kIconRightInset = 18;  // the icon's left edge, from the cell's right edge
constexpr int kIconReserve = 20;     // what the text gives up when the icon shows
constexpr int kTextInset = 14;       // Name and Path text, from the cell's left edge

}  // namespace

FileCellDelegate::FileCellDelegate(QTableWidget* table) : QStyledItemDelegate(table), table_(table) {
  table->setItemDelegate(this);
  table->viewport()->setMouseTracking(true);
  table->viewport()->installEventFilter(this);
}

// The icon sits at a fixed inset from the right edge and is centred vertically, one pixel low.
// Example: a cell at x=100, width 120 has right()=219, so the icon covers x 202..215 and leaves 4
// pixels before the cell's end. Cells narrower than kIconReserve give an empty rect, which both
// callers treat as no icon.
QRect FileCellDelegate::iconRect(const QRect& cell) {
  if (cell.width() < kIconReserve) return {};
  return {cell.right() + 1 - kIconRightInset, cell.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize};
}

// Only the Status column can qualify. A tool tip of whitespace counts as none.
bool FileCellDelegate::hasInfo(const QModelIndex& index) {
  return index.column() == guiutil::ColStatus && !index.data(Qt::ToolTipRole).toString().trimmed().isEmpty();
}

// The key joins the colour's ARGB hex and the ratio, so each pair renders once. At ratio 2 the
// image is 28x28 pixels, tagged with that ratio so it draws at 14 logical pixels. Ratios below 1
// are raised to 1 and share that entry.
QPixmap FileCellDelegate::icon(const QColor& color, qreal dpr) const {
  dpr = std::max<qreal>(1, dpr);
  const QString key = color.name(QColor::HexArgb) + QLatin1Char('@') + QString::number(dpr);
  if (auto it = icons_.constFind(key); it != icons_.constEnd()) return *it;
  QPixmap pm =
      QPixmap::fromImage(renderIcon(QStringLiteral("info-circle"), QSize(kIconSize, kIconSize) * dpr, color));
  pm.setDevicePixelRatio(dpr);
  icons_.insert(key, pm);
  return pm;
}

void FileCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  // Clearing the focus flag keeps the style from drawing a focus frame.
  opt.state &= ~QStyle::State_HasFocus;
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const int column = index.column();
  if (column == guiutil::ColPath) opt.textElideMode = Qt::ElideLeft;

  const bool info = hasInfo(index);
  const QRect iconBox = info ? iconRect(opt.rect) : QRect();
  // Name and Path need the text inset, and an icon needs room, so these cells are drawn in two
  // passes. Any other cell takes the style's single pass.
  if (column == guiutil::ColName || column == guiutil::ColPath || !iconBox.isEmpty()) {
    // The background over the whole cell, then the text in its narrower box.
    QStyleOptionViewItem background(opt);
    background.text.clear();
    background.icon = {};
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    QStyleOptionViewItem text(opt);
    text.backgroundBrush = Qt::NoBrush;
    // The text pass drops the selected state so the highlight is not painted again over the
    // narrower box. The highlighted text colour is carried across through the Text role instead.
    text.state &= ~QStyle::State_Selected;
    text.palette.setColor(QPalette::Text, opt.state & QStyle::State_Selected
                                              ? opt.palette.color(QPalette::HighlightedText)
                                              : opt.palette.color(QPalette::Text));
    if (column == guiutil::ColName || column == guiutil::ColPath) {
      // The style already indents text by its focus margin plus one, so only the rest of
      // kTextInset is added. The max keeps a style with a wider margin from moving text left.
      const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
      text.rect.setLeft(text.rect.left() + std::max(0, kTextInset - margin));
    }
    if (!iconBox.isEmpty()) text.rect.setRight(text.rect.right() - kIconReserve);
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
  } else {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  }

  if (!iconBox.isEmpty()) {
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The ratio of the device painted on: the window's screen, not the primary one.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(iconBox.topLeft(), icon(color, dpr));
  }
}

// Returning false lets the table handle every press and move itself. The one exception is a left
// press on the icon, which is consumed so the row's selection stays as it was.
bool FileCellDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched != table_->viewport()) return QStyledItemDelegate::eventFilter(watched, event);
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mouse->position().toPoint();
  const QModelIndex index = table_->indexAt(pos);
  // A left press on empty space below the rows clears the selection and is still passed on.
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && !index.isValid()) {
    table_->clearSelection();
    return false;
  }
  // Over empty space the index is invalid, so hasInfo is false, overIcon is false and a move
  // resets the cursor. With the example cell above, the area is x 202..215, exactly the icon's
  // columns.
  const QRect cell = table_->visualRect(index);
  const QRect box = hasInfo(index) ? iconRect(cell) : QRect();
  // The area that answers: the icon's rows, from its left edge to 4 pixels
  // before the cell's end.
  const bool overIcon = !box.isEmpty() && pos.x() >= cell.right() + 1 - kIconRightInset &&
                        pos.x() < cell.right() + 1 - 4 && pos.y() >= box.top() && pos.y() <= box.bottom();
  if (type == QEvent::MouseMove) {
    if (overIcon)
      table_->viewport()->setCursor(Qt::PointingHandCursor);
    else
      table_->viewport()->unsetCursor();
    return false;
  }
  // The full tool tip opens at the pointer at once, without waiting for the hover delay.
  if (overIcon && mouse->button() == Qt::LeftButton) {
    QToolTip::showText(mouse->globalPosition().toPoint(), index.data(Qt::ToolTipRole).toString(),
                       table_->viewport());
    return true;
  }
  return false;
}

}  // namespace vesk::gui
