/*
 * Tests how the version report names and versions the shared libraries loaded into the process.
 * File names are parsed per platform kind, codec libraries are recognised by prefix, and JPEG
 * flavours are read from a library's bytes. imageLibrariesFromPaths then joins these through
 * injected probes, so whole reports run over made-up paths. ELF dependency reading is checked on a
 * synthetic image built byte by byte, on damaged copies and on real files.
 */
#include "guiutil/version_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vesk::guiutil {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A DLL's version follows the last hyphen only when it starts with a digit, and otherwise stays in
// the name. For .so, the version is whatever follows ".so.", so "solar" isn't mistaken for the
// suffix. For .dylib, it is the numeric dotted run before the extension. Case is kept, and an
// unknown form is Other with the whole base name.
TEST(LibraryFileName, ParsesEachKind) {
  using K = LibFileKind;
  struct Case {
    const char* base;
    LibFileName want;
  } cases[] = {
      {"libjpeg-62.dll", {K::Dll, "libjpeg", "62"}},
      {"libpng16-16.dll", {K::Dll, "libpng16", "16"}},
      {"libwebp-7_1.dll", {K::Dll, "libwebp", "7_1"}},
      {"LIBTIFF-6.DLL", {K::Dll, "LIBTIFF", "6"}},
      {"libheif-x1.dll", {K::Dll, "libheif-x1", ""}},  // must start with a digit
      {"libaom-3-rc.dll", {K::Dll, "libaom-3-rc", ""}},
      {"zlib1.dll", {K::Dll, "zlib1", ""}},
      {"libjpeg.so.62.3.0", {K::So, "libjpeg", "62.3.0"}},
      {"libz.so.1", {K::So, "libz", "1"}},
      {"libfoo.so", {K::So, "libfoo", ""}},
      {"libfoo.solar.so.2", {K::So, "libfoo.solar", "2"}},
      {"libvips-cpp.so.8.18.7", {K::So, "libvips-cpp", "8.18.7"}},
      {"libjpeg.8.dylib", {K::Dylib, "libjpeg", "8"}},
      {"libpng16.16.dylib", {K::Dylib, "libpng16", "16"}},
      {"libz.1.2.13.dylib", {K::Dylib, "libz", "1.2.13"}},
      {"libfoo.bar.dylib", {K::Dylib, "libfoo.bar", ""}},
      {"libfoo.dylib", {K::Dylib, "libfoo", ""}},
      {"libcairo", {K::Other, "libcairo", ""}},
      {"", {K::Other, "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLibraryFileName(c.base), c.want) << c.base;
}

TEST(LibraryFileName, CodecPrefixes) {
  // An empty prefix would match any name.
  EXPECT_EQ(std::count(kCodecLibraryPrefixes.begin(), kCodecLibraryPrefixes.end(), ""), 0);
  // Matching ignores case, but a bare substring is not enough: libzstd and liborcus fail though
  // they begin with libz and liborc.
  for (const char* yes : {"libjpeg.so.62", "LIBJPEG-62.DLL", "libMagickCore-6.Q16.so.6", "libmagickwand.dll",
                          "libz.so.1", "libz1.dll", "libzlib.dll", "libz.dylib", "liborc-0.4.so.0",
                          "libpangocairo-1.0.so.0", "libwebpmux.so.3", "libopenjp2.so.7"})
    EXPECT_TRUE(hasCodecLibraryPrefix(yes)) << yes;
  for (const char* no :
       {"libzstd.so.1", "libvips.so.42", "libc.so.6", "libQt6Gui.so.6", "jpeg62.dll", "liborcus.so.0", ""})
    EXPECT_FALSE(hasCodecLibraryPrefix(no)) << no;
}

// The search runs over raw bytes, NULs included (the explicit length keeps them). A mozjpeg or
// jpegli marker wins over a libjpeg-turbo mention. The version follows "version" with outer dots
// trimmed, as in ".0.11.." giving "0.11". Markers are found in capitals too, and IJG text gives
// nothing.
TEST(JpegFlavour, FromTheLibrarysText) {
  struct Case {
    std::string contents;
    JpegFlavour want;
  } cases[] = {
      {std::string("..\0libjpeg-turbo version 2.1.5 (build 2023)\0..", 45), {"libjpeg-turbo", "2.1.5"}},
      {"LIBJPEGTURBO_VERSION", {"libjpeg-turbo", ""}},
      {"mozjpeg version 4.1.1 built on libjpeg-turbo version 2.1.0", {"mozjpeg", "4.1.1"}},
      {"jpegli version .0.11.. libjpeg-turbo", {"jpegli", "0.11"}},
      // A marker without a number gives way to the next one.
      {"mozjpeg version x, libjpeg-turbo version 3.0.1.", {"mozjpeg", "3.0.1"}},
      {"JPEGLI", {"jpegli", ""}},
      {"Independent JPEG Group's software, 9e", {"", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(jpegFlavourOf(c.contents), c.want) << c.contents;
}

// Traces: a dotted embedded version wins ("2.1.5"). Otherwise a dotted file version wins
// ("8.3.0"). "unknown" as a file version loses to an undotted embedded "3". With no embedded
// version, the name's "62" beats the file's "7". If all are empty the result is "unknown".
TEST(ChooseLibraryVersion, Order) {
  struct Case {
    const char *embedded, *file, *name, *want;
  } cases[] = {
      {"2.1.5", "6.2.0.0", "62", "2.1.5"},  // the embedded JPEG version when dotted
      {"3", "8.3.0", "62", "8.3.0"},        // else a dotted file version
      {"3", "unknown", "62", "3"},
      {"", "", "62.3.0", "62.3.0"},
      {"", "7", "62", "62"},
      {"", "7", "", "7"},
      {"", "", "", "unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseLibraryVersion(c.embedded, c.file, c.name), c.want)
        << c.embedded << "|" << c.file << "|" << c.name;
}

// Probes over made-up files: links, dependencies, JPEG flavours and header
// versions from tables.
LibraryProbes fakeProbes(std::map<std::string, std::string> links, std::map<std::string, Strings> needed,
                         std::map<std::string, JpegFlavour> jpeg,
                         std::map<std::string, std::string> fileVersions) {
  // Each probe looks the path up in its table. If the path is missing, resolve returns the path
  // itself and the others return empty values.
  LibraryProbes p;
  p.resolve = [links](const std::string& path) {
    const auto it = links.find(path);
    return it == links.end() ? path : it->second;
  };
  p.needed = [needed](const std::string& path) {
    const auto it = needed.find(path);
    return it == needed.end() ? Strings{} : it->second;
  };
  p.jpegFlavour = [jpeg](const std::string& path) {
    const auto it = jpeg.find(path);
    return it == jpeg.end() ? JpegFlavour{} : it->second;
  };
  p.fileVersion = [fileVersions](const std::string& path) {
    const auto it = fileVersions.find(path);
    return it == fileVersions.end() ? std::string() : it->second;
  };
  return p;
}

// Trace: libvips needs libjpeg.so.62, which resolves to libjpeg.so.62.3.0 holding libjpeg-turbo
// 2.1.5. That gives the flavoured name and the encoder mark. libpng16's version comes from its
// link target. libvips, libstdc++ and the unversioned libtiff.so are left out.
TEST(ImageLibraries, LinuxProcess) {
  const Strings loaded = {
      "/usr/lib/libvips.so.42", "/lib/libjpeg.so.62",  "/lib/libpng16.so.16",       "/lib/libz.so.1",
      "/other/libz.so.1.2",     "/lib/libstdc++.so.6", "/lib/libOpenEXR-3_1.so.30", "/lib/libtiff.so",
      "/lib/libcairo.so.2",     "/lib/libaom.so.3"};
  const auto probes =
      fakeProbes({{"/lib/libjpeg.so.62", "/lib/libjpeg.so.62.3.0"},
                  {"/lib/libpng16.so.16", "/lib/libpng16.so.16.39.0"},
                  {"/lib/libz.so.1", "/lib/libz.so.1.2.13"}},
                 {{"/usr/lib/libvips.so.42", {"libjpeg.so.62", "libpng16.so.16", "libc.so.6"}}},
                 {{"/lib/libjpeg.so.62.3.0", {"libjpeg-turbo", "2.1.5"}}}, {});
  const std::vector<LibVersion> want = {
      {"libOpenEXR-3_1", "30"},  // byte order: capitals first
      {"libaom", "3"},          {"libcairo", "2"}, {"libjpeg (libjpeg-turbo)", "2.1.5 (libvips encoder)"},
      {"libpng16", "16.39.0"},  // only JPEG libraries are marked
      {"libz", "1.2.13"},       // the longer of two versions
  };
  EXPECT_EQ(imageLibrariesFromPaths(loaded, probes), want);
}

// Both libjpeg files are loaded and the needed path gives only "@rpath/mozjpeg/...", so the
// "mozjpeg" directory picks the encoder. jpeg-turbo shows its embedded 3.0.1 rather than the
// file's 8.3.0. libwebp takes the file version 1.3.2 over the name's "7". Backslash paths parse
// too.
TEST(ImageLibraries, PicksTheJpegLibraryLibvipsLinks) {
  // Two JPEG libraries loaded: the marker in the needed path decides.
  const Strings loaded = {"/opt/lib/libvips.42.dylib",
                          "/opt/jpeg-turbo/lib/libjpeg.8.dylib",
                          "/opt/mozjpeg/lib/libjpeg.62.dylib",
                          "/System/Library/Frameworks/ImageIO.framework/Versions/A/libpng.dylib",
                          "C:\\app\\libwebp-7.dll",
                          "C:\\app\\libwebpmux-3.dll"};
  const auto probes =
      fakeProbes({}, {{"/opt/lib/libvips.42.dylib", {"@rpath/mozjpeg/libjpeg.62.dylib"}}},
                 {{"/opt/jpeg-turbo/lib/libjpeg.8.dylib", {"libjpeg-turbo", "3.0.1"}},
                  {"/opt/mozjpeg/lib/libjpeg.62.dylib", {"mozjpeg", "4.1.5"}}},
                 {{"/opt/jpeg-turbo/lib/libjpeg.8.dylib", "8.3.0"}, {"C:\\app\\libwebp-7.dll", "1.3.2"}});
  const std::vector<LibVersion> want = {
      {"libjpeg (libjpeg-turbo)", "3.0.1"},
      {"libjpeg (mozjpeg)", "4.1.5 (libvips encoder)"},
      {"libwebp", "1.3.2"},
      {"libwebpmux", "3"},
  };
  EXPECT_EQ(imageLibrariesFromPaths(loaded, probes), want);

  // The needed path itself loaded wins over any guess.
  const auto exact =
      fakeProbes({}, {{"/opt/lib/libvips.42.dylib", {"/opt/jpeg-turbo/lib/libjpeg.8.dylib"}}}, {}, {});
  // With no flavours probed, both files are named "libjpeg" and merge. "8 (libvips encoder)" is
  // longer than "62", so it stays.
  std::vector<LibVersion> got =
      imageLibrariesFromPaths({"/opt/lib/libvips.42.dylib", "/opt/mozjpeg/lib/libjpeg.62.dylib",
                               "/opt/jpeg-turbo/lib/libjpeg.8.dylib"},
                              exact);
  // Same name: the longer version text stays.
  EXPECT_EQ(got, (std::vector<LibVersion>{{"libjpeg", "8 (libvips encoder)"}}));
}

// A 64-bit little-endian shared object: header, a load segment over the
// whole file at address 0x10000, a dynamic segment and a string table.
struct ElfImage {
  // Offsets of the dynamic entries and the string table are kept so damaged cases can patch single
  // fields.
  std::vector<std::uint8_t> bytes;
  size_t dynamicAt = 0, stringsAt = 0;
};

// Writes the low n bytes of v little-endian at the offset, growing the buffer when needed.
void put(std::vector<std::uint8_t>& b, size_t at, std::uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Layout: a 64-byte header, then two 56-byte program headers at 64 and 120, then the dynamic array
// at 176. The array holds one DT_NEEDED per name plus DT_STRTAB, DT_STRSZ and DT_NULL, 16 bytes
// each, with the strings after. For two names that is 5 entries, putting the strings at 176 + 80 =
// 256.
ElfImage makeElf(const Strings& needed) {
  constexpr std::uint64_t kBase = 0x10000;
  ElfImage e;
  auto& b = e.bytes;
  b.assign(64, 0);
  std::memcpy(b.data(),
              "\x7f"
              "ELF",
              4);
  // Class 2 is 64-bit, data 1 is little-endian, and the ident version is 1.
  b[4] = 2;
  b[5] = 1;
  b[6] = 1;
  put(b, 16, 3, 2);  // ET_DYN
  // Machine 62 is x86-64.
  put(b, 18, 62, 2);
  put(b, 32, 64, 8);  // phoff
  put(b, 52, 64, 2);  // ehsize
  put(b, 54, 56, 2);  // phentsize
  put(b, 56, 2, 2);   // phnum
  // A leading NUL keeps every name offset above 0.
  std::string strings(1, '\0');
  std::vector<size_t> at;
  for (const std::string& n : needed) {
    at.push_back(strings.size());
    strings += n + '\0';
  }
  e.dynamicAt = 64 + 2 * 56;
  const size_t entries = needed.size() + 3;
  e.stringsAt = e.dynamicAt + entries * 16;
  const size_t end = e.stringsAt + strings.size();
  // PT_LOAD
  put(b, 64, 1, 4);
  put(b, 64 + 8, 0, 8);
  put(b, 64 + 16, kBase, 8);
  put(b, 64 + 32, end, 8);
  put(b, 64 + 40, end, 8);
  // PT_DYNAMIC
  put(b, 120, 2, 4);
  put(b, 120 + 8, e.dynamicAt, 8);
  put(b, 120 + 16, kBase + e.dynamicAt, 8);
  put(b, 120 + 32, entries * 16, 8);
  size_t d = e.dynamicAt;
  for (size_t i = 0; i < needed.size(); ++i, d += 16) {
    // DT_NEEDED (tag 1) holds the name's offset into the string table.
    put(b, d, 1, 8);
    put(b, d + 8, at[i], 8);
  }
  // DT_STRTAB (tag 5) is a virtual address, and DT_STRSZ (tag 10) is the table's size.
  put(b, d, 5, 8);
  put(b, d + 8, kBase + e.stringsAt, 8);
  put(b, d + 16, 10, 8);
  put(b, d + 24, strings.size(), 8);
  put(b, d + 32, 0, 8);  // DT_NULL
  put(b, d + 40, 0, 8);
  // The dynamic array ends exactly at stringsAt, so the strings are appended right after it.
  b.resize(e.stringsAt);
  b.insert(b.end(), strings.begin(), strings.end());
  return e;
}

TEST(ElfNeeded, ReadsAWellFormedFile) {
  const ElfImage e = makeElf({"libjpeg.so.62", "libc.so.6"});
  EXPECT_EQ(elfNeededLibraries(e.bytes), (Strings{"libjpeg.so.62", "libc.so.6"}));
}

// Each case damages its own copy. With one name, dynamicAt+8 is that name's offset, dynamicAt+24
// is DT_STRTAB's address and dynamicAt+40 is DT_STRSZ. The string table is 15 bytes
// ("\0libjpeg.so.62\0"), so a size of 5 cuts the name short.
TEST(ElfNeeded, MalformedFilesGiveNothing) {
  const ElfImage good = makeElf({"libjpeg.so.62"});
  struct Case {
    const char* what;
    std::function<void(ElfImage&)> spoil;
  } cases[] = {
      {"32-bit", [](ElfImage& e) { e.bytes[4] = 1; }},
      {"big-endian", [](ElfImage& e) { e.bytes[5] = 2; }},
      {"not ELF", [](ElfImage& e) { e.bytes[1] = 'X'; }},
      {"program headers far away", [](ElfImage& e) { put(e.bytes, 32, ~0ull - 10, 8); }},
      {"short program headers", [](ElfImage& e) { put(e.bytes, 54, 32, 2); }},
      {"many program headers past the end", [](ElfImage& e) { put(e.bytes, 56, 0xffff, 2); }},
      {"dynamic segment past the end", [](ElfImage& e) { put(e.bytes, 120 + 8, 1ull << 40, 8); }},
      {"dynamic segment of 2^63 bytes", [](ElfImage& e) { put(e.bytes, 120 + 32, 1ull << 63, 8); }},
      {"string table outside every segment", [](ElfImage& e) { put(e.bytes, e.dynamicAt + 24, 0x100, 8); }},
      {"string table address wrapping", [](ElfImage& e) { put(e.bytes, e.dynamicAt + 24, ~0ull, 8); }},
      {"name outside the string table", [](ElfImage& e) { put(e.bytes, e.dynamicAt + 8, 1ull << 32, 8); }},
      {"string table cut before the name's end", [](ElfImage& e) { put(e.bytes, e.dynamicAt + 40, 5, 8); }},
      {"truncated file", [](ElfImage& e) { e.bytes.resize(e.bytes.size() - 3); }},
  };
  for (const Case& c : cases) {
    ElfImage e = good;
    c.spoil(e);
    EXPECT_EQ(elfNeededLibraries(e.bytes), Strings{}) << c.what;
  }
  // Every shorter prefix of a good file is read without a fault.
  for (size_t n = 0; n < good.bytes.size(); ++n)
    EXPECT_EQ(elfNeededLibraries(std::span(good.bytes.data(), n)), Strings{}) << n;
}

// The library is looked for beside the test programs, and the test is skipped when it isn't
// bundled. A path that doesn't exist gives an empty list rather than an error.
TEST(ElfNeeded, TheBundledImagingLibrary) {
  std::string lib;
  for (const auto& entry : fs::directory_iterator(VESK_BIN_DIR))
    if (entry.path().filename().string().starts_with("libvips")) lib = entry.path().string();
  if (lib.empty()) GTEST_SKIP() << "no libvips beside the programs (a build on the system's)";
  const Strings needed = elfNeededLibrariesOfFile(lib);
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end())
      << testing::PrintToString(needed);
  EXPECT_EQ(elfNeededLibrariesOfFile(lib + ".missing"), Strings{});
}

// Checks the live process: libc.so.6 must be among the modules, and no path may appear twice.
TEST(LoadedModules, ThisProcess) {
  const Strings paths = loadedModulePaths();
  EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
    return p.find("libc.so.6") != std::string::npos;
  })) << testing::PrintToString(paths);
  Strings sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace vesk::guiutil
