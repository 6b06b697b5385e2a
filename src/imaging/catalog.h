#pragma once
// Which formats can be opened (the catalogue of loadable formats, grouped by
// display name, for file dialogs, drops, folder scans and clipboard import),
// what format a file is, and which metadata family a libvips field name
// belongs to. The catalogue is built once per process on first use and is
// read-only afterwards: every function here may be called from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace vesk::imaging {

// One offered group: display name and its lower-case suffixes with leading
// dot, sorted ascending.
struct LoadFormat {
  std::string Name;
  std::vector<std::string> Suffixes;
  bool operator==(const LoadFormat&) const = default;
};

// One file loader as libvips lists it: nickname and normalised suffixes.
struct loadFormatEntry {
  std::string Nickname;
  std::vector<std::string> Suffixes;
};

// A copy of the offered groups (callers may change it freely). Without
// libvips, a fixed fallback list.
std::vector<LoadFormat> SupportedLoadFormats();

// True when the path's extension (after the last "." that follows the last
// "/" or "\", any case) is an offered suffix.
bool CanLoadBySuffix(std::string_view path);

// A display name such as "JPEG", "AVIF", "HEIC", or empty: by the loader
// libvips would pick for the content, else by the extension.
std::string DetectFormatName(const std::string& path);

// Metadata family of a libvips field name (compared in lower case).
enum class MetaFamily { None, EXIF, XMP, IPTC, ICC, Other };
MetaFamily classifyMetaField(std::string_view name);
// Fields that describe the pixels or the container, not metadata; name in
// lower case.
bool structuralMetaField(std::string_view lowerName);

// ---- Building blocks, exposed for tests ----

// Trimmed, lower case, with a leading "."; empty for "" and ".".
std::string normalizeSuffix(std::string_view text);
// The loader's family: lower case, trimmed; empty for _buffer, _source and
// _target loaders; otherwise without a trailing "_file", then "load", then
// leading and trailing "_".
std::string loaderFamily(std::string_view nickname);
// The group a suffix belongs to by the fixed table; unknown suffixes give
// their own text upper-cased without the dot.
std::string groupNameFromSuffix(std::string_view suffix);
// For suffixes of a "magick" loader: a known group, "" for SVG (dropped), or
// "Other".
std::string magickGroupNameFromSuffix(std::string_view suffix);
// Groups loaders in libvips' order: each suffix lands in the first group that
// claims it, "magick" suffixes last; sorted by the fixed group order, without
// SVG, HEIF and unnamed groups.
std::vector<LoadFormat> groupLoadFormats(const std::vector<loadFormatEntry>& entries);
// Removes SVG, HEIF and unnamed groups.
std::vector<LoadFormat> filterOfferedLoadFormats(std::vector<LoadFormat> formats);
// The list used when libvips cannot be started or reports no loaders.
std::vector<LoadFormat> fallbackLoadFormats();
// Parses the native "nickname\tsuffix\t..." texts.
std::vector<loadFormatEntry> parseLoadFormatEntries(const std::vector<std::string>& lines);
// Display names by extension (with dot, any case) and by loader nickname.
std::string formatNameFromExt(std::string_view ext);
std::string formatNameFromLoader(std::string_view nickname, std::string_view ext);
// The extension of a path with its dot, as found (not lower-cased); empty
// when the file name has none.
std::string_view pathExtension(std::string_view path);

}  // namespace vesk::imaging
