#pragma once
// How the file list sorts its rows and answers clicks on its header. Pure
// functions; any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace vesk::guiutil {

// The file list's six columns.
enum FileColumn : int {
  ColName = 0,
  ColPath = 1,
  ColSize = 2,
  ColStatus = 3,
  ColOutputSize = 4,
  ColSaved = 5,
  kFileColumns = 6
};

// One row's key for sorting by one column; built once per row per sort.
struct FileRowKey {
  std::string text;              // Name, Path or Status cell text (UTF-8)
  std::u32string folded;         // foldName(text)
  std::optional<int64_t> bytes;  // Size / Output size columns
  std::optional<double> saved;   // Saved column
};

// A key for the text columns: text and its foldName.
FileRowKey textRowKey(std::string text);

// Whether row a goes before row b when the list is sorted by column. The
// numeric columns (sizes, saved share) put rows without a value last in both
// directions; the text columns use naturalLessFolded.
bool fileRowLess(const FileRowKey& a, const FileRowKey& b, int column, bool ascending);

// The list's sort: column -1 while unsorted.
struct SortState {
  int column = -1;
  bool descending = false;
  bool operator==(const SortState&) const = default;
};

// A click on header section `clicked`: nothing while a batch runs or when out of range [0, columnCount);
// a different column, or a second click on a descending column, sorts it ascending; a second click on an
// ascending column sorts it descending.
std::optional<SortState> headerClicked(SortState current, int clicked, int columnCount, bool running);

}  // namespace vesk::guiutil
