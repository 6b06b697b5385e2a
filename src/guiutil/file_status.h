#pragma once
// Which catalog text the file list shows for a row's status, and in which
// order the status filter lists the statuses present. Identifiers only: the
// texts come from the catalogs. Pure functions; any thread.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::guiutil {

// The catalog identifier of the status cell's text for a status message
// identifier ("Status.Error" → "Status.ErrorLabel"); an unknown identifier
// stands for itself. The view points into static storage or into statusId.
std::string_view statusCellTextId(std::string_view statusId);

// The same for the status filter's entries ("Status.Done" →
// "Filter.Successful").
std::string_view statusFilterLabelId(std::string_view statusId);

// The name of the icon that marks a status in the status filter
// ("status-done", "status-warning" for every warning), empty for statuses
// shown without one (queued, unknown).
std::string_view statusIconName(std::string_view statusId);

// The identifiers with a positive count: the known statuses in a fixed order
// (done, error, the three warnings, skipped, cancelled, queued), then any
// others in byte order.
// A successful result's warning as the row shows it: the status identifier,
// the detail its text fills in (the score of an unreached target), and which
// of the summary's three kinds it counts as.
struct WarningStatus {
  enum Kind { Kept, Grew, Other };
  std::string_view id;
  std::string detail;
  Kind kind = Other;
};
WarningStatus warningStatus(std::string_view warning);

std::vector<std::pair<std::string, int>> orderedStatusCounts(
    const std::map<std::string, int, std::less<>>& counts);

}  // namespace vesk::guiutil
