// Stripping real files and libvips-made fixtures: the pixels stay identical,
// libvips still loads the file, the removed families are gone both for our
// probe and for libvips' own field list, and the rest is untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "container/metadata.h"
#include "container/read_file.h"
#include "container/strip_avif.h"
#include "container/strip_fixtures.h"
#include "container/strip_vips.h"
#include "pipeline/describe_file.h"
#include "pipeline/strip_meta.h"
#include "support/libvips_version.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

using namespace vesk::test::strip;
using namespace vesk::container;
using C = MetaCategory;

std::string extOf(const std::string& name) { return asciiLower(name.substr(name.rfind('.'))); }

CategorySet complement(CategorySet s) {
  CategorySet out;
  for (C c : {C::EXIF, C::XMP, C::IPTC, C::ICC, C::Other})
    if (!s.has(c)) out.add(c);
  return out;
}

// The whole bar for one file and one set of categories to remove.
void checkStrip(const std::string& label, const std::string& ext, const Bytes& in, CategorySet remove,
                CategorySet wantBefore) {
  SCOPED_TRACE(label + " removing " + categoryNames(remove));
  auto before = probeMetadata(in, ext);
  ASSERT_TRUE(before) << before.error().text;
  EXPECT_EQ(*before, wantBefore);
  const Decoded src = decode(in);
  ASSERT_EQ(src.error, "");
  // Our probe sees at least what libvips sees.
  EXPECT_EQ(src.fields & *before, src.fields);

  auto out = stripMetadata(in, ext, remove);
  ASSERT_TRUE(out) << out.error().text;
  const Decoded dst = decode(*out);
  ASSERT_EQ(dst.error, "");
  EXPECT_EQ(dst.width, src.width);
  EXPECT_EQ(dst.height, src.height);
  EXPECT_EQ(dst.bands, src.bands);
  EXPECT_EQ(dst.format, src.format);
  EXPECT_TRUE(dst.pixels == src.pixels) << "decoded pixels differ";
  EXPECT_FALSE(dst.fields.intersects(remove)) << "libvips still sees " << categoryNames(dst.fields & remove);

  auto after = probeMetadata(*out, ext);
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(*after, *before & complement(remove));
  if (ext == ".avif") {
    EXPECT_TRUE(checkAVIFItemLocations(*out));
  }

  auto again = stripMetadata(*out, ext, remove);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *out) << "stripping twice differs from once";
  if (!before->intersects(remove)) {
    EXPECT_TRUE(*out == in) << "nothing to remove, yet bytes changed";
  }
}

struct CorpusCase {
  const char* file;
  CategorySet present;  // what the probe must find
  CategorySet partial;  // a second, partial removal to try besides all of them
};

TEST(StripCorpus, RealFiles) {
  const CorpusCase cases[] = {
      // Its only segment beyond the four families is Adobe's APP14: structural.
      {"graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg",
       {C::EXIF, C::XMP, C::IPTC, C::ICC},
       {C::EXIF, C::IPTC}},
      {"photo-exif-xmp-iptc-adobergb-2000x1072.jpg", {C::EXIF, C::XMP, C::IPTC, C::ICC}, {C::ICC, C::Other}},
      // Adobe APP14 holds the CMYK transform and must survive "Other".
      {"photo-cmyk-adobe-100x100.jpg", {C::EXIF, C::XMP, C::IPTC}, {C::Other}},
      {"photo-progressive-cat-320x240.jpg", {C::EXIF, C::ICC, C::Other}, {C::Other}},
      {"photo-grey-1band-concert-400x267.jpg", {C::EXIF, C::IPTC, C::ICC}, {C::XMP}},
      {"photo-a98-icc-sample-290x442.jpg", {C::EXIF, C::XMP, C::ICC}, {C::ICC}},
      {"pngsuite-exif2c08-exif-chunk-32x32.png", {C::EXIF}, {C::Other}},
      {"iccp-rgba-57x57.png", {C::ICC}, {C::ICC}},
      // zTXt "Raw profile type exif" and XMP in iTXt.
      {"screenshot-gnome-palette-iccp-841x631.png", {C::EXIF, C::XMP, C::ICC}, {C::EXIF}},
      {"grey16-alpha-iccp-109x96.png", {C::XMP, C::ICC}, {C::ICC}},
      {"alpha-semi-plum-blossom-128x128.png", {C::Other}, {C::EXIF}},
      {"webp-lossy-photo-flower-480x360.webp", {C::EXIF}, {C::XMP}},
      {"webp-lossy-alpha-1000x307.webp", {}, {C::ICC}},
      {"tiny-1x1-lossy.webp", {}, {C::Other}},
      {"anim-gif-cogs-85x77.gif", {C::Other}, {C::XMP}},  // a comment block
      {"graphic-gif-cramps-159x203.gif", {}, {C::Other}},
      {"avif-exif-512x512.avif", {C::EXIF}, {C::XMP}},
      {"avif-photo-fox-8bit-420-1204x800.avif", {}, {C::ICC}},
      {"avif-irot-kimono-coded-1024x722.avif", {}, {C::EXIF}},
      // The MPF index and the gain map it locates are one "Other" piece.
      {"photo-ultrahdr-gainmap-3840x2160.jpg", {C::XMP, C::ICC, C::Other}, {C::Other}},
  };
  auto check = [&](const auto& c) {
    SCOPED_TRACE(c.file);
    const auto path = vesk::test::corpusFile(c.file);
    VESK_REQUIRE_FILE(path);
    auto in = readFileBytes(path);
    ASSERT_TRUE(in) << in.error().text;
    const std::string ext = extOf(c.file);
    checkStrip(c.file, ext, *in, CategorySet::all(), c.present);
    checkStrip(c.file, ext, *in, c.partial, c.present);
    auto viaPath = ProbeMetadata(path);
    ASSERT_TRUE(viaPath);
    EXPECT_EQ(*viaPath, presenceOf(c.present)) << c.file;
  };
  for (const auto& c : cases) check(c);
}

// EXIF with an orientation other than 1 is the file's only rotation.
TEST(StripCorpus, TurnedPhotoKeepsItsEXIF) {
  const auto path = vesk::test::corpusFile("photo-exif-orient6-landscape-1200x1800.jpg");
  VESK_REQUIRE_FILE(path);
  auto in = readFileBytes(path);
  ASSERT_TRUE(in);
  auto r = container::stripMetadata(*in, ".jpg", {C::EXIF});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "removing exif would lose orientation 6");
  EXPECT_TRUE(container::stripMetadata(*in, ".jpg", {C::XMP, C::ICC, C::Other}));
}

// Made by libvips here, so they always run: ICC, XMP and libvips' own EXIF
// in every container it writes them to.
TEST(StripCorpus, LibvipsFixtures) {
  // libvips 8.15 and later write their own EXIF into PNG too.
  const bool pngGetsEXIF = vesk::test::newerLibvips();
  struct Case {
    const char* suffix;
    CategorySet present;
  } cases[] = {
      {".jpg", {C::EXIF, C::XMP, C::ICC}},
      {".png", pngGetsEXIF ? CategorySet{C::EXIF, C::XMP, C::ICC} : CategorySet{C::XMP, C::ICC}},
      {".webp", {C::EXIF, C::XMP, C::ICC}},
      {".avif", {C::EXIF, C::XMP, C::ICC}},
  };
  auto check = [&](const auto& c) {
    const Bytes in = encodedFixture(c.suffix);
    ASSERT_FALSE(in.empty()) << c.suffix;
    for (CategorySet remove : {CategorySet::all(), CategorySet{C::EXIF}, CategorySet{C::XMP},
                               CategorySet{C::ICC}, CategorySet{C::EXIF, C::ICC}, CategorySet{C::IPTC}})
      checkStrip(std::string("fixture") + c.suffix, c.suffix, in, remove, c.present);
  };
  for (const auto& c : cases) check(c);
}

// A PNG chunk with its CRC, so decoders take it.
Bytes crcChunk(std::string_view type, std::string_view data) {
  Bytes c = chunk(type, data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 4; i + 4 < c.size(); ++i) {
    crc ^= c[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  c.resize(c.size() - 4);
  appendBE32(c, ~crc);
  return c;
}

// Inspection reports the families a strip would find, also where libvips
// does not see them (an "eXIf" chunk after the image data).
TEST(StripCorpus, InspectionAgreesWithTheProbe) {
  Bytes png = encodedFixture(".png");
  ASSERT_GT(png.size(), 12u);
  const Bytes iend(png.end() - 12, png.end());
  png.resize(png.size() - 12);
  const Bytes late = cat({png, crcChunk("eXIf", exifTIFF(1).substr(6)), iend});
  vesk::test::TempDir dir;
  const std::string path = (dir / "late-exif.png").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(late.data()), static_cast<std::streamsize>(late.size()));
  auto probed = ProbeMetadata(path);
  ASSERT_TRUE(probed) << probed.error().text;
  EXPECT_EQ(*probed, presenceOf({C::EXIF, C::XMP, C::ICC}));
  auto info = DescribeFile(path);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->Metadata, *probed);
  EXPECT_EQ(info->Width, 64);

  // A container without a stripper keeps libvips' answer; a failed load
  // fills in what is known.
  auto jpg = vesk::test::corpusFile("photo-ultrahdr-gainmap-3840x2160.jpg");
  VESK_REQUIRE_FILE(jpg);
  auto hdr = DescribeFile(jpg.string());
  ASSERT_TRUE(hdr);
  EXPECT_TRUE(hdr->Metadata.Other) << "the multi-picture index";
  auto tif = DescribeFile(vesk::test::corpusFile("tiff-16bit-sample-290x442.tif").string());
  ASSERT_TRUE(tif);
  EXPECT_EQ(tif->Metadata, imaging::MetadataPresence{});
  imaging::FileInfo partial;
  EXPECT_FALSE(DescribeFile((dir / "absent.png").string(), &partial));
  EXPECT_EQ(partial.FormatName, "PNG");
}

TEST(StripCorpus, ReadFailuresAreReturned) {
  vesk::test::TempDir dir;
  auto missing = ProbeMetadata(dir / "absent.jpg");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("absent.jpg"), std::string::npos);
  auto folder = readFileBytes(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().text.find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace vesk::pipeline
