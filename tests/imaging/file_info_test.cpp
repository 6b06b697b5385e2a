// The PNG chunk probe and Inspect, on crafted files and the corpus.
#include "imaging/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "container/byte_reader.h"
#include "container/png_probe.h"
#include "container/tiff_probe.h"
#include "imaging/image.h"
#include "imaging/pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Computes CRC-32 as PNG uses it: start at all ones, shift right a bit at a time, XOR 0xEDB88320
// when the low bit was set (0u - (c & 1u) is all ones then, zero otherwise), and invert at the
// end. It covers the bytes from `from` to the end, so the caller can leave out the length field.
std::uint32_t crc32(const Bytes& b, size_t from) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < b.size(); ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Appends v most significant byte first, the order PNG uses for lengths, CRCs and acTL fields.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A chunk with a correct CRC, so real decoders accept it.
Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes c;
  put32(c, static_cast<std::uint32_t>(data.size()));
  // The length fills the first four bytes, so the type starts at 4, and the CRC covers only type
  // and data.
  size_t typeAt = c.size();
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  put32(c, crc32(c, typeAt));
  return c;
}

// The eight-byte PNG signature that starts every probe row except those testing its absence or
// corruption.
const Bytes kSig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

Bytes ihdr(std::uint8_t depth, std::uint8_t colourType) {
  // IHDR data is 13 bytes: width 1 and height 1 as big-endian words, then depth and colour type,
  // then zero compression, filter and interlace bytes.
  return pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, depth, colourType, 0, 0, 0});
}
Bytes actl(std::uint32_t frames) {
  // acTL data is the frame count followed by a zero play count, eight bytes in all.
  Bytes d;
  put32(d, frames);
  put32(d, 0);
  return pngChunk("acTL", d);
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes rawChunkHeader(std::uint32_t length, const char* type) {
  // Writes only a length and a type, with no data or CRC, so a row can claim a length that the
  // bytes after it do not hold.
  Bytes c;
  put32(c, length);
  c.insert(c.end(), type, type + 4);
  return c;
}

// acTL and tRNS count only before the first IDAT. An acTL too short for its count sets
// HasAnimationControl but no NumFrames, and 0xFFFFFFFF frames clamps to 2147483647. A wrong-sized
// or truncated IHDR, a bad signature or empty input gives an empty PNGInfo. A chunk whose length
// runs past the end stops the probe with what came before it.
TEST(PNGProbe, CraftedBytes) {
  const Bytes idat = pngChunk("IDAT", {1, 2, 3});
  const Bytes iend = pngChunk("IEND", {});
  struct Row {
    const char* name;
    Bytes bytes;
    container::PNGInfo want;
  };
  const std::vector<Row> rows = {
      {"palette 4-bit",
       join({kSig, ihdr(4, 3), pngChunk("PLTE", Bytes(6, 0)), idat, iend}),
       {.Paletted = true, .HeaderBitDepth = 4}},
      {"palette with tRNS",
       join({kSig, ihdr(8, 3), pngChunk("tRNS", {0}), idat}),
       {.Paletted = true, .HeaderBitDepth = 8, .HasTRNS = true}},
      {"RGBA", join({kSig, ihdr(8, 6), idat}), {.HeaderBitDepth = 8, .AlphaColorType = true}},
      {"grey alpha 16", join({kSig, ihdr(16, 4), idat}), {.HeaderBitDepth = 16, .AlphaColorType = true}},
      {"acTL before IDAT",
       join({kSig, ihdr(8, 2), actl(7), idat}),
       {.HeaderBitDepth = 8, .HasAnimationControl = true, .NumFrames = 7}},
      {"acTL after IDAT", join({kSig, ihdr(8, 2), idat, actl(7), iend}), {.HeaderBitDepth = 8}},
      {"tRNS after IDAT", join({kSig, ihdr(8, 2), idat, pngChunk("tRNS", {0, 0})}), {.HeaderBitDepth = 8}},
      {"short acTL",
       join({kSig, ihdr(8, 2), pngChunk("acTL", {0, 1}), idat}),
       {.HeaderBitDepth = 8, .HasAnimationControl = true}},
      {"huge frame count",
       join({kSig, ihdr(8, 2), actl(0xFFFFFFFFu)}),
       {.HeaderBitDepth = 8, .HasAnimationControl = true, .NumFrames = 2147483647}},
      {"short IHDR ends the probe", join({kSig, pngChunk("IHDR", Bytes(12, 0)), actl(2)}), {}},
      {"truncated IHDR", join({kSig, rawChunkHeader(13, "IHDR"), {0, 0, 0, 1}}), {}},
      {"huge chunk length",
       join({kSig, ihdr(8, 3), rawChunkHeader(0xFFFFFFF0u, "zTXt"), actl(2)}),
       {.Paletted = true, .HeaderBitDepth = 8}},
      {"truncated acTL",
       join({kSig, ihdr(8, 2), rawChunkHeader(8, "acTL"), {0, 0}}),
       {.HeaderBitDepth = 8, .HasAnimationControl = true}},
      {"signature only", kSig, {}},
      {"bad signature", join({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00}, ihdr(8, 6)}), {}},
      {"empty", {}, {}},
  };
  for (const Row& r : rows) {
    // MemoryReader serves the row's bytes, so the probe runs without touching disk.
    container::MemoryReader in(r.bytes);
    container::PNGInfo got = container::ProbePNGInfo(in);
    EXPECT_EQ(got, r.want) << r.name;
  }
  // An alpha colour type wins over tRNS and reports alpha; tRNS alone is simple; neither is none,
  // and then HasTransparency is false.
  EXPECT_STREQ((container::PNGInfo{.HasTRNS = true, .AlphaColorType = true}.Transparency()), "alpha");
  EXPECT_STREQ((container::PNGInfo{.HasTRNS = true}.Transparency()), "simple");
  EXPECT_STREQ(container::PNGInfo{}.Transparency(), "none");
  EXPECT_FALSE(container::PNGInfo{}.HasTransparency());
}

TEST(PNGProbe, FilesAndNonRegularPaths) {
  vesk::test::TempDir dir;
  // A directory and a missing path both give the default PNGInfo instead of an error.
  EXPECT_EQ(container::ProbePNGInfo(dir.path().string()), container::PNGInfo{});
  EXPECT_EQ(container::ProbePNGInfo((dir / "missing.png").string()), container::PNGInfo{});
  std::ofstream(dir / "empty.png").close();
  // An empty file has no signature, so it cannot count as animated.
  EXPECT_FALSE(container::PNGHasAnimation((dir / "empty.png").string()));
  auto apng = vesk::test::corpusFile("anim-apng-ball-100x100.png");
  VESK_REQUIRE_FILE(apng);
  container::PNGInfo a = container::ProbePNGInfo(apng.string());
  EXPECT_TRUE(a.HasAnimationControl);
  // The corpus APNG declares 20 frames in its acTL.
  EXPECT_EQ(a.NumFrames, 20);
  EXPECT_TRUE(container::PNGHasAnimation(apng.string()));
  container::PNGInfo t =
      container::ProbePNGInfo(vesk::test::corpusFile("pngsuite-tbbn3p08-palette-trns-32x32.png").string());
  EXPECT_TRUE(t.Paletted && t.HasTRNS);
}

void writeBytes(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // Reads the whole file into memory; a path that cannot be opened yields no bytes.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A 3-band 8x6 test PNG written by libvips, optionally as a palette image.
Bytes makePNG(const fs::path& p, int bands, bool palette, int bitdepth) {
  // libvips must be started before the image calls below; a failed Init is recorded, but the
  // function goes on.
  EXPECT_TRUE(Init());
  std::vector<std::uint8_t> px(8 * 6 * bands);
  // Multiplying by 37 modulo 251 makes the bytes vary from pixel to pixel, so a palette save has
  // more than one colour.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) % 251);
  VipsImage* im = vips_image_new_from_memory_copy(px.data(), px.size(), 8, 6, bands, VIPS_FORMAT_UCHAR);
  // With palette set, libvips saves a palette image at the given bit depth; otherwise it saves
  // plain samples.
  int rc = palette ? vips_pngsave(im, p.c_str(), "palette", TRUE, "bitdepth", bitdepth, nullptr)
                   : vips_pngsave(im, p.c_str(), nullptr);
  g_object_unref(im);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  // Returns the written bytes so tests can splice chunks into them.
  return readBytes(p);
}

// Inserts a chunk before the first IDAT (or after it) of a whole PNG file.
Bytes insertChunk(const Bytes& png, const Bytes& chunk, bool afterIDAT) {
  // Chunks start after the eight-byte signature.
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    // The length is big-endian, and next skips length, type and CRC (12 bytes) plus the data.
    std::uint32_t len = (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    bool isIDAT = std::equal(png.begin() + pos + 4, png.begin() + pos + 8, "IDAT");
    size_t next = pos + 12 + len;
    if (isIDAT) {
      // Only the first IDAT counts: before means at its own start, after means at the start of the
      // chunk that follows it.
      size_t at = afterIDAT ? next : pos;
      Bytes out(png.begin(), png.begin() + at);
      out.insert(out.end(), chunk.begin(), chunk.end());
      out.insert(out.end(), png.begin() + at, png.end());
      return out;
    }
    pos = next;
  }
  // Leaving the loop means no IDAT was found, which fails the test and returns the file unchanged.
  ADD_FAILURE() << "no IDAT";
  return png;
}

TEST(Inspect, PaletteAndAnimationControlInGeneratedPNGs) {
  vesk::test::TempDir dir;
  makePNG(dir / "p4.png", 3, true, 4);
  auto p4 = Inspect((dir / "p4.png").string());
  ASSERT_TRUE(p4) << p4.error().text;
  EXPECT_EQ(p4->FormatName, "PNG");
  // A 4-bit palette image reports its header bit depth, 4, as BitsPerPixel.
  EXPECT_EQ(p4->BitsPerPixel, 4);
  EXPECT_EQ(p4->Color, "palette");
  EXPECT_TRUE(p4->HasPalette);
  EXPECT_EQ(p4->Transparency, "none");
  EXPECT_EQ(p4->Width, 8);
  EXPECT_EQ(p4->Height, 6);

  Bytes rgb = makePNG(dir / "rgb.png", 3, false, 8);
  writeBytes(dir / "late.png", insertChunk(rgb, actl(3), true));
  auto late = Inspect((dir / "late.png").string());
  ASSERT_TRUE(late) << late.error().text;
  // The acTL spliced in after IDAT is ignored, as in the probe rows, so the file stays a single
  // frame.
  EXPECT_FALSE(late->IsAnimated);
  EXPECT_EQ(late->Frames, 1);
  EXPECT_EQ(late->Color, "rgb");

  writeBytes(dir / "early.png", insertChunk(rgb, actl(3), false));
  auto early = Inspect((dir / "early.png").string());
  ASSERT_TRUE(early) << early.error().text;
  // The same chunk placed before IDAT makes the file animated with its count of 3.
  EXPECT_TRUE(early->IsAnimated);
  EXPECT_EQ(early->Frames, 3);

  // A PNG named .jpg keeps its own container's answers.
  makePNG(dir / "rgba.png", 4, false, 8);
  // The copy has a .jpg name but PNG bytes, and format, transparency and colour must come from the
  // content.
  fs::copy_file(dir / "rgba.png", dir / "misnamed.jpg");
  auto mis = Inspect((dir / "misnamed.jpg").string());
  ASSERT_TRUE(mis) << mis.error().text;
  EXPECT_EQ(mis->FormatName, "PNG");
  EXPECT_EQ(mis->Transparency, "alpha");
  EXPECT_EQ(mis->Color, "rgba");
}

// Transparency is what the pixels show: a flag or an alpha band that no
// pixel uses is none.
TEST(Inspect, TransparencyAgreesWithThePixels) {
  // Each row builds a 5x4 image whose alpha band is `alpha` everywhere except the bottom-right
  // pixel, which gets `last`. want says whether any pixel falls below full opacity.
  struct Row {
    const char* name;
    int bands;
    VipsInterpretation interp;
    bool sixteen;
    int alpha;  // the alpha of every pixel but the last
    int last;   // the last pixel's alpha
    bool want;
  };
  const std::vector<Row> rows = {
      {"RGBA opaque", 4, VIPS_INTERPRETATION_sRGB, false, 255, 255, false},
      {"RGBA one pixel at 254", 4, VIPS_INTERPRETATION_sRGB, false, 255, 254, true},
      {"RGBA all clear", 4, VIPS_INTERPRETATION_sRGB, false, 0, 0, true},
      // 16-bit alpha is opaque at 65535, not at 255.
      {"RGBA16 opaque", 4, VIPS_INTERPRETATION_RGB16, true, 65535, 65535, false},
      {"RGBA16 one pixel at 65534", 4, VIPS_INTERPRETATION_RGB16, true, 65535, 65534, true},
      {"grey alpha opaque", 2, VIPS_INTERPRETATION_B_W, false, 255, 255, false},
      {"grey alpha one clear", 2, VIPS_INTERPRETATION_B_W, false, 255, 0, true},
      {"RGB", 3, VIPS_INTERPRETATION_sRGB, false, 0, 0, false},
  };
  auto check = [&](const Row& r) {
    Image im = testing::makeImage(
        5, 4, r.bands, r.interp,
        [&](int x, int y, int b) {
          // Colour bands, and every band of the 3-band row, get 100+x; only the last band of an
          // alpha layout carries alpha.
          if (b < r.bands - 1 || r.bands == 3) return 100 + x;
          return x == 4 && y == 3 ? r.last : r.alpha;
        },
        r.sixteen);
    auto got = hasTransparentPixels(im);
    ASSERT_TRUE(got) << r.name << ": " << got.error().text;
    EXPECT_EQ(*got, r.want) << r.name;
  };
  for (const Row& r : rows) check(r);
  // A null image gives an error, not a false answer.
  EXPECT_FALSE(hasTransparentPixels(Image{}));

  vesk::test::TempDir dir;
  Image opaque = testing::makeImage(6, 6, 4, VIPS_INTERPRETATION_sRGB,
                                    [](int x, int, int b) { return b == 3 ? 255 : 40 * x; });
  ASSERT_EQ(vips_pngsave(opaque.vips(), (dir / "opaque.png").c_str(), nullptr), 0) << vips_error_buffer();
  auto rgba = Inspect((dir / "opaque.png").string());
  ASSERT_TRUE(rgba) << rgba.error().text;
  // An alpha band that every pixel fills at 255 counts as no transparency.
  EXPECT_EQ(rgba->Transparency, "none");
  EXPECT_EQ(rgba->Color, "rgba") << "the layout is still reported";

  // A palette whose first entry tRNS makes clear or leaves opaque.
  Bytes p8 = makePNG(dir / "p8.png", 3, true, 8);
  // tRNS {0} makes palette entry 0 fully clear and yields simple; tRNS {255} keeps it opaque, so
  // nothing is transparent and the answer is none.
  writeBytes(dir / "clear.png", insertChunk(p8, pngChunk("tRNS", {0}), false));
  writeBytes(dir / "opaque-trns.png", insertChunk(p8, pngChunk("tRNS", {255}), false));
  auto clear = Inspect((dir / "clear.png").string());
  auto unused = Inspect((dir / "opaque-trns.png").string());
  ASSERT_TRUE(clear && unused);
  EXPECT_EQ(clear->Transparency, "simple");
  EXPECT_EQ(unused->Transparency, "none");
}

// A classic TIFF of one 8-bit grey pixel whose IFD0 holds the baseline tags,
// then `extra` tags (sorted, above 279) with LONG value 0, then an empty
// directory that such a tag may point to.
Bytes tinyTIFF(bool little, std::initializer_list<std::uint16_t> extra) {
  // II or MM marks little- or big-endian, and u16 and u32 below write in that order.
  Bytes b(2, little ? 'I' : 'M');
  auto u16 = [&](unsigned v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (little ? i : 1 - i))));
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (little ? i : 3 - i))));
  };
  // Eight baseline entries plus one per extra tag.
  const std::uint32_t entries = 8 + static_cast<std::uint32_t>(extra.size());
  // The pixel follows the header (8), the entry count (2), 12 bytes per entry and the 4-byte
  // next-directory offset. With no extras that is 8+2+96+4 = 110, and the empty directory sits at
  // 112, after the pixel and its pad byte.
  const std::uint32_t pixel = 8 + 2 + 12 * entries + 4, emptyIFD = pixel + 2;
  // 42 is the classic TIFF version, and IFD0 starts right after the 8-byte header.
  u16(42), u32(8), u16(entries);
  auto tag = [&](unsigned t, unsigned type, std::uint32_t value) {
    // Each entry is tag, type, count 1 and a 4-byte value field; a SHORT (type 3) fills the first
    // half and pads the rest with zero.
    u16(t), u16(type), u32(1);
    if (type == 3)
      u16(value), u16(0);
    else
      u32(value);
  };
  tag(256, 3, 1), tag(257, 3, 1), tag(258, 3, 8), tag(259, 3, 1), tag(262, 3, 1), tag(273, 4, pixel),
      tag(278, 3, 1), tag(279, 4, 1);
  // Extra tags are LONG and point at the empty directory, so an EXIF or GPS pointer leads
  // somewhere valid.
  for (std::uint16_t t : extra) tag(t, 4, emptyIFD);
  // A zero next-directory offset ends the chain after IFD0.
  u32(0);
  b.push_back(0x80), b.push_back(0);  // the pixel, padding
  u16(0), u32(0);                     // the empty directory
  return b;
}

TEST(TIFFProbe, EXIFDirectoryInIFD0) {
  struct Row {
    const char* name;
    Bytes bytes;
    bool want;
  };
  Bytes hugeCount = tinyTIFF(true, {});
  // Bytes 8 and 9 hold the entry count, which becomes 65535 entries, far past the end of the file.
  hugeCount[8] = hugeCount[9] = 0xFF;
  Bytes farIFD = tinyTIFF(false, {34665});
  // In this big-endian file, byte 4 is the high byte of the IFD0 offset, which becomes 0x7F000008.
  farIFD[4] = 0x7F;
  Bytes truncated = tinyTIFF(true, {34665});
  // Forty bytes end inside the third 12-byte entry, which starts at 34.
  truncated.resize(40);
  const std::vector<Row> rows = {
      {"EXIF IFD, little-endian", tinyTIFF(true, {34665}), true},
      {"EXIF IFD, big-endian", tinyTIFF(false, {34665}), true},
      {"GPS IFD only", tinyTIFF(true, {34853}), true},
      {"baseline tags only", tinyTIFF(false, {}), false},
      {"XMP and ICC but no EXIF", tinyTIFF(true, {700, 34675}), false},
      {"entry count beyond the end", hugeCount, false},
      {"IFD0 beyond the end", farIFD, false},
      {"truncated inside IFD0", truncated, false},
      {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0}, false},
      {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, false},
      {"empty", {}, false},
  };
  for (const Row& r : rows) {
    container::MemoryReader in(r.bytes);
    // Only a well-formed classic TIFF whose IFD0 holds the EXIF (34665) or GPS (34853) tag gives
    // true; BigTIFF (version 43) and any read past the end give false.
    EXPECT_EQ(container::TIFFHasEXIF(in), r.want) << r.name;
  }
}

// libvips gives every TIFF an "orientation" field from the TIFF's own tag,
// and no field for its EXIF directory: the probe answers instead.
TEST(Inspect, TIFFEXIFIsItsDirectoryNotTheOrientation) {
  vesk::test::TempDir dir;
  Image im = testing::makeImage(4, 4, 3, VIPS_INTERPRETATION_sRGB, [](int x, int, int) { return 50 * x; });
  ASSERT_EQ(vips_tiffsave(im.vips(), (dir / "plain.tif").c_str(), nullptr), 0) << vips_error_buffer();
  auto plain = Inspect((dir / "plain.tif").string());
  ASSERT_TRUE(plain) << plain.error().text;
  EXPECT_EQ(plain->FormatName, "TIFF");
  // A TIFF saved by libvips reports no metadata at all, even though libvips gives it an
  // orientation field.
  EXPECT_EQ(plain->Metadata, MetadataPresence{});
  EXPECT_FALSE(container::TIFFHasEXIF((dir / "plain.tif").string()));

  writeBytes(dir / "exif.tif", tinyTIFF(true, {34665}));
  auto exif = Inspect((dir / "exif.tif").string());
  ASSERT_TRUE(exif) << exif.error().text;
  EXPECT_EQ(exif->Width, 1);
  // The hand-built TIFF holds only an EXIF pointer, so EXIF is the one flag set.
  EXPECT_EQ(exif->Metadata, MetadataPresence{.EXIF = true});

  auto jpg = vesk::test::corpusFile("photo-exif-orient6-landscape-1200x1800.jpg");
  VESK_REQUIRE_FILE(jpg);
  auto turned = Inspect(jpg.string());
  ASSERT_TRUE(turned) << turned.error().text;
  EXPECT_TRUE(turned->Metadata.EXIF);
}

TEST(Inspect, FailuresKeepWhatIsKnown) {
  vesk::test::TempDir dir;
  FileInfo partial;
  // The optional second argument receives what was learned before the failure.
  auto missing = Inspect((dir / "missing.webp").string(), &partial);
  ASSERT_FALSE(missing);
  EXPECT_EQ(partial.Path, (dir / "missing.webp").string());
  // The file is missing, so the path and the format named by the extension are all that is known,
  // and Bytes stays 0.
  EXPECT_EQ(partial.FormatName, "WEBP");
  EXPECT_EQ(partial.Bytes, 0);

  writeBytes(dir / "junk.gif", Bytes(100, 0x42));
  partial = {};
  auto junk = Inspect((dir / "junk.gif").string(), &partial);
  ASSERT_FALSE(junk);
  EXPECT_EQ(partial.Bytes, 100);
  // The 0x42 bytes are not a GIF, so GIF comes from the name while Bytes is the real size.
  EXPECT_EQ(partial.FormatName, "GIF");
  EXPECT_FALSE(Inspect(dir.path().string()));
  EXPECT_FALSE(Inspect(""));
  // A FIFO named like an image is refused at once instead of blocking.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  partial = {};
  EXPECT_FALSE(Inspect((dir / "pipe.png").string(), &partial));
  EXPECT_EQ(partial.FormatName, "PNG");
}

TEST(Inspect, MetadataPresenceAlgebra) {
  // Union and Intersect work flag by flag, and Any is true when any flag is set. AfterStrip clears
  // only the kinds the options remove, so empty options return the input.
  MetadataPresence a{.EXIF = true, .ICC = true};
  MetadataPresence b{.EXIF = true, .XMP = true, .Other = true};
  EXPECT_EQ(a.Union(b), (MetadataPresence{true, true, false, true, true}));
  EXPECT_EQ(a.Intersect(b), (MetadataPresence{.EXIF = true}));
  EXPECT_FALSE(MetadataPresence{}.Any());
  EXPECT_TRUE(b.Any());
  EXPECT_EQ(b.AfterStrip(MetadataOptions{.RemoveEXIF = true, .RemoveOther = true}),
            (MetadataPresence{.XMP = true}));
  EXPECT_EQ(a.AfterStrip(MetadataOptions{}), a);
}

TEST(Inspect, BitsPerPixelByBandFormat) {
  ASSERT_TRUE(Init());
  EXPECT_FALSE(BitsPerPixel(Image{}));
  EXPECT_EQ(BitsPerPixel(Image{}).error().text, "image is nil");
  struct Row {
    VipsBandFormat format;
    int bands, bits;
  };
  // Each row casts a 2x2 black image to a band format and band count. For the integer and real
  // formats the expected total is bands times sample bits, e.g. 3 × 64 = 192 for DOUBLE.
  for (const Row& r : std::vector<Row>{{VIPS_FORMAT_UCHAR, 3, 24},
                                       {VIPS_FORMAT_USHORT, 2, 32},
                                       {VIPS_FORMAT_FLOAT, 1, 32},
                                       {VIPS_FORMAT_DOUBLE, 3, 192},
                                       {VIPS_FORMAT_DPCOMPLEX, 1, 64}}) {
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 2, 2, "bands", r.bands, nullptr), 0);
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_cast(black, &cast, r.format, nullptr), 0);
    g_object_unref(black);
    Image im = Image::adopt(cast);
    EXPECT_EQ(BitsPerPixel(im).value_or(-1), r.bits) << r.format;
  }
}

// The smallest value of the last band of the file's first page.
double alphaMinimum(const fs::path& p) {
  // On a load failure the test is marked failed, the libvips error buffer is cleared so later
  // checks start clean, and 0 is returned.
  VipsImage* im = vips_image_new_from_file(p.c_str(), nullptr);
  if (im == nullptr) {
    ADD_FAILURE() << vips_error_buffer();
    vips_error_clear();
    return 0;
  }
  VipsImage* band = nullptr;
  double min = 0;
  // The last band is taken as alpha; the only caller asks just for files with 2 or 4 bands.
  EXPECT_EQ(vips_extract_band(im, &band, im->Bands - 1, nullptr), 0);
  EXPECT_EQ(vips_min(band, &min, nullptr), 0);
  g_object_unref(band);
  g_object_unref(im);
  return min;
}
// Full opacity for the MANIFEST's pixel description ("4 band ushort rgb16").
double alphaMax(const std::string& pixels) {
  return pixels.find("ushort") != std::string::npos ? 65535 : 255;
}

// Every corpus file inspects without error and agrees with the MANIFEST on
// format, dimensions (as displayed), animation and transparency.
TEST(Inspect, CorpusAgreesWithManifest) {
  // Each manifest line after the header lists a corpus file: name, format, size, frame count, a
  // pixel description, then bytes in column 6 and notes in column 7.
  auto manifest = vesk::test::corpusFile("MANIFEST.tsv");
  VESK_REQUIRE_FILE(manifest);
  std::ifstream in(manifest);
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  const std::regex displays(R"(displays (\d+)x(\d+))");
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
    ASSERT_GE(col.size(), 8u) << line;
    const std::string& file = col[0];
    SCOPED_TRACE(file);
    ++rows;
    auto info = Inspect(vesk::test::corpusFile(file).string());
    ASSERT_TRUE(info) << info.error().text;
    EXPECT_EQ(asciiLower(info->FormatName), asciiLower(col[1]));
    std::string dims = col[2];
    std::smatch m;
    // When the notes say "displays WxH", that displayed size replaces the stored one for the
    // comparison.
    if (std::regex_search(col[7], m, displays)) dims = m[1].str() + "x" + m[2].str();
    EXPECT_EQ(std::to_string(info->Width) + "x" + std::to_string(info->Height), dims);
    int frames = std::stoi(col[3]);
    EXPECT_EQ(info->IsAnimated, frames > 1);
    if (frames > 1) {
      // Frame counts are compared only for animations; stills only need IsAnimated to be false.
      EXPECT_EQ(info->Frames, frames);
    }
    const std::string& pixels = col[4];
    // Two or four bands mean an alpha band unless the description says cmyk, whose fourth band is
    // ink.
    bool transparent = (pixels.starts_with("2 band") || pixels.starts_with("4 band")) &&
                       pixels.find("cmyk") == std::string::npos;
    // A still picture's alpha band counts only where some pixel is below
    // opaque (asked of libvips directly).
    if (transparent && frames == 1)
      transparent = alphaMinimum(vesk::test::corpusFile(file)) < alphaMax(pixels);
    EXPECT_EQ(info->Transparency != "none", transparent) << info->Transparency;
    EXPECT_EQ(info->Bytes, std::stoll(col[6]));
  }
  // More than 40 rows must be read, so an empty or truncated manifest cannot pass silently.
  EXPECT_GT(rows, 40);
}

}  // namespace
}  // namespace vesk::imaging
