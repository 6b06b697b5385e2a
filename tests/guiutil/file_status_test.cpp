/*
 * Tests three mappings: status identifiers to cell text, filter label and icon name; engine
 * warning strings to a status identifier, detail and summary kind; and per-status counts to an
 * ordered summary list. An identifier without an entry maps to itself with no icon. Warning text
 * is matched against the pipeline's warning constants, with a fallback for anything else. Counts
 * list the known statuses in a fixed order, then the rest by byte order, leaving out zero and
 * negative counts.
 */
#include "guiutil/file_status.h"

#include <gtest/gtest.h>

#include <string>

#include "pipeline/item.h"

namespace vesk::guiutil {
namespace {

// Among these cases, Done is the only status whose filter label differs from its cell text.
// Several warnings share Status.UnchangedLabel or Status.WarningLabel, and Queued has no icon.
TEST(StatusIds, CellAndFilterLabelsAndIcons) {
  struct Case {
    const char* status;
    const char* cell;
    const char* filter;
    const char* icon;
  } cases[] = {
      {"Status.Queued", "Status.Queued", "Status.Queued", ""},
      {"Status.Done", "Status.Done", "Filter.Successful", "status-done"},
      {"Status.Error", "Status.ErrorLabel", "Status.ErrorLabel", "status-error"},
      {"Status.WarningNotOptimized", "Status.UnchangedLabel", "Status.UnchangedLabel", "status-warning"},
      {"Status.WarningGrew", "Status.IncreasedLabel", "Status.IncreasedLabel", "status-warning"},
      {"Status.WarningNoAnimation", "Status.WarningLabel", "Status.WarningLabel", "status-warning"},
      {"Status.WarningKeptWithProfile", "Status.UnchangedLabel", "Status.UnchangedLabel", "status-warning"},
      {"Status.WarningDamaged", "Status.WarningLabel", "Status.WarningLabel", "status-warning"},
      {"Status.WarningTargetNotReached", "Status.WarningLabel", "Status.WarningLabel", "status-warning"},
      {"Status.Skipped", "Status.Skipped", "Status.Skipped", "status-skipped"},
      {"Status.Cancelled", "Status.Cancelled", "Status.Cancelled", "status-cancelled"},
      {"Status.Converting", "Status.Converting", "Status.Converting", ""},  // unknown: itself
      {"", "", "", ""},
      {"status.done", "status.done", "status.done", ""},  // identifiers are case-sensitive
  };
  // All three lookups are checked against the same status string.
  for (const Case& c : cases) {
    EXPECT_EQ(statusCellTextId(c.status), c.cell) << c.status;
    EXPECT_EQ(statusFilterLabelId(c.status), c.filter) << c.status;
    EXPECT_EQ(statusIconName(c.status), c.icon) << c.status;
  }
  // The result outlives a temporary argument when the identifier is known.
  std::string_view cell = statusCellTextId(std::string("Status.Error"));
  // cell is read after the temporary string is destroyed, which checks that a known identifier
  // yields a view into storage other than the argument.
  EXPECT_EQ(cell, "Status.ErrorLabel");
}

// Every warning the engine writes has its own row text; the summary counts it
// as kept, grown or other.
TEST(WarningStatus, EachEngineWarningByItsText) {
  using K = WarningStatus::Kind;
  // The warning is held as std::string, so pipeline constants and text generated by
  // targetNotReachedWarning fit in one table.
  struct Case {
    std::string warning;
    const char* id;
    const char* detail;
    K kind;
  } cases[] = {
      {std::string(pipeline::kWarnNotOptimized), "Status.WarningNotOptimized", "", K::Kept},
      {std::string(pipeline::kWarnKeptWithProfile), "Status.WarningKeptWithProfile", "", K::Kept},
      {std::string(pipeline::kWarnGrew), "Status.WarningGrew", "", K::Grew},
      {std::string(pipeline::kWarnNoAnimation), "Status.WarningNoAnimation", "", K::Other},
      {std::string(pipeline::kWarnAnimationUnread), "Status.WarningAnimationUnread", "", K::Other},
      {std::string(pipeline::kWarnDamaged), "Status.WarningDamaged", "", K::Other},
      {pipeline::targetNotReachedWarning(66.94), "Status.WarningTargetNotReached", "66.9", K::Other},
      {"warning: target quality not reached (score 66.9", "Status.WarningNoAnimation", "", K::Other},
      {"warning: something new", "Status.WarningNoAnimation", "", K::Other},
  };
  // targetNotReachedWarning(66.94) yields the detail 66.9, with one decimal. Text that only begins
  // like that warning, without its closing part, falls back to Status.WarningNoAnimation with kind
  // Other, as does an unrecognized warning.
  for (const Case& c : cases) {
    const WarningStatus got = warningStatus(c.warning);
    EXPECT_EQ(got.id, c.id) << c.warning;
    EXPECT_EQ(got.detail, c.detail) << c.warning;
    EXPECT_EQ(got.kind, c.kind) << c.warning;
  }
}

TEST(OrderedStatusCounts, KnownInFixedOrderThenOthersByBytes) {
  // std::less<> makes the map's comparator transparent, so lookups can take a string_view without
  // building a std::string.
  const std::map<std::string, int, std::less<>> counts = {
      {"Status.Queued", 4},
      {"Status.Cancelled", 1},
      {"Status.Skipped", 2},
      {"Status.Zeta", 1},
      {"Status.WarningNoAnimation", 3},
      {"Status.WarningGrew", 1},
      {"Status.Alpha", 2},
      {"Status.WarningNotOptimized", 5},
      {"Status.Error", 6},
      {"Status.Done", 7},
      {"Status.Beta", 0},
      {"Status.Gamma", -1},
      {"Status.\xc3\x84", 1},  // byte order puts non-ASCII after ASCII
  };
  // Known statuses come first: Done, Error, the warnings, Skipped, Cancelled, Queued. Alpha, Zeta
  // and then the 0xC3-led name follow by byte value. Beta (0) and Gamma (-1) are absent.
  const std::vector<std::pair<std::string, int>> want = {{"Status.Done", 7},
                                                         {"Status.Error", 6},
                                                         {"Status.WarningNotOptimized", 5},
                                                         {"Status.WarningGrew", 1},
                                                         {"Status.WarningNoAnimation", 3},
                                                         {"Status.Skipped", 2},
                                                         {"Status.Cancelled", 1},
                                                         {"Status.Queued", 4},
                                                         {"Status.Alpha", 2},
                                                         {"Status.Zeta", 1},
                                                         {"Status.\xc3\x84", 1}};
  EXPECT_EQ(orderedStatusCounts(counts), want);

  // Empty input gives an empty list, and a zero count drops even a known status such as Done.
  EXPECT_TRUE(orderedStatusCounts({}).empty());
  EXPECT_EQ(orderedStatusCounts({{"Status.Done", 0}, {"Status.Queued", 2}}),
            (std::vector<std::pair<std::string, int>>{{"Status.Queued", 2}}));
}

}  // namespace
}  // namespace vesk::guiutil
