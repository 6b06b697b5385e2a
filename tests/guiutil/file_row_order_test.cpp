/*
 * Tests the comparator that orders file-table rows by a chosen column and direction, and the
 * header-click logic that turns the current sort state into the next one. Table cases feed pairs
 * of keys built by the small helpers below straight to fileRowLess. sortedNames runs the same
 * comparator through a stable sort, so tied rows and rows without a value can be checked for
 * keeping their input order. The HeaderClicked cases check which clicks produce a new SortState
 * and which produce none.
 */
#include "guiutil/file_row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vesk::guiutil {
namespace {

// Sets only the byte count, so the size columns have something to compare while every other field
// keeps its default.
FileRowKey bytesKey(std::optional<int64_t> b) {
  FileRowKey k;
  k.bytes = b;
  return k;
}
// Sets only the saved share; the ColSize case with two such keys shows they compare as not less,
// since the size columns ignore this field.
FileRowKey savedKey(std::optional<double> s) {
  FileRowKey k;
  k.saved = s;
  return k;
}

// Each case asks whether a sorts before b. Equal keys give false in both directions, so descending
// is not the plain negation of ascending. A key without a value, or with a NaN share, comes after
// one with a value whichever way the column is sorted.
TEST(FileRowLess, Table) {
  const std::optional<int64_t> none;
  const std::optional<double> noShare;
  struct Case {
    FileRowKey a, b;
    int column;
    bool ascending;
    bool want;
  } cases[] = {
      {bytesKey(1), bytesKey(2), ColSize, true, true},
      {bytesKey(1), bytesKey(2), ColSize, false, false},
      {bytesKey(2), bytesKey(1), ColSize, false, true},
      {bytesKey(5), bytesKey(5), ColSize, true, false},
      {bytesKey(5), bytesKey(5), ColSize, false, false},
      // A row with a value goes first in both directions.
      {bytesKey(9), bytesKey(none), ColOutputSize, true, true},
      {bytesKey(9), bytesKey(none), ColOutputSize, false, true},
      {bytesKey(none), bytesKey(9), ColOutputSize, true, false},
      {bytesKey(none), bytesKey(9), ColOutputSize, false, false},
      {bytesKey(none), bytesKey(none), ColOutputSize, true, false},
      {bytesKey(-3), bytesKey(0), ColOutputSize, true, true},
      {savedKey(0.1), savedKey(0.5), ColSaved, true, true},
      {savedKey(0.5), savedKey(0.1), ColSaved, false, true},
      {savedKey(-0.2), savedKey(0.1), ColSaved, true, true},
      {savedKey(0.3), savedKey(0.3), ColSaved, true, false},
      {savedKey(0.3), savedKey(noShare), ColSaved, false, true},
      {savedKey(noShare), savedKey(0.3), ColSaved, true, false},
      {savedKey(0.3), savedKey(std::nan("")), ColSaved, true, true},  // NaN sorts as no value
      {savedKey(std::nan("")), savedKey(0.3), ColSaved, false, false},
      // The size columns read bytes only, the saved column saved only.
      {savedKey(1), savedKey(2), ColSize, true, false},
      {bytesKey(1), bytesKey(2), ColSaved, true, false},
      {textRowKey("file2"), textRowKey("file10"), ColName, true, true},
      {textRowKey("file2"), textRowKey("file10"), ColName, false, false},
      {textRowKey("file10"), textRowKey("file2"), ColName, false, true},
      {textRowKey("same"), textRowKey("same"), ColName, true, false},
      {textRowKey("same"), textRowKey("same"), ColName, false, false},
      {textRowKey("eclair"), textRowKey("\u00C9clair"), ColPath, true, true},
      {textRowKey("eclair"), textRowKey("\u00C9clair"), ColPath, false, false},
      {textRowKey("Done"), textRowKey("error"), ColStatus, true, true},
  };
  // The case index in the failure message is the case's address minus the start of the array.
  for (const Case& c : cases)
    EXPECT_EQ(fileRowLess(c.a, c.b, c.column, c.ascending), c.want)
        << "column " << c.column << (c.ascending ? " asc " : " desc ") << &c - cases;
}

// Pairs a display name with its key, so a sorted order can be read back as names.
struct Row {
  std::string name;
  FileRowKey key;
};

// Takes the rows by value and sorts that copy with std::stable_sort, which keeps rows the
// comparator treats as equal in their input order.
std::vector<std::string> sortedNames(std::vector<Row> rows, int column, bool ascending) {
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const Row& a, const Row& b) { return fileRowLess(a.key, b.key, column, ascending); });
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.name);
  return out;
}

// The three queued rows have no byte count and are interleaved with sized rows; in both directions
// they land at the end, in their original order.
TEST(FileRowLess, OutputSizeSortedPutsRowsWithoutAValueAfterRowsWithOne) {
  const std::vector<Row> rows = {{"queued1", bytesKey({})}, {"big", bytesKey(900)}, {"small", bytesKey(10)},
                                 {"queued2", bytesKey({})}, {"mid", bytesKey(400)}, {"small2", bytesKey(10)},
                                 {"queued3", bytesKey({})}, {"mid2", bytesKey(400)}};
  // Equal values and rows without one keep their order: the sort is stable.
  EXPECT_EQ(
      sortedNames(rows, ColOutputSize, true),
      (std::vector<std::string>{"small", "small2", "mid", "mid2", "big", "queued1", "queued2", "queued3"}));
  // Descending reverses only the rows with bytes (900, 400, 400, 10, 10), yet mid stays before
  // mid2 and small before small2, because the comparator returns false for equal keys either way.
  EXPECT_EQ(
      sortedNames(rows, ColOutputSize, false),
      (std::vector<std::string>{"big", "mid", "mid2", "small", "small2", "queued1", "queued2", "queued3"}));
}

TEST(FileRowLess, StableSortByTextKeepsTiesInOrder) {
  // Two rows with the same path text tie; the natural order decides the rest.
  const std::vector<Row> rows = {{"r1", textRowKey("/p/b")},
                                 {"r2", textRowKey("/p/a10")},
                                 {"r3", textRowKey("/p/b")},
                                 {"r4", textRowKey("/p/a9")},
                                 {"r5", textRowKey("/p/A9")}};
  // Ascending puts /p/A9 before /p/a9 (a byte tie-break once the names fold alike), both before
  // /p/a10 by number, and the tied r1 and r3 last in input order.
  EXPECT_EQ(sortedNames(rows, ColPath, true), (std::vector<std::string>{"r5", "r4", "r2", "r1", "r3"}));
  // Descending reverses the distinct paths, but r1 still precedes r3 because they tie.
  EXPECT_EQ(sortedNames(rows, ColPath, false), (std::vector<std::string>{"r1", "r3", "r2", "r4", "r5"}));
}

TEST(HeaderClicked, Table) {
  // The second SortState field is the descending flag, so nameAsc is ColName with descending
  // false; unsorted is value-initialized.
  const SortState unsorted{}, nameAsc{ColName, false}, nameDesc{ColName, true};
  // Clicking the sorted column flips its direction, and another column starts ascending. There is
  // no result while a batch runs, or for a column of -1 or kFileColumns.
  struct Case {
    SortState current;
    int clicked;
    bool running;
    std::optional<SortState> want;
  } cases[] = {
      {unsorted, ColName, false, nameAsc},
      {nameAsc, ColName, false, nameDesc},
      {nameDesc, ColName, false, nameAsc},
      {nameDesc, ColSaved, false, SortState{ColSaved, false}},  // another column starts ascending
      {nameAsc, ColSize, false, SortState{ColSize, false}},
      {nameAsc, ColName, true, std::nullopt},  // not while a batch runs
      {unsorted, ColSize, true, std::nullopt},
      {nameAsc, -1, false, std::nullopt},
      {nameAsc, kFileColumns, false, std::nullopt},
  };
  // kFileColumns is passed as the column count that bounds which clicks are accepted.
  for (const Case& c : cases)
    EXPECT_EQ(headerClicked(c.current, c.clicked, kFileColumns, c.running), c.want) << &c - cases;
}

// Starts from a default SortState and feeds each result back in, so the same column cycles
// ascending, descending, ascending.
TEST(HeaderClicked, ThreeClicksGoAscendingDescendingAscending) {
  SortState s;
  std::vector<bool> descending;
  for (int i = 0; i < 3; ++i) {
    auto next = headerClicked(s, ColStatus, kFileColumns, false);
    // ASSERT ends the test before an empty optional would be dereferenced.
    ASSERT_TRUE(next);
    EXPECT_EQ(next->column, ColStatus);
    descending.push_back(next->descending);
    s = *next;
  }
  EXPECT_EQ(descending, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace vesk::guiutil
