/*
 * Tests the clipboard image import helpers: MIME normalisation and bitmap-type recognition,
 * extension sniffing from content, choosing one clipboard representation, a quick importability
 * check from format names alone, wrapping a bare device-independent bitmap into a BMP file, and
 * naming and exclusively creating the file an import is written to. FakeClipboard supplies the
 * format list and a reader callback that counts reads, so the picker tests can check which formats
 * were actually fetched. Most tests run a table of cases in a loop and tag each failure with its
 * input or description.
 */
#include "guiutil/clipboard_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::guiutil {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Copies every char of the string, so literals built with the s suffix keep their embedded zero
// bytes and full length.
ByteVec bytes(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// A PNG signature followed by filler; only the leading signature matters to the sniffer, as the
// one-byte-short case below shows.
const std::string kPNG = "\x89PNG\r\n\x1a\n"s + "rest of a png";
const std::string kJPEG = "\xff\xd8\xff\xe0"s + "jfif";

// clipboardMIME lowercases, trims spaces and drops anything from a semicolon on, so a type that is
// empty before its semicolon comes out as an empty string.
TEST(ClipboardMIME, Normalises) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"image/png", "image/png"},
      {"  Image/PNG  ", "image/png"},
      {"image/BMP ; charset=binary", "image/bmp"},
      {"text/plain;charset=utf-8", "text/plain"},
      {";image/png", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboardMIME(c.in), c.want) << c.in;
  // Each of these six bitmap spellings must count as a bitmap type.
  for (const char* m :
       {"image/bmp", "image/dib", "image/x-bmp", "image/x-dib", "image/x-ms-bmp", "image/x-win-bitmap"})
    EXPECT_TRUE(isClipboardBitmapMIME(m)) << m;
  // Negatives: an encoded type, the toolkit's own image type, a longer name that merely starts
  // like a bitmap type, and the empty string.
  for (const char* m : {"image/png", "application/x-qt-image", "image/bmpx", ""})
    EXPECT_FALSE(isClipboardBitmapMIME(m)) << m;
}

// sniffClipboardExt decides from leading bytes only. Each signature is paired with a near miss (a
// byte short, a wrong variant, a different RIFF form, a wrong byte order) that must give an empty
// string, as must text and empty data.
TEST(SniffClipboardExt, Signatures) {
  // Builds a box of a four-byte size field, the ftyp tag, a four-character brand and four zero
  // bytes; the brand alone chooses .heic, .heif or .avif, and an unknown brand gives nothing.
  const auto ftyp = [](const std::string& brand) { return "\0\0\0\x18"s + "ftyp" + brand + "\0\0\0\0"s; };
  struct Case {
    std::string data;
    const char* want;
  } cases[] = {
      {kPNG, ".png"},
      {"\x89PNG\r\n\x1a"s, ""},  // one byte short of the signature
      {kJPEG, ".jpg"},
      {"\xff\xd8"s, ""},
      {"GIF87a...", ".gif"},
      {"GIF89a...", ".gif"},
      {"GIF88a...", ""},
      {"RIFF\x10\0\0\0WEBPVP8 "s, ".webp"},
      {"RIFF\x10\0\0\0WEBP"s, ".webp"},
      {"RIFF\x10\0\0\0WAVE"s, ""},
      {"II\x2a\0"s, ".tif"},
      {"MM\0\x2a"s, ".tif"},
      {"II\0\x2a"s, ""},
      {"\0\0\0\x0cJXL \r\n\x87\n"s, ".jxl"},
      {"\0\0\0\x0cJXL \r\n\x87"s, ""},  // container box needs 12 bytes
      {"\xff\x0a"s, ".jxl"},
      {ftyp("heic"), ".heic"},
      {ftyp("hevx"), ".heic"},
      {ftyp("mif1"), ".heif"},
      {ftyp("msf1"), ".heif"},
      {ftyp("avif"), ".avif"},
      {ftyp("avis"), ".avif"},
      {ftyp("isom"), ""},
      {"\0\0\0\x18"s + "ftypavi", ""},  // brand cut short
      {"<svg/>", ""},
      {"", ""},
  };
  // PrintToString escapes the non-printable bytes, so a failing case can be read in the output.
  for (const Case& c : cases)
    EXPECT_EQ(sniffClipboardExt(bytes(c.data)), c.want) << testing::PrintToString(c.data);
}

// A clipboard of formats in order, each with its data; counts the reads.
struct FakeClipboard {
  // Formats in clipboard order with their data; a name may appear twice, and a read returns the
  // first entry with that exact name.
  std::vector<std::pair<std::string, std::string>> entries;
  // Mutable so the const reader() can count; every format asked for is counted, present or not.
  mutable std::map<std::string, int> reads;

  std::vector<std::string> formats() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
  }
  // The reader captures this, so the FakeClipboard must outlive every call to it; a format that is
  // not listed reads as an empty ByteVec.
  ClipboardReader reader() const {
    return [this](const std::string& format) {
      ++reads[format];
      for (const auto& e : entries)
        if (e.first == format) return bytes(e.second);
      return ByteVec{};
    };
  }
};

// Each case gives the clipboard in order, whether the caller already holds a toolkit image, and
// which extensions can be loaded. A pick names an extension, the bytes to save and whether they
// must be converted to PNG; every converted pick carries .png, and with noPng the bitmap cannot be
// converted, so nothing is picked.
TEST(PickClipboardImage, ChoosesTheBestRepresentation) {
  // A bitmap header without the file header; bmp puts the two-byte file prefix in front, so the
  // picker sees both shapes.
  const std::string dib = "\x28\0\0\0 a bitmap's header and pixels"s;
  const std::string bmp = "BM" + dib;
  const auto all = [](std::string_view) { return true; };
  const auto noWebp = [](std::string_view ext) { return ext != ".webp"; };
  const auto noPng = [](std::string_view ext) { return ext != ".png"; };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> clipboard;
    bool toolkitImage;
    std::function<bool(std::string_view)> loadable;
    std::optional<ClipboardPick> want;
  } cases[] = {
      {"encoded data wins over a bitmap listed first",
       {{"image/bmp", bmp}, {"image/png", kPNG}},
       false,
       all,
       ClipboardPick{".png", bytes(kPNG), false}},
      {"the first loadable encoded type wins",
       {{"image/jpeg", kJPEG}, {"image/png", kPNG}},
       false,
       all,
       ClipboardPick{".jpg", bytes(kJPEG), false}},
      {"the extension comes from the content, not the type",
       {{"image/jpeg", kPNG}},
       false,
       all,
       ClipboardPick{".png", bytes(kPNG), false}},
      {"a bare bitmap is converted",
       {{"image/x-dib", dib}},
       false,
       all,
       ClipboardPick{".png", bytes(dib), true}},
      {"unrecognised image data falls back to the bitmap",
       {{"image/svg+xml", "<svg/>"}, {"image/bmp", bmp}},
       false,
       all,
       ClipboardPick{".png", bytes(bmp), true}},
      {"an empty bitmap gives way to the next",
       {{"image/bmp", ""}, {"image/dib", dib}, {"image/x-bmp", bmp}},
       false,
       all,
       ClipboardPick{".png", bytes(dib), true}},
      {"the toolkit's image alone",
       {{"application/x-qt-image", ""}},
       false,
       all,
       ClipboardPick{".png", {}, true}},
      {"a toolkit image known to the caller", {}, true, all, ClipboardPick{".png", {}, true}},
      {"an unloadable format is passed over",
       {{"image/webp", "RIFF\x10\0\0\0WEBPVP8 "s}, {"image/bmp", bmp}},
       false,
       noWebp,
       ClipboardPick{".png", bytes(bmp), true}},
      {"no PNG support, no conversion", {{"image/bmp", bmp}}, true, noPng, std::nullopt},
      {"text only", {{"text/plain", "hello"}, {"text/uri-list", "file:///a.png"}}, false, all, std::nullopt},
      {"nothing", {}, false, all, std::nullopt},
  };
  for (const Case& c : cases) {
    // reads starts empty for each case, so the check below only sees this case's reads.
    FakeClipboard cb{c.clipboard, {}};
    const auto got = pickClipboardImage(cb.formats(), cb.reader(), c.toolkitImage, c.loadable);
    // ASSERT ends the whole test at the first case whose presence of a pick differs, since the
    // field checks below would dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    // Only picks get their fields and reads checked.
    if (!got) continue;
    EXPECT_EQ(got->ext, c.want->ext) << c.what;
    EXPECT_EQ(got->bytes, c.want->bytes) << c.what;
    EXPECT_EQ(got->convertToPNG, c.want->convertToPNG) << c.what;
    EXPECT_FALSE(cb.reads.contains("text/plain")) << c.what;
  }
}

// Both GIF entries normalise to image/gif and hold no GIF signature. The picker reads that type
// once, skips the duplicate, takes the PNG and never reads the JPEG after it.
TEST(PickClipboardImage, ReadsEachTypeOnceAndStopsAtTheWinner) {
  FakeClipboard cb{{{"image/gif", "not a gif"},
                    {"IMAGE/GIF; x=1", "not a gif"},
                    {"image/png", kPNG},
                    {"image/jpeg", kJPEG}},
                   {}};
  const auto got =
      pickClipboardImage(cb.formats(), cb.reader(), false, [](std::string_view) { return true; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ext, ".png");
  // Reads are keyed by the raw format string, so a read of the second GIF entry would show up here
  // as IMAGE/GIF; equality also rules out any read of image/jpeg.
  EXPECT_EQ(cb.reads, (std::map<std::string, int>{{"image/gif", 1}, {"image/png", 1}}));
}

// clipboardFormatsImportable looks at names only: any encoded image type is enough, while a bitmap
// or the toolkit image also needs PNG to be loadable, since both are converted to PNG.
TEST(ClipboardFormatsImportable, FromTheTypesAlone) {
  const auto all = [](std::string_view) { return true; };
  const auto noPng = [](std::string_view ext) { return ext != ".png"; };
  struct Case {
    std::vector<std::string> formats;
    bool pngLoadable;
    bool want;
  } cases[] = {
      {{"image/png"}, true, true},
      {{"text/plain", "Image/WebP"}, false, true},  // unverified: the import may still find nothing
      {{"image/bmp"}, true, true},
      {{"image/bmp"}, false, false},
      {{"application/x-qt-image"}, true, true},
      {{"application/x-qt-image"}, false, false},
      {{"text/plain", "text/html"}, true, false},
      {{}, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clipboardFormatsImportable(c.formats, c.pngLoadable ? ExtLoadable(all) : ExtLoadable(noPng)),
              c.want)
        << testing::PrintToString(c.formats);
}

// A device-independent bitmap: the header of `headerSize` bytes with the
// given fields, then `extra` bytes of colour table and pixels.
ByteVec dib(std::uint32_t headerSize, int bits, std::uint32_t coloursUsed, std::uint32_t compression,
            size_t extra) {
  // Zero-filled, so the fields left unset, such as compression and colours used, read as 0.
  ByteVec d(headerSize + extra, 0);
  // Writes the low n bytes of v little-endian from offset at, stopping at the end of the buffer.
  const auto put = [&d](size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n && at + i < d.size(); ++i) d[at + i] = std::uint8_t(v >> (8 * i));
  };
  put(0, headerSize, 4);
  // A 12-byte core header keeps the bit count at offset 10 and has no compression or colours-used
  // fields; larger headers keep bits at 14, compression at 16 and colours used at 32.
  if (headerSize == 12) {
    put(10, bits, 2);
  } else {
    put(14, bits, 2);
    put(16, compression, 4);
    put(32, coloursUsed, 4);
  }
  return d;
}

// bmpFileBytes prepends a 14-byte file header whose last field is where the pixels start: 14 plus
// the header size plus any colour table or masks. For 8 bits with no count the table has 256
// four-byte entries, so 14 + 40 + 1024; a count of 256 above what 4 bits allow falls back to 16
// entries, so 64 bytes; a core header uses three-byte entries, 768 for 8 bits; masks take 12 or 16
// bytes after a 40-byte header.
TEST(BmpFileBytes, PixelOffsets) {
  struct Case {
    const char* what;
    ByteVec data;
    std::optional<std::uint32_t> offset;  // nothing: returned unchanged
  } cases[] = {
      {"8 bits, no colours-used count", dib(40, 8, 0, 0, 1024 + 64), 14 + 40 + 1024},
      {"colours-used count", dib(40, 8, 16, 0, 64 + 64), 14 + 40 + 64},
      {"256 colours used is no count", dib(40, 4, 256, 0, 64 + 64), 14 + 40 + 64},
      {"1 bit", dib(40, 1, 0, 0, 8 + 4), 14 + 40 + 8},
      {"24 bits, plain", dib(40, 24, 0, 0, 12), 14 + 40},
      {"bit fields after a 40-byte header", dib(40, 32, 0, 3, 12 + 4), 66},
      {"alpha bit fields", dib(40, 32, 0, 6, 16 + 4), 70},
      {"bit fields inside a V4 header", dib(108, 32, 0, 3, 4), 14 + 108},
      {"V5 header, 8 bits", dib(124, 8, 0, 0, 1024), 14 + 124 + 1024},
      {"52- and 56-byte headers", dib(56, 4, 0, 0, 64), 14 + 56 + 64},
      {"core header, 8 bits", dib(12, 8, 0, 0, 768 + 4), 14 + 12 + 768},
      {"core header, 24 bits", dib(12, 24, 0, 0, 8), 14 + 12},
      {"colour table past the end", dib(40, 8, 0, 0, 100), std::nullopt},
      {"a table that ends exactly at the end", dib(40, 8, 0, 0, 1024), 14 + 40 + 1024},
      {"unknown header size", dib(64, 8, 0, 0, 1024), std::nullopt},
      {"header size past the data", dib(40, 8, 0, 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    const ByteVec got = bmpFileBytes(c.data);
    // A rejected input comes back byte for byte unchanged, not as an error.
    if (!c.offset) {
      EXPECT_EQ(got, c.data) << c.what;
      continue;
    }
    // Exactly 14 bytes are added in front of the input.
    ASSERT_EQ(got.size(), c.data.size() + 14) << c.what;
    EXPECT_EQ(std::string(got.begin(), got.begin() + 2), "BM") << c.what;
    // Reads a little-endian 32-bit field; the top byte is widened before its shift by 24 so the
    // value stays unsigned.
    const auto le32 = [&got](size_t at) {
      return std::uint32_t(got[at] | got[at + 1] << 8 | got[at + 2] << 16 | std::uint32_t(got[at + 3]) << 24);
    };
    // The file size field counts the file header too.
    EXPECT_EQ(le32(2), got.size()) << c.what;
    // The four reserved bytes after the size must be zero.
    EXPECT_EQ(le32(6), 0u) << c.what;
    EXPECT_EQ(le32(10), *c.offset) << c.what;
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), got.begin() + 14)) << c.what;
  }
  // Already a file, or too short to be a header: as given.
  for (const std::string& s : {"BM"s + std::string(60, '\0'), "\x28\0\0\0 short"s})
    EXPECT_EQ(bmpFileBytes(bytes(s)), bytes(s));
}

// tm_year counts from 1900 and tm_mon from 0, so the stamp shows the last two digits of the year,
// tm_mon plus one, the day, then hour, minute and second, each as two digits.
TEST(ClipboardNames, BaseAndCandidates) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 22;
  t.tm_min = 5;
  t.tm_sec = 1;
  EXPECT_EQ(clipboardImageBase(t), "Clipboard image 251213-220501");
  // A year that is a multiple of 100 shows as 00, and zeroed time fields give 000000.
  t = std::tm{};
  t.tm_year = 2100 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  EXPECT_EQ(clipboardImageBase(t), "Clipboard image 000102-000000");
  // Attempt 1 uses the bare base; each later attempt n adds -n before the extension.
  EXPECT_EQ(clipboardCandidateName("b", 1, ".png"), "b.png");
  EXPECT_EQ(clipboardCandidateName("b", 2, ".png"), "b-2.png");
  EXPECT_EQ(clipboardCandidateName("b", 9999, ".jxl"), "b-9999.jxl");
}

// reserveClipboardFile creates the first free candidate name in the folder and returns its full
// path; name() reduces a result to the file name, or to the error text on failure.
TEST(ReserveClipboardFile, TakesTheFirstFreeNameExclusively) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  const auto name = [](const Result<std::string>& r) {
    return r ? fs::path(*r).filename().string() : r.error().text;
  };

  EXPECT_EQ(name(reserveClipboardFile(d, "b", ".png")), "b.png");
  EXPECT_EQ(name(reserveClipboardFile(d, "b", ".png")), "b-2.png");
  // Each extension has its own sequence, so .jpg starts again at the bare name.
  EXPECT_EQ(name(reserveClipboardFile(d, "b", ".jpg")), "b.jpg");
  // A name taken by anything, even a dangling link, is passed over and the
  // link's target never created.
  std::ofstream(dir / "b-3.png") << "someone's";
  // A dangling link still occupies its name.
  fs::create_symlink(dir / "elsewhere", dir / "b-4.png");
  EXPECT_EQ(name(reserveClipboardFile(d, "b", ".png")), "b-5.png");
  // Creation did not follow the link to its target.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  // 9 is the length of the text written above, so the existing file was neither truncated nor
  // rewritten.
  EXPECT_EQ(fs::file_size(dir / "b-3.png"), 9u);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "b-5.png").c_str(), &st), 0);
  // The reserved file is readable and writable by its owner only, and left empty for the caller to
  // fill.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Out of attempts, and a folder that is not there.
  EXPECT_EQ(name(reserveClipboardFile(d, "b", ".png", 5)), std::string(kClipboardUnavailable));
  const auto missing = reserveClipboardFile(d + "/missing", "b", ".png");
  ASSERT_FALSE(missing);
  // A missing folder is reported as NotFound rather than as running out of attempts.
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound)) << missing.error().text;
}

}  // namespace
}  // namespace vesk::guiutil
