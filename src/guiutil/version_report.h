#pragma once
// The image codec libraries of a version report: which loaded modules are
// codec libraries, their names and versions as their file names, their
// contents and the imaging library's own dependencies tell. The file-name
// parsers know Linux, macOS and Windows names; the probes that read files
// are separate so the choice can be tested on made-up paths. Any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::guiutil {

// One line of the report's library section.
struct LibVersion {
  std::string name;
  std::string version;
  bool operator==(const LibVersion&) const = default;
};

// The base-name prefixes (matched case-insensitively) of the libraries the
// report lists.
extern const std::array<std::string_view, 42> kCodecLibraryPrefixes;
bool hasCodecLibraryPrefix(std::string_view baseName);

// A library file name taken apart: ".so" (name before ".so", version after
// the dot that follows it), ".dylib" (version after the first "." followed by
// a digit), ".dll" (version after the last "-" when it is a number such as
// "62" or "1_2"), or none of these.
enum class LibFileKind { Other, So, Dylib, Dll };
struct LibFileName {
  LibFileKind kind = LibFileKind::Other;
  std::string name;
  std::string version;
  bool operator==(const LibFileName&) const = default;
};
LibFileName parseLibraryFileName(std::string_view baseName);

// What a JPEG library's contents say of it: "jpegli", "mozjpeg",
// "libjpeg-turbo" or "", and the version after its "<flavour> version " text.
struct JpegFlavour {
  std::string implementation;
  std::string version;
  bool operator==(const JpegFlavour&) const = default;
};
JpegFlavour jpegFlavourOf(std::string_view contents);
// The same over at most the first 8 MiB of a file; empty when unreadable.
JpegFlavour readJpegFlavour(const std::string& path);
inline constexpr size_t kJpegProbeBytes = 8 << 20;

// The version shown: a dotted embedded JPEG version, else a dotted file
// version, else the first non-empty of the embedded, name and file versions,
// else "unknown".
std::string chooseLibraryVersion(std::string_view embedded, std::string_view fileVersion,
                                 std::string_view nameVersion);

// The DT_NEEDED entries of a 64-bit little-endian ELF file, read through
// `read(offset, length, out)` (false when that range cannot be read). Every
// offset and size in the file is checked; a malformed or other file gives
// nothing.
using RangeReader = std::function<bool(std::uint64_t offset, size_t length, std::uint8_t* out)>;
std::vector<std::string> elfNeededLibraries(const RangeReader& read);
std::vector<std::string> elfNeededLibraries(std::span<const std::uint8_t> file);
std::vector<std::string> elfNeededLibrariesOfFile(const std::string& path);

// How the report learns about files; the defaults read the real ones.
struct LibraryProbes {
  // The path with links resolved, or the path itself when that fails.
  std::function<std::string(const std::string& path)> resolve;
  // The libraries a module was linked against (sonames or paths).
  std::function<std::vector<std::string>(const std::string& path)> needed;
  // The JPEG flavour of a library file.
  std::function<JpegFlavour(const std::string& path)> jpegFlavour;
  // The version a DLL's or dylib's own header records ("" when none).
  std::function<std::string(const std::string& path)> fileVersion;
};
LibraryProbes systemLibraryProbes();

// The report's library lines for the modules at `paths` (in load order):
// codec libraries only, each name once with its longest version, those the
// imaging library links marked " (libvips encoder)", sorted by name byte-wise.
std::vector<LibVersion> imageLibrariesFromPaths(const std::vector<std::string>& paths,
                                                const LibraryProbes& probes);

// The files of the modules loaded in this process, in load order, each once.
std::vector<std::string> loadedModulePaths();

}  // namespace vesk::guiutil
