/*
 * Lists the loaded image-codec libraries with their versions for a version report. Each module
 * path is resolved, and its file name is split into kind, name and version. For libvips modules,
 * the ELF DT_NEEDED entries are read to mark which loaded JPEG library encodes for libvips, and
 * JPEG libraries are probed for their implementation strings. LibraryProbes carries the file work
 * as callbacks, which systemLibraryProbes fills for this system; loadedModulePaths supplies the
 * paths from the dynamic loader.
 */
#include "guiutil/version_report.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/strings.h"

namespace vesk::guiutil {

// Each entry is matched case-insensitively as a prefix of a file's base name. The zlib entries
// carry a following dot, suffix or digit so that other names starting with "libz" do not match.
const std::array<std::string_view, 42> kCodecLibraryPrefixes = {
    "libjpeg",    "libturbojpeg", "libpng",   "libspng",    "libwebp",  "libwebpmux",    "libwebpdemux",
    "libheif",    "libde265",     "libaom",   "libx265",    "libdav1d", "libbrotli",     "libsharpyuv",
    "libuhdr",    "libtiff",      "liblcms2", "libexif",    "libcgif",  "libimagequant", "libopenjp2",
    "libjxl",     "libz.so",      "libz.",    "libz.dylib", "libz1",    "libzlib",       "libfftw",
    "liborc-",    "liborc.so",    "libhwy",   "libarchive", "librsvg",  "libpoppler",    "libMagick",
    "libOpenEXR", "libopenslide", "libmatio", "libcfitsio", "libcairo", "libpango",      "libfontconfig",
};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && asciiLower(s.substr(s.size() - suffix.size())) == suffix;
}

std::string_view baseNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isLibvips(std::string_view name) { return name == "libvips" || name == "libvips-cpp"; }
bool isJpegLibrary(std::string_view name) { return name == "libjpeg" || name == "libturbojpeg"; }

// Little-endian fields of a buffer already checked to be long enough.
std::uint64_t le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  // Bytes are shifted in from the highest address down, so the bytes 01 02 give 0x0201.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

bool hasCodecLibraryPrefix(std::string_view baseName) {
  const std::string lower = asciiLower(baseName);
  return std::any_of(kCodecLibraryPrefixes.begin(), kCodecLibraryPrefixes.end(),
                     [&](std::string_view p) { return lower.starts_with(asciiLower(p)); });
}

LibFileName parseLibraryFileName(std::string_view base) {
  if (endsWithNoCase(base, ".dll")) {
    const std::string_view stem = base.substr(0, base.size() - 4);
    const size_t dash = stem.rfind('-');
    if (dash != std::string_view::npos) {
      const std::string_view v = stem.substr(dash + 1);
      // The part after the last dash counts as a version only if it starts with a digit and holds
      // only digits, dots and underscores. "libpng16-16.dll" gives name "libpng16" and version
      // "16", while "libfoo-bar.dll" keeps its whole stem as the name.
      const bool number = !v.empty() && isDigit(v[0]) && std::all_of(v.begin(), v.end(), [](char c) {
        return isDigit(c) || c == '.' || c == '_';
      });
      if (number) return {LibFileKind::Dll, std::string(stem.substr(0, dash)), std::string(v)};
    }
    return {LibFileKind::Dll, std::string(stem), ""};
  }
  if (endsWithNoCase(base, ".dylib")) {
    const std::string_view stem = base.substr(0, base.size() - 6);
    // The version starts at the first dot followed by a digit: "libjpeg.8.dylib" gives "libjpeg"
    // and "8".
    for (size_t i = 0; i + 1 < stem.size(); ++i)
      if (stem[i] == '.' && isDigit(stem[i + 1]))
        return {LibFileKind::Dylib, std::string(stem.substr(0, i)), std::string(stem.substr(i + 1))};
    return {LibFileKind::Dylib, std::string(stem), ""};
  }
  // ".so" standing alone or before the version's dot, so "libfoo.solar.so.1"
  // is named "libfoo.solar".
  for (size_t at = base.find(".so"); at != std::string_view::npos; at = base.find(".so", at + 1)) {
    const size_t after = at + 3;
    if (after == base.size()) return {LibFileKind::So, std::string(base.substr(0, at)), ""};
    // A ".so" followed by anything but a dot or the end is skipped and the search resumes after
    // it: "libpng16.so.16.37.0" gives version "16.37.0".
    if (base[after] == '.')
      return {LibFileKind::So, std::string(base.substr(0, at)), std::string(base.substr(after + 1))};
  }
  return {LibFileKind::Other, std::string(base), ""};
}

JpegFlavour jpegFlavourOf(std::string_view contents) {
  const auto has = [&](std::string_view s) { return contents.find(s) != std::string_view::npos; };
  JpegFlavour out;
  // The first family found wins, in this order, even when the contents name several of them.
  if (has("jpegli") || has("JPEGLI"))
    out.implementation = "jpegli";
  else if (has("mozjpeg") || has("MOZJPEG"))
    out.implementation = "mozjpeg";
  else if (has("libjpeg-turbo") || has("LIBJPEGTURBO"))
    out.implementation = "libjpeg-turbo";
  // Markers are tried in this fixed order, not by their position in the contents. The first one
  // followed by a non-empty run of digits supplies the version, whichever implementation was
  // picked above.
  for (std::string_view marker : {"mozjpeg version ", "jpegli version ", "libjpeg-turbo version "}) {
    const size_t at = contents.find(marker);
    if (at == std::string_view::npos) continue;
    size_t end = at + marker.size();
    while (end < contents.size() && (isDigit(contents[end]) || contents[end] == '.')) ++end;
    std::string_view v = contents.substr(at + marker.size(), end - at - marker.size());
    while (v.starts_with('.')) v.remove_prefix(1);
    while (v.ends_with('.')) v.remove_suffix(1);
    if (!v.empty()) {
      out.version = std::string(v);
      break;
    }
  }
  return out;
}

namespace {

// An open file descriptor, closed on scope exit.
struct Fd {
  // O_NONBLOCK keeps open from waiting on a FIFO at the path; O_CLOEXEC keeps the descriptor out
  // of child processes.
  explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Exactly `length` bytes at `offset`.
  bool readAt(std::uint64_t offset, size_t length, std::uint8_t* out) const {
    if (fd < 0 || offset > std::uint64_t(LLONG_MAX)) return false;
    size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd, out + done, length - done, off_t(offset + done));
      // End of file or an error fails the whole read, so a short file never yields a partly filled
      // buffer.
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  int fd;
};

}  // namespace

JpegFlavour readJpegFlavour(const std::string& path) {
  Fd f(path);
  if (f.fd < 0) return {};
  // Only the first kJpegProbeBytes bytes are searched. End of file or a read error stops early,
  // and the search runs on what arrived.
  std::string buf(kJpegProbeBytes, '\0');
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(f.fd, buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  buf.resize(got);
  return jpegFlavourOf(buf);
}

std::string chooseLibraryVersion(std::string_view embedded, std::string_view fileVersion,
                                 std::string_view nameVersion) {
  const auto dotted = [](std::string_view v) { return v.find('.') != std::string_view::npos; };
  // A dotted embedded version comes first, then a dotted header version other than "unknown".
  // Otherwise the first non-empty of embedded, name and header wins: ("", "", "8") gives "8", and
  // all empty gives "unknown".
  if (dotted(embedded)) return std::string(embedded);
  if (dotted(fileVersion) && fileVersion != "unknown") return std::string(fileVersion);
  for (std::string_view v : {embedded, nameVersion, fileVersion})
    if (!v.empty()) return std::string(v);
  return "unknown";
}

std::vector<std::string> elfNeededLibraries(const RangeReader& read) {
  // Bounds on what a sane shared library holds; anything larger is not read.
  constexpr std::uint64_t kMaxDynamicBytes = 1 << 20;
  constexpr std::uint64_t kMaxStringTable = 4 << 20;
  constexpr int kPhdrSize = 56, kDynSize = 16;
  constexpr std::uint32_t kPtLoad = 1, kPtDynamic = 2;
  constexpr std::uint64_t kDtNull = 0, kDtNeeded = 1, kDtStrtab = 5, kDtStrsz = 10;

  std::uint8_t eh[64];
  if (!read(0, sizeof eh, eh)) return {};
  if (eh[0] != 0x7f || eh[1] != 'E' || eh[2] != 'L' || eh[3] != 'F') return {};
  // Only 64-bit little-endian ELF is parsed; any other class or byte order gives an empty list.
  if (eh[4] != 2 /* 64-bit */ || eh[5] != 1 /* little-endian */) return {};
  const std::uint64_t phoff = le(eh + 32, 8);
  const std::uint64_t phentsize = le(eh + 54, 2);
  const std::uint64_t phnum = le(eh + 56, 2);
  // The entries must be at least as large as a 64-bit program header, and the table's end must not
  // wrap. Both counts are 16-bit, so their product cannot overflow.
  if (phentsize < kPhdrSize || phoff > UINT64_MAX - phnum * phentsize) return {};

  struct Segment {
    std::uint64_t offset, vaddr, filesz;
  };
  std::vector<Segment> loads;
  std::optional<Segment> dynamic;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    std::uint8_t ph[kPhdrSize];
    if (!read(phoff + i * phentsize, sizeof ph, ph)) return {};
    const Segment s{le(ph + 8, 8), le(ph + 16, 8), le(ph + 32, 8)};
    const auto type = std::uint32_t(le(ph, 4));
    if (type == kPtLoad) loads.push_back(s);
    if (type == kPtDynamic && !dynamic) dynamic = s;
  }
  if (!dynamic || dynamic->filesz > kMaxDynamicBytes) return {};

  // The size is rounded down to whole 16-byte entries, so a trailing partial entry is never read.
  std::vector<std::uint8_t> dyn(size_t(dynamic->filesz / kDynSize * kDynSize));
  if (!read(dynamic->offset, dyn.size(), dyn.data())) return {};
  std::vector<std::uint64_t> neededAt;
  std::optional<std::uint64_t> strtab, strsz;
  for (size_t at = 0; at + kDynSize <= dyn.size(); at += kDynSize) {
    const std::uint64_t tag = le(&dyn[at], 8), val = le(&dyn[at + 8], 8);
    // DT_NULL ends the array, and later entries are ignored; a repeated DT_STRTAB or DT_STRSZ
    // keeps its last value.
    if (tag == kDtNull) break;
    if (tag == kDtNeeded) neededAt.push_back(val);
    if (tag == kDtStrtab) strtab = val;
    if (tag == kDtStrsz) strsz = val;
  }
  if (!strtab || !strsz || neededAt.empty()) return {};

  // DT_STRTAB is an address: the load segment holding it gives its place in
  // the file, and the table may not run past that segment's file contents.
  std::optional<std::uint64_t> tableOffset;
  std::uint64_t size = std::min(*strsz, kMaxStringTable);
  for (const Segment& s : loads) {
    // The address must fall inside the segment's file bytes, not just its memory size, because
    // memory past filesz has no bytes in the file.
    if (*strtab < s.vaddr || *strtab - s.vaddr >= s.filesz) continue;
    const std::uint64_t into = *strtab - s.vaddr;
    if (s.offset > UINT64_MAX - into) return {};
    tableOffset = s.offset + into;
    // The table is capped at 4 MiB and at what is left of that segment: strtab 0x100 into a
    // segment with filesz 0x180 allows at most 0x80 bytes.
    size = std::min(size, s.filesz - into);
    break;
  }
  if (!tableOffset) return {};
  std::vector<std::uint8_t> table(size_t(size), 0);
  if (!read(*tableOffset, table.size(), table.data())) return {};

  std::vector<std::string> out;
  for (std::uint64_t at : neededAt) {
    // Each DT_NEEDED value is an index into the table. An index past its end, a name without a
    // terminating zero inside the table, or an empty name is skipped without failing the rest.
    if (at >= table.size()) continue;
    const auto begin = table.begin() + std::ptrdiff_t(at);
    const auto end = std::find(begin, table.end(), std::uint8_t(0));
    if (end == table.end() || end == begin) continue;  // unterminated or empty
    out.emplace_back(begin, end);
  }
  return out;
}

std::vector<std::string> elfNeededLibraries(std::span<const std::uint8_t> file) {
  return elfNeededLibraries([file](std::uint64_t offset, size_t length, std::uint8_t* out) {
    if (offset > file.size() || length > file.size() - offset) return false;
    std::copy_n(file.begin() + std::ptrdiff_t(offset), length, out);
    return true;
  });
}

std::vector<std::string> elfNeededLibrariesOfFile(const std::string& path) {
  Fd f(path);
  if (f.fd < 0) return {};
  return elfNeededLibraries(
      [&f](std::uint64_t offset, size_t length, std::uint8_t* out) { return f.readAt(offset, length, out); });
}

LibraryProbes systemLibraryProbes() {
  LibraryProbes p;
  p.resolve = [](const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // A path that realpath cannot resolve, such as a missing file, is kept as given.
    return real ? std::string(real.get()) : path;
  };
  p.needed = &elfNeededLibrariesOfFile;
  p.jpegFlavour = &readJpegFlavour;
  // Only ELF modules are loaded on this system: no DLL or dylib headers.
  p.fileVersion = [](const std::string&) { return std::string(); };
  return p;
}

std::vector<LibVersion> imageLibrariesFromPaths(const std::vector<std::string>& paths,
                                                const LibraryProbes& probes) {
  std::vector<std::string> resolved;
  std::vector<LibFileName> parsed;
  for (const std::string& p : paths) {
    // Names come from the resolved path, so a link such as libjpeg.so.8 contributes the name of
    // the file it points to.
    resolved.push_back(probes.resolve(p));
    parsed.push_back(parseLibraryFileName(baseNameOf(resolved.back())));
  }

  // The JPEG libraries libvips itself was linked against, among those loaded.
  std::set<size_t> encoders;
  for (size_t i = 0; i < resolved.size(); ++i) {
    if (!isLibvips(parsed[i].name)) continue;
    // Each JPEG library a libvips module needs is matched to a loaded module. The first test is an
    // exact path, then the only loaded module of that name, then a module whose resolved path
    // shares an implementation word with the needed name.
    for (const std::string& need : probes.needed(resolved[i])) {
      const std::string needName = parseLibraryFileName(baseNameOf(need)).name;
      if (!isJpegLibrary(needName)) continue;
      std::vector<size_t> sameName;
      std::optional<size_t> match;
      // The loop stops at the first path match; sameName is consulted only when none matched, and
      // then it holds every module of that name.
      for (size_t j = 0; j < resolved.size() && !match; ++j) {
        if (paths[j] == need || resolved[j] == need) match = j;
        if (parsed[j].name == needName) sameName.push_back(j);
      }
      if (!match && sameName.size() == 1) match = sameName.front();
      const std::string needLower = asciiLower(need);
      for (std::string_view marker : {"mozjpeg", "jpeg-turbo", "jpegli"}) {
        if (match || needLower.find(marker) == std::string::npos) continue;
        for (size_t j : sameName)
          if (asciiLower(resolved[j]).find(marker) != std::string::npos) {
            match = j;
            break;
          }
      }
      if (match) encoders.insert(*match);
    }
  }

  std::map<std::string, std::string> byName;  // std::string orders byte-wise
  for (size_t i = 0; i < resolved.size(); ++i) {
    std::string slashed = resolved[i];
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Backslashes became slashes just above, so this test also matches Windows-style paths.
    if (slashed.find("/ImageIO.framework/") != std::string::npos) continue;
    if (!hasCodecLibraryPrefix(baseNameOf(slashed))) continue;
    const LibFileName& lib = parsed[i];
    if (isLibvips(lib.name)) continue;
    // A .so or other name with no version is skipped; DLLs and dylibs stay, since a header probe
    // may still supply one.
    if (lib.version.empty() && lib.kind != LibFileKind::Dll && lib.kind != LibFileKind::Dylib) continue;

    std::string name = lib.name;
    std::string embedded;
    if (isJpegLibrary(lib.name)) {
      const JpegFlavour f = probes.jpegFlavour(resolved[i]);
      if (!f.implementation.empty()) name += " (" + f.implementation + ")";
      embedded = f.version;
    }
    const bool hasHeader = lib.kind == LibFileKind::Dll || lib.kind == LibFileKind::Dylib;
    const std::string fileVersion = hasHeader ? probes.fileVersion(resolved[i]) : std::string();
    std::string version = chooseLibraryVersion(embedded, fileVersion, lib.version);
    // The encoder mark is added after the version is chosen, so it also lengthens that entry's
    // text in the comparison below.
    if (encoders.contains(i)) version += " (libvips encoder)";
    std::string& kept = byName[name];
    // When several modules share a display name, the longest version text wins and a tie keeps the
    // first: "8" and then "8.2.1" keeps "8.2.1".
    if (version.size() > kept.size()) kept = std::move(version);
  }
  std::vector<LibVersion> out;
  for (auto& [name, version] : byName) out.push_back({name, version});
  return out;
}

std::vector<std::string> loadedModulePaths() {
  std::vector<std::string> out;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* list = static_cast<std::vector<std::string>*>(data);
        // The loader reports the main program with an empty name, which is skipped here; a path
        // seen twice is listed once, in the order the loader reports them.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' &&
            std::find(list->begin(), list->end(), info->dlpi_name) == list->end())
          list->emplace_back(info->dlpi_name);
        return 0;
      },
      &out);
  return out;
}

}  // namespace vesk::guiutil
