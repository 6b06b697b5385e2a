/*
 * Sorts the file list by one column, by moving whole rows rather than using Qt's sort. Each row's
 * items are taken out along with its hidden flag, height and selection, and given a key from the
 * sort column. The rows are then stable-sorted with guiutil::fileRowLess and put back, and the
 * selection is restored.
 */
#include "gui/filelist/file_sort.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>
#include <numeric>
#include <vector>

#include "gui/filelist/file_table.h"
#include "guiutil/file_row_order.h"

namespace vesk::gui {

namespace {

struct TakenRow {
  std::vector<QTableWidgetItem*> items;
  guiutil::FileRowKey key;
  bool hidden = false;
  int height = 0;
  bool selected = false;
};

// Size columns compare the byte count stored in kRoleBytes and Saved compares kRoleSaved, not the
// formatted text. A cell without that data leaves the key at its default.
guiutil::FileRowKey keyOf(const QTableWidgetItem* cell, int column) {
  if (column == guiutil::ColSize || column == guiutil::ColOutputSize) {
    guiutil::FileRowKey k;
    if (cell && cell->data(kRoleBytes).isValid()) k.bytes = cell->data(kRoleBytes).toLongLong();
    return k;
  }
  if (column == guiutil::ColSaved) {
    guiutil::FileRowKey k;
    if (cell && cell->data(kRoleSaved).isValid()) k.saved = cell->data(kRoleSaved).toDouble();
    return k;
  }
  return guiutil::textRowKey(cell ? cell->text().toStdString() : std::string());
}

}  // namespace

void sortFileList(QTableWidget* table, int column, bool descending) {
  const int rows = table->rowCount();
  const int columns = table->columnCount();
  if (rows < 2 || column < 0 || column >= columns) return;

  table->setUpdatesEnabled(false);
  const QSignalBlocker blockTable(table);
  const QSignalBlocker blockSelection(table->selectionModel());
  QItemSelectionModel* selection = table->selectionModel();

  // takeItem detaches each item from the table without deleting it, so setItem can place it in its
  // new row. A row counts as selected if any of its cells was.
  std::vector<TakenRow> taken(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    TakenRow& t = taken[size_t(r)];
    t.hidden = table->isRowHidden(r);
    t.height = table->rowHeight(r);
    t.key = keyOf(table->item(r, column), column);
    for (int c = 0; c < columns; ++c) {
      if (selection->isSelected(table->model()->index(r, c))) t.selected = true;
      t.items.push_back(table->takeItem(r, c));
    }
  }
  selection->clearSelection();

  const bool ascending = !descending;
  // A stable sort keeps rows with equal keys in their current order, so sorting by a second column
  // keeps the first order among ties.
  std::stable_sort(taken.begin(), taken.end(), [&](const TakenRow& a, const TakenRow& b) {
    return guiutil::fileRowLess(a.key, b.key, column, ascending);
  });

  for (int r = 0; r < rows; ++r) {
    TakenRow& t = taken[size_t(r)];
    for (int c = 0; c < columns; ++c) table->setItem(r, c, t.items[size_t(c)]);
    table->setRowHidden(r, t.hidden);
    if (t.height > 0) table->setRowHeight(r, t.height);
  }
  // Whole rows are selected again once every item is in place. Hidden rows are left unselected.
  for (int r = 0; r < rows; ++r) {
    if (taken[size_t(r)].selected && !taken[size_t(r)].hidden)
      selection->select(table->model()->index(r, guiutil::ColName),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  table->setUpdatesEnabled(true);
}

}  // namespace vesk::gui
