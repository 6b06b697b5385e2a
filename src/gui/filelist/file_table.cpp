/*
 * Sets up the file list table, adds its rows and reads them back. A row's Name cell holds the
 * display path and the raw path bytes, Size holds the byte count, and Status holds a status id and
 * detail in item roles. setItemStatus keeps the id and detail so retranslateItemStatus can rebuild
 * the text after a language change. The selection helpers give each visible selected row once, and
 * selectedImagePath and the CSV copy are built on them.
 */
#include "gui/filelist/file_table.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>
#include <filesystem>
#include <set>

#include "guiutil/file_list_csv.h"
#include "guiutil/file_row_order.h"
#include "guiutil/file_status.h"
#include "guiutil/format.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// Listed in column order: setHorizontalHeaderLabels assigns labels by position.
constexpr const char* kHeaderIds[guiutil::kFileColumns] = {
    "Column.Name", "Column.Path", "Column.Size", "Column.Status", "Column.OutputSize", "Column.Saved"};

// The height is the font's line spacing plus 18, so a 16-pixel line gives 34. When the metrics
// report no spacing, 34 is used.
int rowHeight(const QTableWidget* table) {
  const int line = QFontMetrics(table->font()).lineSpacing();
  return line > 0 ? line + 18 : 34;
}

// The explicit length lets a string_view without a terminating NUL be converted.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

void configureFileTable(QTableWidget* table) {
  table->setColumnCount(guiutil::kFileColumns);
  table->setCornerButtonEnabled(false);
  table->setFrameShape(QFrame::NoFrame);
  table->setTextElideMode(Qt::ElideMiddle);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setDragDropMode(QAbstractItemView::DropOnly);
  table->setAcceptDrops(true);
  table->viewport()->setAcceptDrops(true);
  // The list sorts itself (stably, by its own order); Qt's sort would move
  // half-filled rows while they are added.
  table->setSortingEnabled(false);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(rowHeight(table));
  QHeaderView* header = table->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(true);
  setFileTableHeaders(table);
  // Starting widths that fit the window's first size; the user's own come
  // back with the window's placement.
  const int widths[guiutil::kFileColumns] = {220, 180, 80, 100, 90, 60};
  for (int c = 0; c < guiutil::kFileColumns; ++c) header->resizeSection(c, widths[c]);
}

// The section widths are read before relabelling and set again after, so a language change leaves
// the user's widths as they were.
void setFileTableHeaders(QTableWidget* table) {
  QHeaderView* header = table->horizontalHeader();
  std::vector<int> widths;
  for (int c = 0; c < table->columnCount(); ++c) widths.push_back(header->sectionSize(c));
  QStringList labels;
  for (const char* id : kHeaderIds) labels << i18n::qlocalize(id);
  table->setHorizontalHeaderLabels(labels);
  const QString tip = i18n::qlocalize("Column.HeaderTooltip");
  for (int c = 0; c < table->columnCount(); ++c) {
    if (QTableWidgetItem* h = table->horizontalHeaderItem(c)) h->setToolTip(tip);
    header->resizeSection(c, widths[size_t(c)]);
  }
}

QTableWidgetItem* newFileCell(const QString& text, bool alignRight) {
  auto* cell = new QTableWidgetItem(text);
  // Cells can be selected but not edited.
  cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  cell->setTextAlignment(alignRight ? (Qt::AlignRight | Qt::AlignVCenter)
                                    : (Qt::AlignLeft | Qt::AlignVCenter));
  return cell;
}

QString displayPath(const std::string& path) {
  return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

// Appends at the end and returns that row's index. For "/a/b/c.png" the name is "c.png" and the
// folder "/a/b". The exact bytes also go into kRolePathBytes, so rowPath returns the path as it
// was given. Output size and Saved start empty, and the status starts as queued.
int appendFileRow(QTableWidget* table, const std::string& path, std::int64_t size) {
  const std::filesystem::path p(path);
  const QString shown = displayPath(path);
  const QString folder = displayPath(p.parent_path().string());
  const int row = table->rowCount();
  table->insertRow(row);

  QTableWidgetItem* name = newFileCell(displayPath(p.filename().string()));
  name->setData(kRolePath, shown);
  name->setData(kRolePathBytes, QByteArray::fromStdString(path));
  name->setToolTip(shown);
  table->setItem(row, guiutil::ColName, name);

  QTableWidgetItem* dir = newFileCell(folder);
  dir->setToolTip(folder);
  table->setItem(row, guiutil::ColPath, dir);

  QTableWidgetItem* bytes = newFileCell(q(guiutil::FormatBytes(size)), true);
  bytes->setData(kRoleBytes, qint64(size));
  table->setItem(row, guiutil::ColSize, bytes);

  QTableWidgetItem* status = newFileCell({});
  setItemStatus(status, "Status.Queued");
  table->setItem(row, guiutil::ColStatus, status);
  table->setItem(row, guiutil::ColOutputSize, newFileCell({}, true));
  table->setItem(row, guiutil::ColSaved, newFileCell({}, true));
  table->setRowHeight(row, rowHeight(table));
  return row;
}

// The detail fills both the Err and Score arguments, and the message for the id uses whichever it
// names. A tip equal to the label is cleared, so the delegate shows no icon for that cell. Without
// a detail, a skipped file gets its own tip message.
void setItemStatus(QTableWidgetItem* cell, std::string_view id, const QString& detail) {
  cell->setData(kRoleStatusId, q(id));
  const QString label = i18n::qlocalize(guiutil::statusCellTextId(id));
  cell->setText(label);
  QString tip;
  if (!detail.isEmpty()) {
    cell->setData(kRoleStatusDetail, detail);
    // An error's text, or the score of an unreached target.
    tip = i18n::qlocalize(id, {{"Err", detail}, {"Score", detail}});
  } else {
    cell->setData(kRoleStatusDetail, QString());
    tip = i18n::qlocalize(id == "Status.Skipped" ? std::string_view("Status.SkippedTip") : id);
  }
  cell->setToolTip(tip == label ? QString() : tip);
}

// Cells that never had a status id are left alone.
void retranslateItemStatus(QTableWidgetItem* cell) {
  const std::string id = cell->data(kRoleStatusId).toString().toStdString();
  if (!id.empty()) setItemStatus(cell, id, cell->data(kRoleStatusDetail).toString());
}

std::string rowPath(const QTableWidget* table, int row) {
  const QTableWidgetItem* name = table->item(row, guiutil::ColName);
  return name ? name->data(kRolePathBytes).toByteArray().toStdString() : std::string();
}

// selectedIndexes has one entry per cell, so the set keeps one entry per row. Rows are in the
// order the selection model lists them, not sorted, and hidden rows are left out.
std::vector<int> selectedRowIndexes(const QTableWidget* table) {
  std::vector<int> rows;
  std::set<int> seen;
  for (const QModelIndex& i : table->selectionModel()->selectedIndexes()) {
    const int r = i.row();
    if (r < 0 || table->isRowHidden(r) || !seen.insert(r).second) continue;
    rows.push_back(r);
  }
  return rows;
}

// The topmost visible selected row's path, or an empty string with no selection.
std::string selectedImagePath(const QTableWidget* table) {
  const std::vector<int> rows = selectedRowIndexes(table);
  if (rows.empty()) return {};
  return rowPath(table, *std::min_element(rows.begin(), rows.end()));
}

// Selected rows are written top to bottom with every column. The Status field combines its text,
// detail and tool tip through statusFieldText. With nothing selected the result is empty.
QString fileListCopyCSV(const QTableWidget* table) {
  std::vector<int> rows = selectedRowIndexes(table);
  if (rows.empty() || table->columnCount() == 0) return {};
  std::sort(rows.begin(), rows.end());
  std::vector<std::vector<std::string>> records;
  for (int r : rows) {
    std::vector<std::string> fields;
    for (int c = 0; c < table->columnCount(); ++c) {
      const QTableWidgetItem* cell = table->item(r, c);
      const std::string text = cell ? cell->text().toStdString() : std::string();
      if (c == guiutil::ColStatus && cell)
        fields.push_back(guiutil::statusFieldText(
            text, cell->data(kRoleStatusDetail).toString().toStdString(), cell->toolTip().toStdString()));
      else
        fields.push_back(text);
    }
    records.push_back(std::move(fields));
  }
  return QString::fromStdString(guiutil::fileListCSV(records));
}

}  // namespace vesk::gui
