#include "guiutil/file_row_order.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "guiutil/natural_order.h"

namespace vesk::guiutil {
namespace {

// A missing value goes last whatever the direction: an unfinished row never
// ranks among the largest or the smallest results.
template <class T>
bool optionalLess(std::optional<T> a, std::optional<T> b, bool ascending) {
  // NaN counts as no value: compared as a number it would tie with every row
  // and break the sort's ordering.
  if constexpr (std::is_floating_point_v<T>) {
    if (a && std::isnan(*a)) a.reset();
    if (b && std::isnan(*b)) b.reset();
  }
  if (a && b) {
    if (*a == *b) return false;
    return ascending ? *a < *b : *a > *b;
  }
  return a.has_value() && !b.has_value();
}

}  // namespace

FileRowKey textRowKey(std::string text) {
  FileRowKey k;
  k.folded = foldName(text);
  k.text = std::move(text);
  return k;
}

bool fileRowLess(const FileRowKey& a, const FileRowKey& b, int column, bool ascending) {
  switch (column) {
    case ColSize:
    case ColOutputSize:
      return optionalLess(a.bytes, b.bytes, ascending);
    case ColSaved:
      return optionalLess(a.saved, b.saved, ascending);
    default:
      return ascending ? naturalLessFolded(a.folded, b.folded, a.text, b.text)
                       : naturalLessFolded(b.folded, a.folded, b.text, a.text);
  }
}

std::optional<SortState> headerClicked(SortState current, int clicked, int columnCount, bool running) {
  if (running || clicked < 0 || clicked >= columnCount) return std::nullopt;
  const bool again = clicked == current.column && !current.descending;
  return SortState{clicked, again};
}

}  // namespace vesk::guiutil
