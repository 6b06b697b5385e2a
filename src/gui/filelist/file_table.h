#pragma once
// The file list's cells: six columns, their data roles, status cells by
// catalog identifier, and reading rows back (paths, selection, CSV).
// GUI thread only.
#include <QString>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::gui {

// Item data roles of the file list's cells.
inline constexpr int kRolePath = Qt::UserRole;              // Name: the canonical path as text
inline constexpr int kRoleStatusId = Qt::UserRole + 1;      // Status: message identifier
inline constexpr int kRoleStatusDetail = Qt::UserRole + 2;  // Status: detail text
inline constexpr int kRoleBytes = Qt::UserRole + 4;         // Size, Output size: bytes (qint64)
inline constexpr int kRoleSaved = Qt::UserRole + 5;         // Saved: percentage (double)
// Name: the path's own bytes. A file name need not be UTF-8 on Linux; the
// text role shows it with replacement characters, this one reaches the file.
inline constexpr int kRolePathBytes = Qt::UserRole + 6;

// Columns, headers, selection, scrolling, drops and row height, once.
void configureFileTable(QTableWidget* table);

// The six header texts from the catalog, keeping the column widths.
void setFileTableHeaders(QTableWidget* table);

// A cell that can be selected but not edited or dragged.
QTableWidgetItem* newFileCell(const QString& text, bool alignRight = false);

// Appends a row for a file at `path` (canonical, bytes as on disk) of
// `size` bytes, queued. Returns its index.
int appendFileRow(QTableWidget* table, const std::string& path, std::int64_t size);

// The status cell shows the label of `id`; its tool tip is the catalog text
// of `id` (with Err = detail when a detail is given). A tool tip equal to
// the label is dropped.
void setItemStatus(QTableWidgetItem* cell, std::string_view id, const QString& detail = {});
// setItemStatus again from the stored identifier and detail (a language change).
void retranslateItemStatus(QTableWidgetItem* cell);

// A row's path as bytes ("" when the row has none).
std::string rowPath(const QTableWidget* table, int row);
// A path's display form and back: bytes that are not UTF-8 show as U+FFFD.
QString displayPath(const std::string& path);

// The distinct rows of the selected cells, skipping hidden rows, in
// selection order.
std::vector<int> selectedRowIndexes(const QTableWidget* table);
// The path of the lowest selected row, "" when none.
std::string selectedImagePath(const QTableWidget* table);

// The visible selected rows, ascending, as CSV text (no header); "" when
// nothing is selected.
QString fileListCopyCSV(const QTableWidget* table);

}  // namespace vesk::gui
