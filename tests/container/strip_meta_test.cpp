// Byte-level probing and stripping of JPEG, PNG, WebP and GIF on crafted
// containers: classification, what is dropped, what stays byte for byte, and
// the errors of malformed input.
#include "pipeline/strip_meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "container/metadata.h"
#include "container/read_file.h"
#include "container/strip_fixtures.h"
#include "container/strip_formats.h"

namespace vesk::container {
namespace {

using namespace vesk::test::strip;
using C = MetaCategory;

// Removing every category, so a keep check with this set passes only structural segments and
// chunks, the ones classified None.
const CategorySet kAll = CategorySet::all();

// ---- JPEG ----

TEST(StripJPEG, SegmentCategories) {
  // One APP or other marker with its payload and the category the classifier must give it;
  // payloads differ from a signature by a byte or a NUL to test the length and terminator checks.
  struct Case {
    std::uint8_t marker;
    std::string payload;
    MetaCategory want;
  } cases[] = {
      {0xE1, exifTIFF(1), C::EXIF},
      {0xE1, std::string("Exif\0\0", 6), C::EXIF},
      {0xE1, std::string("Exif\0", 5), C::Other},  // too short for the signature
      {0xE1, xmpPacket(), C::XMP},
      {0xE1, std::string("http://ns.adobe.com/xap/1.0/", 28), C::Other},  // signature without its NUL
      {0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) + "GUID", C::XMP},
      {0xE1, "something else", C::Other},
      {0xE2, std::string("ICC_PROFILE\0\1\1", 14) + "data", C::ICC},
      {0xE2, std::string("MPF\0", 4), C::Other},
      {0xE0, "JFIF", C::None},
      {0xE3, "x", C::Other},
      {0xEC, "Ducky", C::Other},
      {0xED, "Photoshop 3.0", C::IPTC},
      {0xEE, "Adobe\0d", C::None},  // colour transform: structural
      {0xEE, "other", C::Other},
      {0xEF, "", C::Other},
      {0xFE, "a comment", C::Other},
      {0xDB, "tables", C::None},
      {0xC0, "frame", C::None},
  };
  // Classification and the keep decision are checked together: with every category chosen for
  // removal, a segment is kept exactly when its category is None.
  for (const auto& c : cases) {
    EXPECT_EQ(jpegSegmentCategory(c.marker, asBytes(c.payload)), c.want)
        << std::hex << int(c.marker) << " " << c.payload;
    EXPECT_EQ(keepJPEGSegment(c.marker, asBytes(c.payload), kAll), c.want == C::None);
  }
}

// The rich fixture carries one segment of each category, so the probe reports the full set.
TEST(StripJPEG, RemovesOnlyTheChosenSegmentsAndKeepsTheScan) {
  const Bytes in = richJPEG();
  EXPECT_EQ(*probeJPEGMetadata(in), CategorySet::all());

  // Removing EXIF and Other keeps APP0, both XMP forms, the ICC chunk, the IPTC APP13 and the
  // structural Adobe APP14 in their original order, ahead of the tables and the scan.
  auto out = stripJPEGMetadata(in, {C::EXIF, C::Other});
  ASSERT_TRUE(out) << out.error().text;
  const Bytes want = cat({soi(), app0(), seg(0xE1, xmpPacket()), seg(0xE1, extendedXMP()),
                          seg(0xE2, iccChunk()), seg(0xED, "Photoshop 3.0"),
                          seg(0xEE, std::string("Adobe\0\x64\0\0\0\0\1", 12)), tables(), scanAndEOI()});
  EXPECT_EQ(*out, want);
  // Probing the stripped output proves the removed categories are gone and the rest still classify
  // as before.
  EXPECT_EQ(*probeJPEGMetadata(*out), (CategorySet{C::XMP, C::IPTC, C::ICC}));

  // With every category removed, only SOI, APP0, the Adobe transform segment, the tables and the
  // scan with EOI survive.
  auto all = stripJPEGMetadata(in, kAll);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, cat({soi(), app0(), seg(0xEE, std::string("Adobe\0\x64\0\0\0\0\1", 12)), tables(),
                       scanAndEOI()}));
  EXPECT_EQ(*probeJPEGMetadata(*all), CategorySet{});
}

// Each case removes only Other, so the comment segment goes and the bytes around it show how the
// walk treats markers, fill bytes and tails.
TEST(StripJPEG, BytesAroundMarkers) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;  // after removing Other
  } cases[] = {
      // EOI before any scan: what follows is not image data and goes.
      {"eoi then junk", cat({soi(), seg(0xFE, "c"), str("\xFF\xD9"), str("junk")}),
       cat({soi(), str("\xFF\xD9")})},
      // After SOS everything is copied, also bytes after the final EOI.
      {"appended after scan", cat({soi(), seg(0xFE, "c"), scanAndEOI(), str("MPF tail")}),
       cat({soi(), scanAndEOI(), str("MPF tail")})},
      // A run of fill bytes before a marker shrinks to one FF.
      {"fill bytes", cat({soi(), str("\xFF\xFF\xFF"), seg(0xFE, "c"), str("\xFF\xFF"), app0(), scanAndEOI()}),
       cat({soi(), app0(), scanAndEOI()})},
      // Stand-alone markers carry no length.
      {"standalone markers", cat({soi(), str("\xFF\x01\xFF\xD3"), seg(0xFE, "c"), scanAndEOI()}),
       cat({soi(), str("\xFF\x01\xFF\xD3"), scanAndEOI()})},
      // A byte that is not a marker ends the walk; the rest is copied verbatim.
      {"garbage tail", cat({soi(), seg(0xFE, "c"), str("\x12\xFF\xFE\x00\x03x")}),
       cat({soi(), str("\x12\xFF\xFE\x00\x03x")})},
      // Data ending inside fill bytes: the output so far.
      {"ends in fill", cat({soi(), seg(0xFE, "c"), app0(), str("\xFF\xFF")}), cat({soi(), app0()})},
  };
  // A lambda lets a failed ASSERT return from one case only, so the remaining cases still run.
  auto check = [&](const auto& c) {
    auto out = stripJPEGMetadata(c.in, {C::Other});
    ASSERT_TRUE(out) << c.name << ": " << out.error().text;
    EXPECT_EQ(*out, c.want) << c.name;
  };
  for (const auto& c : cases) check(c);
}

// Orientation 6 needs the EXIF block to display correctly, so removing EXIF alone must fail rather
// than silently rotate the picture.
TEST(StripJPEG, RefusesToDropTheOnlyOrientation) {
  const Bytes turned = cat({soi(), seg(0xE1, exifTIFF(6)), seg(0xFE, "c"), scanAndEOI()});
  auto r = stripJPEGMetadata(turned, {C::EXIF});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "removing exif would lose orientation 6");
  // Other categories can still go, and upright or little-endian EXIF is fine.
  EXPECT_TRUE(stripJPEGMetadata(turned, {C::Other}));
  // Orientation 1 is upright, so losing it changes nothing and the strip succeeds.
  EXPECT_TRUE(stripJPEGMetadata(cat({soi(), seg(0xE1, exifTIFF(1)), scanAndEOI()}), {C::EXIF}));
  EXPECT_EQ(exifOrientation(asBytes(exifTIFF(8, /*little=*/true))), 8);
  EXPECT_EQ(exifOrientation(asBytes(exifTIFF(3))), 3);
  // The IFD at offset 8 claims 0xFFFF entries but only two bytes follow, so the reader gives up
  // and reports 0 instead of reading past the end.
  EXPECT_EQ(exifOrientation(asBytes(std::string("Exif\0\0MM\0*\0\0\0\x08\xFF\xFF", 16))),
            0);                                         // count past end
  // Only 1 to 8 are valid orientations; 9 reads as 0, meaning none.
  EXPECT_EQ(exifOrientation(asBytes(exifTIFF(9))), 0);  // out of range
}

// An MPF index for two pictures ("MPF\0", TIFF header, one IFD with the
// version, the count and the two 16-byte entries).
std::string mpfPayload(bool little, std::uint32_t size0, std::uint32_t offset1, std::uint32_t size1) {
  // The TIFF header after the MPF signature fixes the byte order for every later field: "II" for
  // little-endian, "MM" for big-endian.
  std::string t = std::string("MPF\0", 4) + (little ? std::string("II*\0", 4) : std::string("MM\0*", 4));
  auto u16 = [&](unsigned v) {
    // Little-endian writes the low byte first, big-endian the high byte first; u32 below does the
    // same over four bytes.
    for (int i = 0; i < 2; ++i) t += char(little ? (v >> (8 * i)) & 255 : (v >> (8 * (1 - i))) & 255);
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) t += char(little ? (v >> (8 * i)) & 255 : (v >> (8 * (3 - i))) & 255);
  };
  // The IFD starts at offset 8 from the TIFF header, right after the header itself, and holds
  // three entries.
  u32(8);
  u16(3);
  // Version entry: type 7 with count 4, so the four characters fit in the value field itself.
  u16(0xB000), u16(7), u32(4), t += "0100";
  // Picture count entry: one LONG with the value 2.
  u16(0xB001), u16(4), u32(1), u32(2);
  // Entry-list tag: 32 bytes, two 16-byte entries, stored past the IFD at 8 + 2 + 3*12 + 4, after
  // the header, the entry count, three 12-byte entries and the next-IFD link.
  u16(0xB002), u16(7), u32(32), u32(8 + 2 + 3 * 12 + 4);
  // A zero next-IFD link ends the chain.
  u32(0);
  // First picture: its size and offset 0, since the first picture's offset is stored as zero.
  u32(0x030000), u32(size0), u32(0), u16(0), u16(0);
  // Second picture: its size and its offset relative to the TIFF header.
  u32(0), u32(size1), u32(offset1), u16(0), u16(0);
  return t;
}

// The MPF entries of a file as (size, absolute position) pairs.
std::vector<std::pair<std::uint32_t, std::size_t>> mpfEntries(const Bytes& b, bool little) {
  std::vector<std::pair<std::uint32_t, std::size_t>> out;
  const std::string_view sig("MPF\0", 4);
  // The first "MPF\0" in the file is taken as the index; without one the result is empty.
  auto it = std::search(b.begin(), b.end(), sig.begin(), sig.end());
  if (it == b.end()) return out;
  const std::size_t tiff = static_cast<std::size_t>(it - b.begin()) + 4;
  auto u32 = [&](std::size_t at) { return little ? loadLE32(&b[at]) : loadBE32(&b[at]); };
  // Same layout as mpfPayload writes: the entry list begins right after the three-entry IFD.
  const std::size_t entries = tiff + 8 + 2 + 3 * 12 + 4;
  for (int i = 0; i < 2; ++i) {
    // Within each 16-byte entry the size sits at byte 4 and the offset at byte 8.
    std::uint32_t size = u32(entries + 16 * i + 4), offset = u32(entries + 16 * i + 8);
    // A zero offset stays 0 for the first picture; any other offset is turned into a file position
    // by adding the TIFF header's position.
    out.push_back({size, offset == 0 ? 0 : tiff + offset});
  }
  return out;
}

// Removing segments of the first picture keeps the index pointing at the
// second one (an Ultra HDR gain map) and sizing the first one, whichever side
// of the index they were on.
TEST(StripJPEG, MultiPictureIndexFollowsTheRemovedBytes) {
  // The second picture is a bare JPEG with no metadata, appended after the first.
  const Bytes second = cat({soi(), tables(), scanAndEOI()});
  // The index is checked in both byte orders because its offsets must be rewritten in whichever
  // order the header declares.
  for (bool little : {false, true}) {
    // XMP sits before the index and ICC after it, so removals on both sides of the index are
    // exercised.
    auto firstWith = [&](std::uint32_t size0, std::uint32_t offset1) {
      return cat({soi(), seg(0xE1, xmpPacket()),
                  seg(0xE2, mpfPayload(little, size0, offset1, static_cast<std::uint32_t>(second.size()))),
                  seg(0xE2, iccChunk()), seg(0xFE, "comment"), tables(), scanAndEOI()});
    };
    // A draft with zero size and offset has the same length as the real picture, since every index
    // field has a fixed width, so it measures the first picture.
    const Bytes draft = firstWith(0, 0);
    // For example 2 for SOI, 4 for FF E1 and its length, the XMP payload, 4 for FF E2 and its
    // length, and 4 for "MPF\0" give the TIFF header's position.
    const std::size_t tiff = 2 + 4 + xmpPacket().size() + 4 + 4;  // SOI, APP1, FF E2 LL LL "MPF\0"
    // Offset 1 is draft.size() minus tiff, so the second entry points exactly at the byte after
    // the first picture.
    const Bytes in = cat(
        {firstWith(static_cast<std::uint32_t>(draft.size()), static_cast<std::uint32_t>(draft.size() - tiff)),
         second});
    ASSERT_EQ(mpfEntries(in, little)[1].second, draft.size()) << "the fixture's own index is right";

    // ICC lies after the index and XMP before it; both shrink the first picture, and only the XMP
    // removal also moves the index itself.
    for (CategorySet remove : {CategorySet{C::ICC}, CategorySet{C::XMP}, CategorySet{C::XMP, C::ICC}}) {
      SCOPED_TRACE(categoryNames(remove) + (little ? " little-endian" : " big-endian"));
      auto out = stripJPEGMetadata(in, remove);
      ASSERT_TRUE(out) << out.error().text;
      ASSERT_LT(out->size(), in.size());
      // The second picture must end the output unchanged, so its new position is the output size
      // minus its own size.
      const std::size_t secondAt = out->size() - second.size();
      ASSERT_TRUE(std::equal(second.begin(), second.end(), out->begin() + secondAt));
      auto e = mpfEntries(*out, little);
      ASSERT_EQ(e.size(), 2u);
      // The first picture ends where the second begins, so its size must equal that position.
      EXPECT_EQ(e[0].first, secondAt) << "the first picture's size";
      EXPECT_EQ(e[1].second, secondAt) << "the second picture's position";
      EXPECT_EQ(e[1].first, second.size());
    }
    // "Other" takes the index and the picture it locates: no gain map is
    // left behind without its index.
    auto noIndex = stripJPEGMetadata(in, {C::Other});
    ASSERT_TRUE(noIndex);
    EXPECT_TRUE(*noIndex ==
                cat({soi(), seg(0xE1, xmpPacket()), seg(0xE2, iccChunk()), tables(), scanAndEOI()}));
    auto found = probeJPEGMetadata(in);
    ASSERT_TRUE(found);
    // XMP and ICC are found, and both the MPF segment and the comment count as Other.
    EXPECT_EQ(*found, (CategorySet{C::XMP, C::ICC, C::Other}));

    // An index whose entry does not point at a picture locates nothing; the
    // bytes after the first picture stay.
    const Bytes stray = cat({firstWith(static_cast<std::uint32_t>(draft.size()), 3), second});
    // With no picture located, removing Other must not cut the trailing bytes.
    auto kept = stripJPEGMetadata(stray, {C::Other});
    ASSERT_TRUE(kept);
    EXPECT_TRUE(
        std::equal(second.begin(), second.end(), kept->end() - static_cast<std::ptrdiff_t>(second.size())));
  }
}

// ---- PNG ----

TEST(StripPNG, ChunkCategories) {
  // One PNG chunk type with its data and the expected category; text chunks are classified by
  // their keyword up to the first NUL.
  struct Case {
    const char* type;
    std::string data;
    MetaCategory want;
  } cases[] = {
      {"eXIf", "MM\0*", C::EXIF},
      {"iCCP", "name", C::ICC},
      {"iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0<x/>", 26), C::XMP},
      {"zTXt", std::string("XML:com.adobe.xmp\0\0zz", 21), C::XMP},  // libvips writes XMP as zTXt
      {"tEXt", std::string("XML:com.adobe.xmp\0<x/>", 22), C::XMP},
      {"zTXt", std::string("Raw profile type exif\0\0zz", 25), C::EXIF},
      {"tEXt", std::string("Raw profile type APP1\0x", 23), C::EXIF},
      {"zTXt", std::string("Raw profile type xmp\0\0zz", 24), C::XMP},
      {"zTXt", std::string("Raw profile type icc\0\0zz", 24), C::ICC},
      {"zTXt", std::string("Raw profile type iptc\0\0zz", 25), C::IPTC},
      {"tEXt", std::string("Raw profile type 8bim\0x", 23), C::IPTC},
      {"tEXt", std::string("Raw profile type foo\0x", 22), C::Other},
      {"tEXt", std::string("My IPTC data\0x", 14), C::IPTC},
      {"iTXt", std::string("iptc\0", 5), C::IPTC},
      {"tEXt", std::string("Comment\0hello", 13), C::Other},
      {"tEXt", std::string("\0iptc", 5), C::Other},  // empty keyword
      {"tEXt", "no nul at all", C::Other},
      {"IDAT", "iptc", C::None},
      {"tIME", "1234567", C::None},
      {"PLTE", "abc", C::None},
  };
  // As for JPEG, a chunk survives a full strip only when its category is None.
  for (const auto& c : cases) {
    EXPECT_EQ(pngChunkCategory(c.type, asBytes(c.data)), c.want) << c.type << " " << c.data;
    EXPECT_EQ(keepPNGChunk(c.type, asBytes(c.data), kAll), c.want == C::None);
  }
  // XMP detection depends on the chunk type as well as the keyword: the same bytes in tIME do not
  // count.
  EXPECT_TRUE(isPNGXMP("zTXt", asBytes(std::string("XML:com.adobe.xmp\0", 18))));
  EXPECT_FALSE(isPNGXMP("tIME", asBytes(std::string("XML:com.adobe.xmp\0", 18))));
  // The IPTC keyword match ignores case.
  EXPECT_TRUE(isPNGIPTC("tEXt", asBytes(std::string("IpTc\0", 5))));
}

// Kept chunks are copied whole, CRC included, and everything after IEND is dropped.
TEST(StripPNG, CopiesKeptChunksWholeAndStopsAtIEND) {
  const Bytes ihdr = chunk("IHDR", std::string(13, '\1'));
  const Bytes idat = chunk("IDAT", "pixels");
  const Bytes in = cat({pngSig(), ihdr, chunk("iCCP", "icc"), chunk("tEXt", std::string("Comment\0hi", 10)),
                        chunk("eXIf", exifTIFF(1).substr(6)), idat, chunk("IEND", ""), str("after")});
  EXPECT_EQ(*probePNGMetadata(in), (CategorySet{C::ICC, C::Other, C::EXIF}));
  auto out = stripPNGMetadata(in, {C::ICC, C::EXIF});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out,
            cat({pngSig(), ihdr, chunk("tEXt", std::string("Comment\0hi", 10)), idat, chunk("IEND", "")}));

  // eXIf's orientation guards the strip as in JPEG.
  const Bytes turned = cat({pngSig(), ihdr, chunk("eXIf", exifTIFF(6).substr(6)), idat, chunk("IEND", "")});
  EXPECT_FALSE(stripPNGMetadata(turned, {C::EXIF}));
}

// ---- WebP ----

TEST(StripPNG, RepeatedExifDropped) {
  // A minimal chunk: the data length fits the low byte of the 4-byte big-endian length, and the
  // CRC is four zero bytes.
  auto chunk = [](std::string_view type, std::string_view data) {
    std::string c(4, '\0');
    c[3] = static_cast<char>(data.size());
    return c + std::string(type) + std::string(data) + std::string(4, '\0');
  };
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  // The first eXIf, before IDAT, is the one that must survive.
  const std::string head = sig + chunk("IHDR", std::string(13, '\1')) + chunk("eXIf", "MM1");
  const std::string tail = chunk("IDAT", "pix") + chunk("IEND", "");
  struct Row {
    std::string in, want;
  } rows[] = {
      {head + tail, head + tail},
      {head + tail.substr(0, 15) + chunk("eXIf", "MM2") + tail.substr(15), head + tail},
      {head + chunk("eXIf", "MM2") + chunk("eXIf", "MM3") + tail, head + tail},
      {head + tail + chunk("eXIf", "MM2").substr(0, 9), head + tail + chunk("eXIf", "MM2").substr(0, 9)},
      {"not a png", "not a png"},
  };
  for (const Row& r : rows) {
    Bytes b(r.in.begin(), r.in.end());
    // The return value reports whether anything changed, so it must be true exactly when the input
    // differs from the wanted output.
    EXPECT_EQ(dropRepeatedPNGExif(b), r.in != r.want);
    EXPECT_EQ(std::string(b.begin(), b.end()), r.want);
  }
}

// VP8X flag bits follow the kept chunks: in these cases ICC clears 0x20 and EXIF clears 0x08, so
// 0x38 becomes 0x10 with only alpha left.
TEST(StripWebP, FlagsFollowWhatIsKept) {
  const Bytes vp8 = riffChunk("VP8 ", "bitstream");  // odd: 9 bytes and a pad byte
  const Bytes icc = riffChunk("ICCP", "prof");
  const Bytes exif = riffChunk("EXIF", exifTIFF(1).substr(6));
  const Bytes xmp = riffChunk("XMP ", "<x/>");
  const Bytes alph = riffChunk("ALPH", "a");
  struct Case {
    const char* name;
    Bytes in;
    CategorySet remove;
    Bytes want;
  } cases[] = {
      {"icc and exif gone: simple file", webp({vp8x(0x28), icc, vp8, exif}), {C::ICC, C::EXIF}, webp({vp8})},
      {"alpha stays",
       webp({vp8x(0x38), icc, alph, vp8, exif}),
       {C::ICC, C::EXIF},
       webp({vp8x(0x10), alph, vp8})},
      {"xmp stays", webp({vp8x(0x2C), icc, vp8, xmp}), {C::ICC}, webp({vp8x(0x0C), vp8, xmp})},
      // Another chunk besides the bitstream needs the extended header.
      {"unknown chunk keeps vp8x",
       webp({vp8x(0x08), vp8, exif, riffChunk("ABCD", "x")}),
       {C::EXIF},
       webp({vp8x(0x00), vp8, riffChunk("ABCD", "x")})},
      // IPTC and Other have no WebP form: nothing changes.
      {"nothing to do", webp({vp8x(0x08), vp8, exif}), {C::IPTC, C::Other}, webp({vp8x(0x08), vp8, exif})},
  };
  auto check = [&](const auto& c) {
    auto out = stripWebPMetadata(c.in, c.remove);
    ASSERT_TRUE(out) << c.name << ": " << out.error().text;
    EXPECT_EQ(*out, c.want) << c.name;
  };
  for (const auto& c : cases) check(c);
}

// The RIFF size is rewritten for the shorter body, and bytes after the RIFF container are not
// copied.
TEST(StripWebP, RIFFSizeIsRecomputedAndTrailingBytesGo) {
  const Bytes vp8 = riffChunk("VP8L", "abc");
  Bytes in = webp({vp8x(0x08), vp8, riffChunk("EXIF", "e")});
  in.insert(in.end(), {'t', 'a', 'i', 'l'});  // after the RIFF container
  EXPECT_EQ(*probeWebPMetadata(in), CategorySet{C::EXIF});
  auto out = stripWebPMetadata(in, {C::EXIF});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*out, webp({vp8}));
  // The RIFF size field at offset 4 counts everything after the 8-byte "RIFF" tag and size field.
  EXPECT_EQ(loadLE32(out->data() + 4), out->size() - 8);
}

// ---- GIF ----

TEST(StripGIF, DropsCommentsKeepsLoopCount) {
  // The NETSCAPE loop extension is animation control, not metadata, so it survives even a full
  // strip.
  const Bytes loop = netscapeLoop();
  const Bytes comment = gifExtension(0xFE, {"hello", " world"});
  const Bytes xmp = gifExtension(0xFF, {"XMP DataXMP", "<x/>"});
  const Bytes icc = gifExtension(0xFF, {"ICCRGBG1012", "prof"});
  const Bytes in =
      cat({gifHeader(true), loop, comment, gifImage(true), xmp, icc, gifImage(false), str(";trail")});
  // The comment extension is Other; the application extensions are classified by their 11-byte
  // identifier and authentication code.
  EXPECT_EQ(*probeGIFMetadata(in), (CategorySet{C::Other, C::XMP, C::ICC}));

  auto out = stripGIFMetadata(in, {C::Other});
  ASSERT_TRUE(out) << out.error().text;
  // Bytes after the trailer ";" are dropped even when only the comment is removed.
  EXPECT_EQ(*out, cat({gifHeader(true), loop, gifImage(true), xmp, icc, gifImage(false), str(";")}));
  auto all = stripGIFMetadata(in, kAll);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, cat({gifHeader(true), loop, gifImage(true), gifImage(false), str(";")}));
  // EXIF and IPTC have no GIF form.
  EXPECT_EQ(*stripGIFMetadata(in, {C::EXIF, C::IPTC}), in);
}

// ---- all formats ----

struct FormatCase {
  const char* ext;
  Bytes bytes;
};

// One small file per format, each with at least one metadata block; the PNG also carries bytes
// after IEND.
std::vector<FormatCase> formatCases() {
  return {
      {".jpg", richJPEG()},
      {".png", cat({pngSig(), chunk("IHDR", std::string(13, '\1')),
                    chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0x", 23)), chunk("IDAT", "p"),
                    chunk("tEXt", std::string("Comment\0c", 9)), chunk("IEND", ""), str("tail")})},
      {".webp", webp({vp8x(0x2C), riffChunk("ICCP", "p"), riffChunk("VP8 ", "vp8"), riffChunk("XMP ", "x")})},
      {".gif", cat({gifHeader(false), gifExtension(0xFE, {"c"}), gifImage(false), str(";")})},
  };
}

// Inputs the fuzzers found, each checked like the format cases below.
std::vector<FormatCase> fuzzRegressions() {
  // Each regression input runs through the same absent, idempotence and probe checks as the format
  // cases.
  return {
      // An empty APP6 then junk: the strip left 3 bytes the probe refused.
      {".jpg", str("\xFF\xD8\xFF\xE6\x00\x02\xF7")},
  };
}

// Removing an absent category returns the very input (trailing bytes and
// all); stripping twice equals stripping once.
TEST(StripMeta, AbsentIsUnchangedAndStripIsIdempotent) {
  // Properties over every combination of categories: identity when nothing matches, a fixed point
  // after one strip, and a probe of the output free of the removed categories.
  auto cases = formatCases();
  for (auto& fc : fuzzRegressions()) cases.push_back(fc);
  auto check = [&](const auto& fc) {
    SCOPED_TRACE(std::string(fc.ext) + ", " + std::to_string(fc.bytes.size()) + " bytes");
    auto found = probeMetadata(fc.bytes, fc.ext);
    ASSERT_TRUE(found) << fc.ext;
    // Counts through the masks 1 to 31; a category joins the set when its enum value shares a bit
    // with the mask.
    for (unsigned bits = 1; bits < 32; ++bits) {
      CategorySet remove;
      for (C c : {C::EXIF, C::XMP, C::IPTC, C::ICC, C::Other})
        if (bits & static_cast<unsigned>(c)) remove.add(c);
      auto once = stripMetadata(fc.bytes, fc.ext, remove);
      ASSERT_TRUE(once) << fc.ext << " " << categoryNames(remove) << ": " << once.error().text;
      // Only when the probe finds none of the chosen categories must the output be the input byte
      // for byte, trailing bytes included.
      if (!found->intersects(remove)) {
        EXPECT_EQ(*once, fc.bytes) << fc.ext << " " << categoryNames(remove);
      }
      auto twice = stripMetadata(*once, fc.ext, remove);
      ASSERT_TRUE(twice);
      EXPECT_EQ(*twice, *once) << fc.ext << " " << categoryNames(remove);
      auto left = probeMetadata(*once, fc.ext);
      ASSERT_TRUE(left);
      EXPECT_FALSE(left->intersects(remove)) << fc.ext << " " << categoryNames(remove);
    }
  };
  for (const auto& fc : cases) check(fc);
}

// Dispatch ignores the extension's case; an unknown extension probes as empty and strips only when
// nothing is asked.
TEST(StripMeta, DispatchByExtension) {
  const Bytes jpeg = richJPEG();
  EXPECT_EQ(*stripMetadata(jpeg, ".tif", CategorySet{}), jpeg);
  EXPECT_EQ(*pipeline::stripMetadata(jpeg, ".tif", imaging::MetadataOptions{}), jpeg);
  auto r = stripMetadata(jpeg, ".tif", {C::EXIF});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "metadata strip unsupported for .tif");
  EXPECT_EQ(*probeMetadata(jpeg, ".tif"), CategorySet{});
  EXPECT_EQ(*probeMetadata(jpeg, ".JPEG"), CategorySet::all());
  imaging::MetadataOptions m;
  m.RemoveOther = true;
  auto viaOptions = pipeline::stripMetadata(jpeg, ".Jpg", m);
  ASSERT_TRUE(viaOptions);
  EXPECT_EQ(*viaOptions, *stripJPEGMetadata(jpeg, {C::Other}));
  // Names come out in a fixed category order, not in the order they were given, and an empty set
  // reads "none".
  EXPECT_EQ(categoryNames({C::Other, C::EXIF}), "EXIF, Other");
  EXPECT_EQ(categoryNames({}), "none");
  // The set maps to the presence struct's flags in field order, here the second and fourth.
  EXPECT_EQ(pipeline::presenceOf({C::XMP, C::ICC}),
            (imaging::MetadataPresence{false, true, false, true, false}));
}

// Malformed input: the message, for probe and strip alike.
TEST(StripMeta, MalformedInputErrors) {
  // Each malformed input must give the same message from the probe and from a full strip.
  struct Case {
    const char* ext;
    Bytes in;
    const char* want;
  } cases[] = {
      {".jpg", str("\xFF"), "not a jpeg"},
      {".jpg", str("GIF89a"), "not a jpeg"},
      {".jpg", cat({soi(), str("\xFF\xE1\x00")}), "truncated jpeg marker"},
      {".jpg", cat({soi(), str("\xFF\xE1\x00\x01")}), "invalid jpeg segment length"},
      {".jpg", cat({soi(), str("\xFF\xE1\x00\x09xx")}), "invalid jpeg segment length"},
      {".png", str("\x89PNG\r\n\x1a"), "not a png"},
      {".png", cat({pngSig(), str("\xFF\xFF\xFF\xF0IHDRxxxxxxxx")}), "invalid png chunk"},
      {".webp", str("RIFF\0\0\0\0WEB"), "not a webp"},
      {".webp", str("RIFX\4\0\0\0WEBP"), "not a webp"},
      {".webp", cat({str("RIFF\x20\0\0\0WEBP"), str("VP8 \xFF\xFF\xFF\xFFxx")}), "truncated webp chunk"},
      {".webp", cat({str("RIFF\x0F\0\0\0WEBP"), str("EXIF\x01\0\0\0x")}),
       "truncated webp chunk"},  // pad missing
      {".gif", str("GIF90a"), "not a gif"},
      {".gif", str("GIF89a\1\0\1\0"), "truncated gif header"},
      {".gif", cat({str("GIF89a\1\0\1\0\x87\0\0"), str("abc")}), "truncated gif gct"},
      {".gif", cat({gifHeader(false), str("\x21")}), "truncated gif extension"},
      {".gif",
       cat({gifHeader(false), str("\x21\xFE\x05"
                                  "ab")}),
       "truncated gif extension data"},
      {".gif",
       cat({gifHeader(false), str("\x21\xFE\x01"
                                  "a")}),
       "truncated gif extension data"},
      {".gif", cat({gifHeader(false), str("\x2C\0\0\0\0\1\0\1")}), "truncated gif image descriptor"},
      {".gif", cat({gifHeader(false), str("\x2C\0\0\0\0\1\0\1\0\x81\0\0")}), "truncated gif lct"},
      {".gif", cat({gifHeader(false), str("\x2C\0\0\0\0\1\0\1\0\0")}), "truncated gif lzw"},
      {".gif", cat({gifHeader(false), str("\x2C\0\0\0\0\1\0\1\0\0\x02\x03")}), "truncated gif image data"},
      {".gif", cat({gifHeader(false), str("\x99")}), "unexpected gif block 0x99"},
  };
  // The lambda keeps a failed ASSERT from ending the loop over the remaining cases.
  auto check = [&](const auto& c) {
    auto p = probeMetadata(c.in, c.ext);
    ASSERT_FALSE(p) << c.ext << " " << c.want;
    EXPECT_EQ(p.error().text, c.want);
    auto s = stripMetadata(c.in, c.ext, CategorySet::all());
    ASSERT_FALSE(s) << c.ext << " " << c.want;
    EXPECT_EQ(s.error().text, c.want);
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
}  // namespace vesk::container
