#include "guiutil/file_list_csv.h"

#include "base/strings.h"

namespace vesk::guiutil {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string csvField(std::string_view field) {
  const bool quoted = !field.empty() && (field.find_first_of(",\"\r\n") != std::string_view::npos ||
                                         isAsciiSpace(field.front()));
  if (!quoted) return std::string(field);
  std::string out;
  out.reserve(field.size() + 2);
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string fileListCSV(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += csvField(row[i]);
    }
    out.push_back('\n');
  }
  // Pasted into a spreadsheet, a final line feed would add an empty row.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string statusFieldText(std::string_view cellText, std::string_view detail, std::string_view tooltip) {
  std::string_view extra = trimSpace(detail);
  if (extra.empty()) {
    const std::string_view tip = trimSpace(tooltip);
    // A tooltip that repeats the cell says nothing more.
    if (tip != trimSpace(cellText)) extra = tip;
  }
  std::string out(cellText);
  if (!extra.empty()) out.append(" (").append(extra).append(")");
  return out;
}

}  // namespace vesk::guiutil
