#include "guiutil/file_status.h"

#include <algorithm>
#include <iterator>

#include "pipeline/item.h"

namespace vesk::guiutil {
namespace {

using IdMap = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kDone = "Status.Done", kError = "Status.Error",
                           kNotOptimized = "Status.WarningNotOptimized", kGrew = "Status.WarningGrew",
                           kNoAnimation = "Status.WarningNoAnimation",
                           kKeptWithProfile = "Status.WarningKeptWithProfile",
                           kDamaged = "Status.WarningDamaged",
                           kAnimationUnread = "Status.WarningAnimationUnread",
                           kTargetNotReached = "Status.WarningTargetNotReached";

// The labels the cell and the filter share.
constexpr std::string_view kErrorLabel = "Status.ErrorLabel", kUnchangedLabel = "Status.UnchangedLabel",
                           kIncreasedLabel = "Status.IncreasedLabel", kWarningLabel = "Status.WarningLabel";

// Identifiers missing here stand for themselves.
constexpr IdMap kCellIds[] = {{kError, kErrorLabel},
                              {kNotOptimized, kUnchangedLabel},
                              {kKeptWithProfile, kUnchangedLabel},
                              {kGrew, kIncreasedLabel},
                              {kNoAnimation, kWarningLabel},
                              {kDamaged, kWarningLabel},
                              {kAnimationUnread, kWarningLabel},
                              {kTargetNotReached, kWarningLabel}};

constexpr IdMap kFilterIds[] = {{kDone, "Filter.Successful"},      {kError, kErrorLabel},
                                {kNotOptimized, kUnchangedLabel},  {kKeptWithProfile, kUnchangedLabel},
                                {kGrew, kIncreasedLabel},          {kNoAnimation, kWarningLabel},
                                {kDamaged, kWarningLabel},         {kAnimationUnread, kWarningLabel},
                                {kTargetNotReached, kWarningLabel}};

constexpr std::string_view kStatusOrder[] = {kDone,
                                             kError,
                                             kNotOptimized,
                                             kKeptWithProfile,
                                             kGrew,
                                             kNoAnimation,
                                             kAnimationUnread,
                                             kDamaged,
                                             kTargetNotReached,
                                             "Status.Skipped",
                                             "Status.Cancelled",
                                             "Status.Queued"};

template <std::size_t N>
std::string_view lookUp(const IdMap (&table)[N], std::string_view id) {
  for (const auto& [from, to] : table)
    if (from == id) return to;
  return id;
}

}  // namespace

std::string_view statusCellTextId(std::string_view statusId) { return lookUp(kCellIds, statusId); }

std::string_view statusFilterLabelId(std::string_view statusId) { return lookUp(kFilterIds, statusId); }

std::string_view statusIconName(std::string_view statusId) {
  if (statusId == kDone) return "status-done";
  if (statusId == kError) return "status-error";
  if (statusId.starts_with("Status.Warning")) return "status-warning";
  if (statusId == "Status.Skipped") return "status-skipped";
  if (statusId == "Status.Cancelled") return "status-cancelled";
  return {};
}

WarningStatus warningStatus(std::string_view warning) {
  using pipeline::kWarnAnimationUnread, pipeline::kWarnDamaged, pipeline::kWarnGrew,
      pipeline::kWarnKeptWithProfile, pipeline::kWarnNotOptimized;
  if (warning == kWarnNotOptimized) return {kNotOptimized, {}, WarningStatus::Kept};
  if (warning == kWarnKeptWithProfile) return {kKeptWithProfile, {}, WarningStatus::Kept};
  if (warning == kWarnGrew) return {kGrew, {}, WarningStatus::Grew};
  if (warning == kWarnDamaged) return {kDamaged, {}, WarningStatus::Other};
  if (warning == kWarnAnimationUnread) return {kAnimationUnread, {}, WarningStatus::Other};
  // "warning: target quality not reached (score 66.9)"
  constexpr std::string_view kTargetHead = "warning: target quality not reached (score ";
  if (warning.starts_with(kTargetHead) && warning.ends_with(')')) {
    warning.remove_prefix(kTargetHead.size());
    warning.remove_suffix(1);
    return {kTargetNotReached, std::string(warning), WarningStatus::Other};
  }
  // kWarnNoAnimation, and any warning without a text of its own.
  return {kNoAnimation, {}, WarningStatus::Other};
}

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
