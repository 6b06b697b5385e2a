/*
 * Builds the catalogue of loadable image formats, each a display group with its file suffixes, and
 * answers suffix, format-name and metadata-family queries. Loader lines from libvips (nickname,
 * tab, suffixes) are parsed, then classified by loader family and grouped: each suffix goes to the
 * first group that claims it, with magick suffixes placed last. The groups are ordered for display
 * and filtered. The result is built once into a static Catalogue read by SupportedLoadFormats and
 * CanLoadBySuffix. If no list can be built, a built-in fallback list is used.
 */
#include "imaging/catalog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

// Display order. Groups not listed here come after them, and "Other" comes last.
constexpr std::string_view kGroupOrder[] = {"JPEG", "PNG",       "WEBP", "GIF", "TIFF", "AVIF", "HEIF", "JXL",
                                            "BMP",  "JPEG 2000", "SVG",  "PPM", "ICO",  "PSD",  "TGA"};

// Example: "JPEG" gives 0, an unlisted name gives 15, and "Other" gives 16.
int loadFormatOrderIndex(std::string_view name) {
  constexpr int n = static_cast<int>(std::size(kGroupOrder));
  for (int i = 0; i < n; ++i)
    if (kGroupOrder[i] == name) return i;
  return name == "Other" ? n + 1 : n;
}

// Groups with the same rank, which are the unlisted ones, are sorted by name.
bool compareLoadFormatNames(const std::string& a, const std::string& b) {
  int ia = loadFormatOrderIndex(a), ib = loadFormatOrderIndex(b);
  if (ia != ib) return ia < ib;
  return a < b;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whatever the locale: suffixes and loader names are ASCII.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <size_t N>
bool oneOf(std::string_view s, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// How a loader family is catalogued.
enum class LoaderKind { Skip, Magick, Heif, Group };
struct LoaderClass {
  LoaderKind kind;
  std::string group;
};

// Example of the fallback naming: a family of four characters or fewer is fully upper-cased ("abc"
// gives "ABC"), while a longer one only gets a capital first letter ("abcdef" gives "Abcdef").
LoaderClass classifyLoader(std::string_view family) {
  static constexpr std::string_view kSkipped[] = {
      "",     "dz",    "rad",   "raw",    "svg",    "pdf",    "mat",     "csv",     "vips",     "cals",
      "fits", "dcraw", "nifti", "matlab", "matrix", "pdfium", "analyze", "poppler", "openslide"};
  // The empty family, which loaderFamily returns for buffer, source and target loaders, is in this
  // list, so those loaders are skipped.
  if (oneOf(family, kSkipped)) return {LoaderKind::Skip, {}};
  // Any family containing "magick" is collected and handled after every native loader.
  if (family.find("magick") != std::string_view::npos) return {LoaderKind::Magick, {}};
  if (family == "heif") return {LoaderKind::Heif, {}};
  if (family == "jpeg" || family == "uhdr") return {LoaderKind::Group, "JPEG"};
  if (family == "png" || family == "spng") return {LoaderKind::Group, "PNG"};
  if (family == "webp") return {LoaderKind::Group, "WEBP"};
  if (family == "gif" || family == "nsgif") return {LoaderKind::Group, "GIF"};
  if (family == "tiff") return {LoaderKind::Group, "TIFF"};
  if (family == "jxl") return {LoaderKind::Group, "JXL"};
  if (family == "bmp") return {LoaderKind::Group, "BMP"};
  if (family == "j2k" || family == "jp2k") return {LoaderKind::Group, "JPEG 2000"};
  if (family == "ppm") return {LoaderKind::Group, "PPM"};
  std::string name(family);
  if (name.size() > 4) {
    name[0] = asciiUpper(name[0]);
  } else {
    for (char& c : name) c = asciiUpper(c);
  }
  return {LoaderKind::Group, name};
}

// The fallback list is kept when Init fails, when listing fails (the error is logged), or when
// grouping yields nothing. Either way, the result is filtered before it is returned.
std::vector<LoadFormat> buildLoadFormats() {
  std::vector<LoadFormat> formats = fallbackLoadFormats();
  if (Init()) {
    int count = 0;
    char* err = nullptr;
    // The deleter frees the returned string array on every path out of this block.
    std::unique_ptr<char*, void (*)(char**)> list(vesk_vips_list_load_formats(&count, &err), vesk_strfreev);
    if (list) {
      std::vector<std::string> lines;
      // The array ends with a null pointer.
      for (char** p = list.get(); *p != nullptr; ++p) lines.emplace_back(*p);
      auto grouped = groupLoadFormats(parseLoadFormatEntries(lines));
      if (!grouped.empty()) formats = std::move(grouped);
    } else {
      log::printf("format catalogue: %s", takeCError(err, "listing loaders failed").text.c_str());
    }
  }
  return filterOfferedLoadFormats(std::move(formats));
}

struct Catalogue {
  std::vector<LoadFormat> formats;
  std::set<std::string, std::less<>> suffixes;
};

// Built under the run-once guard of a function-local static; read-only after.
const Catalogue& ensureLoadFormatCache() {
  // Initialising a function-local static runs once, even with concurrent callers. Suffixes are
  // stored lower-cased to match CanLoadBySuffix's lookup.
  static const Catalogue cat = [] {
    Catalogue c;
    c.formats = buildLoadFormats();
    for (const auto& f : c.formats)
      for (const auto& s : f.Suffixes) c.suffixes.insert(asciiLower(s));
    return c;
  }();
  return cat;
}

}  // namespace

// Example: " JPG " becomes ".jpg". An input that is empty or just "." gives an empty string, which
// callers drop.
std::string normalizeSuffix(std::string_view text) {
  std::string s = asciiLower(trimSpace(text));
  if (s.empty() || s == ".") return {};
  if (s[0] != '.') s.insert(s.begin(), '.');
  return s;
}

// Example: "jpegload_file" loses "_file", then "load", and gives "jpeg". "heifload_buffer" gives
// the empty family. "_file" must come off first, or "load" would not be at the end.
std::string loaderFamily(std::string_view nickname) {
  std::string s = asciiLower(trimSpace(nickname));
  std::string_view v = s;
  if (endsWith(v, "_buffer") || endsWith(v, "_source") || endsWith(v, "_target")) return {};
  if (endsWith(v, "_file")) v.remove_suffix(5);
  if (endsWith(v, "load")) v.remove_suffix(4);
  while (!v.empty() && v.front() == '_') v.remove_prefix(1);
  while (!v.empty() && v.back() == '_') v.remove_suffix(1);
  return std::string(v);
}

// The lookup lower-cases the suffix. An unknown suffix gives its upper-cased text without the dot:
// ".xyz" gives "XYZ".
std::string groupNameFromSuffix(std::string_view suffix) {
  struct Row {
    std::string_view group;
    std::initializer_list<std::string_view> suffixes;
  };
  static const Row kTable[] = {
      {"JPEG", {".jpg", ".jpeg", ".jpe", ".jfif"}},
      {"PNG", {".png"}},
      {"WEBP", {".webp"}},
      {"GIF", {".gif"}},
      {"TIFF", {".tif", ".tiff"}},
      {"AVIF", {".avif", ".avifs"}},
      {"HEIF", {".heic", ".heif", ".heics", ".heifs", ".hif"}},
      {"JXL", {".jxl"}},
      {"BMP", {".bmp", ".dib"}},
      {"JPEG 2000", {".jp2", ".jpx", ".j2c", ".j2k"}},
      {"SVG", {".svg", ".svgz"}},
      {"PPM", {".ppm", ".pnm", ".pbm", ".pgm", ".pfm"}},
      {"ICO", {".ico", ".cur"}},
      {"PSD", {".psd"}},
      {"TGA", {".tga", ".targa"}},
  };
  std::string s = asciiLower(suffix);
  for (const Row& r : kTable)
    for (std::string_view x : r.suffixes)
      if (x == s) return std::string(r.group);
  std::string_view bare = suffix;
  if (!bare.empty() && bare[0] == '.') bare.remove_prefix(1);
  std::string up(bare);
  for (char& c : up) c = asciiUpper(c);
  return up;
}

// An empty result makes place() drop the suffix, so magick never adds SVG. Groups not in kKept are
// merged into "Other".
std::string magickGroupNameFromSuffix(std::string_view suffix) {
  static constexpr std::string_view kKept[] = {"TGA", "PNG",       "PPM",  "PSD",  "ICO",  "JXL",  "BMP",
                                               "GIF", "JPEG 2000", "JPEG", "TIFF", "WEBP", "AVIF", "HEIF"};
  std::string g = groupNameFromSuffix(suffix);
  if (g.empty() || g == "SVG") return {};
  if (oneOf(g, kKept)) return g;
  return "Other";
}

// Because magick suffixes are placed after all native loaders, a suffix a native loader handles
// keeps that loader's group.
std::vector<LoadFormat> groupLoadFormats(const std::vector<loadFormatEntry>& entries) {
  std::map<std::string, std::vector<std::string>> groups;
  std::set<std::string> placed;
  auto place = [&](const std::string& group, const std::string& suffix) {
    // The first group to claim a suffix keeps it. Later claims, and empty groups or suffixes, are
    // ignored.
    if (group.empty() || suffix.empty() || !placed.insert(suffix).second) return;
    groups[group].push_back(suffix);
  };
  std::vector<std::string> magick;
  for (const auto& e : entries) {
    LoaderClass c = classifyLoader(loaderFamily(e.Nickname));
    switch (c.kind) {
      case LoaderKind::Skip:
        break;
      case LoaderKind::Magick:
        magick.insert(magick.end(), e.Suffixes.begin(), e.Suffixes.end());
        break;
      case LoaderKind::Heif:
        for (const auto& raw : e.Suffixes) {
          std::string s = normalizeSuffix(raw);
          // The heif loader's AVIF suffixes form their own group. Its other suffixes go to HEIF,
          // which the final filter removes.
          place(s == ".avif" || s == ".avifs" ? "AVIF" : "HEIF", s);
        }
        break;
      case LoaderKind::Group:
        for (const auto& raw : e.Suffixes) place(c.group, normalizeSuffix(raw));
        break;
    }
  }
  for (const auto& raw : magick) {
    std::string s = normalizeSuffix(raw);
    place(magickGroupNameFromSuffix(s), s);
  }
  std::vector<LoadFormat> out;
  // std::map gives groups in name order and suffixes are sorted within each group. The sort below
  // then applies display order.
  for (auto& [name, suffixes] : groups) {
    std::sort(suffixes.begin(), suffixes.end());
    out.push_back({name, suffixes});
  }
  std::sort(out.begin(), out.end(),
            [](const LoadFormat& a, const LoadFormat& b) { return compareLoadFormatNames(a.Name, b.Name); });
  return filterOfferedLoadFormats(std::move(out));
}

// Removes unnamed groups and the SVG and HEIF groups. AVIF survives.
std::vector<LoadFormat> filterOfferedLoadFormats(std::vector<LoadFormat> formats) {
  std::erase_if(formats,
                [](const LoadFormat& f) { return f.Name.empty() || f.Name == "SVG" || f.Name == "HEIF"; });
  return formats;
}

std::vector<LoadFormat> fallbackLoadFormats() {
  return {{"JPEG", {".jpg", ".jpeg"}},
          {"PNG", {".png"}},
          {"WEBP", {".webp"}},
          {"GIF", {".gif"}},
          {"TIFF", {".tif", ".tiff"}},
          {"AVIF", {".avif"}},
          {"HEIF", {".heic", ".heif"}},
          {"BMP", {".bmp"}},
          {"JXL", {".jxl"}}};
}

// Example: "pngload\t.png\tPNG" gives {"pngload", {".png", ".png"}}. Duplicates stay here and are
// dropped by grouping. Lines without a tab, and entries left with no nickname or no suffix, are
// skipped.
std::vector<loadFormatEntry> parseLoadFormatEntries(const std::vector<std::string>& lines) {
  std::vector<loadFormatEntry> out;
  for (const auto& line : lines) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    loadFormatEntry e{line.substr(0, tab), {}};
    std::string_view rest = std::string_view(line).substr(tab + 1);
    while (true) {
      size_t next = rest.find('\t');
      std::string s = normalizeSuffix(rest.substr(0, next));
      if (!s.empty()) e.Suffixes.push_back(std::move(s));
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
    if (!e.Nickname.empty() && !e.Suffixes.empty()) out.push_back(std::move(e));
  }
  return out;
}

// Returns a copy of the cached list.
std::vector<LoadFormat> SupportedLoadFormats() { return ensureLoadFormatCache().formats; }

// Only the last path component counts, from its last dot: "a.d/b.tar.gz" gives ".gz", "a.d/file"
// gives "", and ".bashrc" gives ".bashrc".
std::string_view pathExtension(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// The extension is lower-cased, so ".JPG" matches ".jpg".
bool CanLoadBySuffix(std::string_view path) {
  std::string_view ext = pathExtension(path);
  if (ext.empty()) return false;
  const auto& set = ensureLoadFormatCache().suffixes;
  return set.find(asciiLower(ext)) != set.end();
}

// Unlike the group tables, ".heic" maps to "HEIC" here. Unknown extensions give an empty string.
std::string formatNameFromExt(std::string_view ext) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {".png", "PNG"},   {".svg", "SVG"},   {".tif", "TIFF"}, {".tiff", "TIFF"}, {".jpg", "JPEG"},
      {".jpeg", "JPEG"}, {".jxl", "JXL"},   {".bmp", "BMP"},  {".gif", "GIF"},   {".webp", "WEBP"},
      {".avif", "AVIF"}, {".heic", "HEIC"}, {".heif", "HEIF"}};
  std::string e = asciiLower(ext);
  for (const auto& [x, name] : kNames)
    if (x == e) return std::string(name);
  return {};
}

// Only "_buffer" is stripped. Nicknames not listed, and magickload with an unknown extension, fall
// back to the extension ("Magick" for the latter).
std::string formatNameFromLoader(std::string_view nickname, std::string_view ext) {
  std::string_view n = nickname;
  if (endsWith(n, "_buffer")) n.remove_suffix(7);
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"pngload", "PNG"},   {"svgload", "SVG"},   {"gifload", "GIF"},  {"jxlload", "JXL"},
      {"tiffload", "TIFF"}, {"webpload", "WEBP"}, {"jpegload", "JPEG"}};
  for (const auto& [x, name] : kNames)
    if (x == n) return std::string(name);
  if (n == "magickload") {
    std::string byExt = formatNameFromExt(ext);
    return byExt.empty() ? "Magick" : byExt;
  }
  if (n == "heifload") {
    std::string e = asciiLower(ext);
    if (e == ".avif") return "AVIF";
    if (e == ".heic") return "HEIC";
    return "HEIF";
  }
  return formatNameFromExt(ext);
}

std::string DetectFormatName(const std::string& path) {
  if (path.empty()) return {};
  std::string_view ext = pathExtension(path);
  // libvips sniffs the content by opening the file: a FIFO or device named
  // like an image would block it, so only regular files are asked.
  std::error_code ec;
  // An empty result from formatNameFromExt is passed on for unknown extensions.
  if (!std::filesystem::is_regular_file(path, ec) || !Init()) return formatNameFromExt(ext);
  const char* nick = vesk_vips_find_load_nickname(path.c_str());
  if (nick == nullptr) return formatNameFromExt(ext);
  return formatNameFromLoader(nick, ext);
}

// A field counts as structural if its name matches exactly or starts with one of the four
// prefixes.
bool structuralMetaField(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "width", "height", "bands", "format", "coding", "interpretation", "xoffset", "yoffset", "xres", "yres",
      "filename", "vips-loader", "vips-sequential", "sequential", "n-pages", "page-height", "delay", "loop",
      "palette", "palette-bit-depth", "bits-per-sample", "interlaced", "interlace", "background",
      "heif-primary", "heif-bitdepth", "heif-brand", "jpeg-multiscan", "jpeg-chroma-subsample", "gif-delay",
      "gif-loop", "gif-page-height",
      // Reported by libvips 8.14 for ordinary files; they describe the
      // container, not metadata a user would remove.
      "resolution-unit", "heif-compression", "gif-palette"};
  if (oneOf(n, kNames)) return true;
  return startsWith(n, "hist-") || startsWith(n, "openslide.") || startsWith(n, "pdf-") ||
         startsWith(n, "svg-");
}

// The order of the tests matters: "orientation" and "jpeg-thumbnail-data" count as EXIF, and any
// "photoshop…" name counts as IPTC. The empty name and structural names count as None. ICC covers
// only the two exact names, so other "icc-" fields count as Other.
MetaFamily classifyMetaField(std::string_view name) {
  std::string n = asciiLower(name);
  std::string_view v = n;
  // libvips 8.14 exposes the EXIF thumbnail as a field of its own.
  if (v == "exif-data" || startsWith(v, "exif-") || v == "orientation" || v == "jpeg-thumbnail-data")
    return MetaFamily::EXIF;
  if (v == "xmp-data" || startsWith(v, "xmp")) return MetaFamily::XMP;
  if (v == "iptc-data" || startsWith(v, "iptc-") || v == "photoshop-data" || startsWith(v, "photoshop"))
    return MetaFamily::IPTC;
  if (v == "icc-profile-data" || v == "icc-profile-name") return MetaFamily::ICC;
  if (structuralMetaField(v) || v.empty()) return MetaFamily::None;
  return MetaFamily::Other;
}

}  // namespace vesk::imaging
