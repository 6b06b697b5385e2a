#pragma once
// How the file list draws its cells: no focus frame, paths elided on the
// left, names and paths inset from the edge, and an information icon on
// status cells that have more to say, which shows that text when pressed.
// GUI thread only.
#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

class QTableWidget;

namespace vesk::gui {

class FileCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Installs itself on table (which owns it) and watches its viewport for
  // presses and pointer moves.
  explicit FileCellDelegate(QTableWidget* table);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The icon's box in a status cell of rect `cell`; empty when the cell is
  // too narrow to show one.
  static QRect iconRect(const QRect& cell);
  // Whether a status cell shows the icon: its tool tip is not blank.
  static bool hasInfo(const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The information icon in `color` for a device of pixel ratio `dpr`.
  QPixmap icon(const QColor& color, qreal dpr) const;

  QTableWidget* table_;
  mutable QHash<QString, QPixmap> icons_;
};

}  // namespace vesk::gui
