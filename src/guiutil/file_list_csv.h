#pragma once
// The file list as comma-separated text for the clipboard or a file: one
// record a row, no header. Pure functions; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace vesk::guiutil {

// One field: quoted, with its quotes doubled, when it holds a comma, a quote,
// a carriage return or a line feed, or begins with ASCII white space (which
// readers would otherwise trim); else as it is. An empty field stays empty.
std::string csvField(std::string_view field);

// The rows as records of comma-separated fields, each ending in "\n", with the
// line feeds at the very end of the text removed; "" for no rows.
std::string fileListCSV(const std::vector<std::vector<std::string>>& rows);

// The status column's field: the cell text, followed by " (detail)" where
// detail is the trimmed detail, else the trimmed tooltip when it is not empty
// and differs from the trimmed cell text.
std::string statusFieldText(std::string_view cellText, std::string_view detail, std::string_view tooltip);

}  // namespace vesk::guiutil
