#pragma once
// Sorting the file list by a column: a stable sort of whole rows by the
// list's own order (natural names, sizes with missing values last), keeping
// each row's hidden flag, height and selection. GUI thread only.
#include <QTableWidget>

namespace vesk::gui {

// Sorts the rows by `column`; nothing with fewer than two rows. Signals of
// the table and its selection are blocked while cells move (a selection
// change may start expensive work).
void sortFileList(QTableWidget* table, int column, bool descending);

}  // namespace vesk::gui
