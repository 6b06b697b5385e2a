#include "guiutil/file_status.h"

#include <algorithm>
#include <iterator>

namespace vesk::guiutil {
namespace {

using IdMap = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kDone = "Status.Done", kError = "Status.Error",
                           kNotOptimized = "Status.WarningNotOptimized", kGrew = "Status.WarningGrew",
                           kNoAnimation = "Status.WarningNoAnimation";

// The labels the cell and the filter share.
constexpr std::string_view kErrorLabel = "Status.ErrorLabel", kUnchangedLabel = "Status.UnchangedLabel",
                           kIncreasedLabel = "Status.IncreasedLabel", kWarningLabel = "Status.WarningLabel";

// Identifiers missing here stand for themselves.
constexpr IdMap kCellIds[] = {{kError, kErrorLabel},
                              {kNotOptimized, kUnchangedLabel},
                              {kGrew, kIncreasedLabel},
                              {kNoAnimation, kWarningLabel}};

constexpr IdMap kFilterIds[] = {{kDone, "Filter.Successful"},
                                {kError, kErrorLabel},
                                {kNotOptimized, kUnchangedLabel},
                                {kGrew, kIncreasedLabel},
                                {kNoAnimation, kWarningLabel}};

constexpr std::string_view kStatusOrder[] = {
    kDone, kError, kNotOptimized, kGrew, kNoAnimation, "Status.Skipped", "Status.Cancelled", "Status.Queued"};

template <std::size_t N>
std::string_view lookUp(const IdMap (&table)[N], std::string_view id) {
  for (const auto& [from, to] : table)
    if (from == id) return to;
  return id;
}

}  // namespace

std::string_view statusCellTextId(std::string_view statusId) { return lookUp(kCellIds, statusId); }

std::string_view statusFilterLabelId(std::string_view statusId) { return lookUp(kFilterIds, statusId); }

std::vector<std::pair<std::string, int>> orderedStatusCounts(
    const std::map<std::string, int, std::less<>>& counts) {
  std::vector<std::pair<std::string, int>> out;
  for (std::string_view id : kStatusOrder)
    if (auto it = counts.find(id); it != counts.end() && it->second > 0)
      out.emplace_back(it->first, it->second);
  // The map already holds the rest in byte order.
  for (const auto& [id, n] : counts) {
    const bool known =
        std::find(std::begin(kStatusOrder), std::end(kStatusOrder), id) != std::end(kStatusOrder);
    if (!known && n > 0) out.emplace_back(id, n);
  }
  return out;
}

}  // namespace vesk::guiutil
