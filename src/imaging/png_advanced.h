#pragma once
// The outside PNG recompressor ("ect"): where it is found, how it is run and
// how its failures read, and the temporary and work files PNG encoding uses
// around it. The tool recompresses one file in place.
//
// Threads: any; several recompressions may run at once on different files.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesk::imaging {

// Where the tool is: $VESK_PNG_ADVANCED when set (it must name an existing
// file that is not a folder; there is no further search), else "ect" or
// "ect.exe" in the running executable's folder, else "ect.exe" or "ect" on
// the executable search path. Error: "advanced PNG compressor not found".
Result<std::string> findAdvancedPNGCompressor();

// "-1" … "-6" for levels 1..6; any other level gives "-2".
std::string pngAdvancedFlagForLevel(int level);

// The tool's arguments (without the program name): level flag, "-quiet",
// "--reuse" when keepColourType, and the file as an absolute path, so that a
// name beginning with "-" is never read as an option. The tool keeps every
// chunk (it is never given "-strip") but may change the colour type, to grey
// when all pixels are grey or to a palette, which would leave an embedded
// ICC profile of the wrong colour space behind; "--reuse" keeps the colour
// type (and the filters) of the file it is given.
std::vector<std::string> advancedPNGArgs(const std::string& file, int level, bool keepColourType = false);

// The error for a failed run from the tool's output: exactly "advanced PNG
// compression failed" when the trimmed output is empty or talks about the
// tool itself; otherwise that text, ": " and the trimmed output.
Error wrapAdvancedPNGError(std::string_view output);

// Runs tool on file at level (and keepColourType, as above) and waits for it. The tool gets no shell, no
// input (/dev/null) and default signal handling; its standard output and
// error are collected together (at most 64 KiB kept). A start failure, a
// non-zero exit or death by a signal is wrapAdvancedPNGError of the output.
Status runAdvancedPNGCompressor(const std::string& tool, const std::string& file, int level,
                                bool keepColourType = false);

// "dir/name.vesk-adv-tmp.png" and "dir/name.vesk-adv-ect.png" for
// "dir/name.png" (the marker before the extension, or at the end when the
// name has none).
std::string advancedPNGTempPath(std::string_view path);
std::string advancedPNGWorkPath(std::string_view path);

// Copies from into a new file to (created exclusively, mode 0644). On
// failure a partly written destination is removed; an existing destination
// is an error and left alone.
Status copyFile(const std::string& from, const std::string& to);

}  // namespace vesk::imaging
