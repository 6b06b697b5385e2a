// What each encoder writes for the metadata keep flags, on a source that
// carries EXIF, XMP, IPTC and an ICC profile.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "imaging/colour_profile.h"
#include "imaging/encoded_metadata.h"
#include "imaging/optimize.h"
#include "imaging/png_advanced.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

constexpr const char* kSource = "graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg";

struct Format {
  EncodeFormat format;
  bool carriesIPTC;
  bool carriesXMP;
};

const Format kFormats[] = {
    {EncodeFormat::JPEG, true, true},
    {EncodeFormat::WebP, false, true},
    {EncodeFormat::AVIF, false, newerLibvips()},  // 8.14's heifsave writes no XMP
    {EncodeFormat::PNG, false, true},
};

TEST(OptimizeMetadata, KeepFlagsDecideWhatIsWritten) {
  auto src = vesk::test::corpusFile(kSource);
  VESK_REQUIRE_FILE(src);
  Image im = loadCorpus(kSource);
  ASSERT_TRUE(im.hasMeta("xmp-data") && im.hasMeta("icc-profile-data") && im.hasMeta("exif-data"));

  const MetadataOptions sets[] = {
      {},
      {.RemoveXMP = true},
      {.RemoveIPTC = true, .RemoveICC = true},
      {.RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true},
  };
  for (const Format& f : kFormats) {
    for (const MetadataOptions& m : sets) {
      TempDir dir;
      const std::string ext(extOf(f.format));
      CommonOptions c;
      c.Metadata = m;
      FormatRecords rec;
      rec.AVIF.Effort = 1;
      std::string what = ext + " keep=" + std::to_string(m.KeepFlags());
      auto r = encodeAs(f.format, im, outPath(dir, ext), c, rec);
      EXPECT_TRUE(r) << what;
      if (!r) continue;
      Output out = readOutput(dir / ("out" + ext));
      EXPECT_EQ(out.has("xmp-data"), f.carriesXMP && !m.RemoveXMP) << what;
      EXPECT_EQ(out.has("icc-profile-data"), !m.RemoveICC) << what;
      if (f.carriesIPTC) {
        EXPECT_EQ(out.has("iptc-data"), !m.RemoveIPTC) << what;
      }
      // WebP's EXIF block is cut out at byte level by the pipeline's
      // stripper, which these tests do not install.
      if (m.KeepFlags() == 0 && f.format != EncodeFormat::WebP) {
        EXPECT_FALSE(out.has("exif-data")) << what;
      }
      if (!m.RemoveEXIF) {
        EXPECT_TRUE(out.has("exif-data")) << what;
      }
    }
  }
}

using Profile = std::vector<std::uint8_t>;

// libvips' own Display P3 profile: a real wide-gamut RGB profile.
Profile displayP3() {
  Image px = makeImage(1, 1, 3, VIPS_INTERPRETATION_sRGB, [](int, int, int) { return 0; });
  VipsImage* out = nullptr;
  EXPECT_EQ(vips_icc_transform(px.vips(), &out, "p3", "input_profile", "srgb", nullptr), 0);
  const void* data = nullptr;
  size_t len = 0;
  EXPECT_EQ(vips_image_get_blob(out, VIPS_META_ICC_NAME, &data, &len), 0);
  Profile icc(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + len);
  g_object_unref(out);
  return icc;
}

// The same with a D65 PCS illuminant, which libpng refuses to write.
Profile displayP3WithD65Illuminant() {
  Profile icc = displayP3();
  const std::uint8_t d65[12] = {0, 0, 0xF3, 0x51, 0, 1, 0, 0, 0, 1, 0x16, 0xCC};
  std::copy(std::begin(d65), std::end(d65), icc.begin() + 68);
  return icc;
}

// A grey display profile with a linear curve: header, white point, kTRC. The
// curve is one gamma value, or a table of `entries` samples; with one value
// the whole profile deflates to an iCCP chunk too short for libpng's reader.
Profile linearGrey(std::uint32_t entries) {
  Profile icc;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) icc.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto sig = [](const char* s) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
  };
  auto d50 = [&] {
    put(0x0000F6D6, 4);
    put(0x00010000, 4);
    put(0x0000D32D, 4);
  };
  const std::uint32_t wtptAt = 128 + 4 + 2 * 12, wtptLength = 20, curvAt = wtptAt + wtptLength;
  const std::uint32_t curvLength = 12 + 2 * entries;
  put(curvAt + curvLength, 4);
  put(0, 4);
  put(0x02100000, 4);  // version 2.1
  put(sig("mntr"), 4);
  put(sig("GRAY"), 4);
  put(sig("XYZ "), 4);
  icc.resize(36);
  put(sig("acsp"), 4);
  icc.resize(68);
  d50();  // PCS illuminant
  icc.resize(128);
  put(2, 4);
  for (auto [tag, at, length] :
       {std::tuple{"wtpt", wtptAt, wtptLength}, std::tuple{"kTRC", curvAt, curvLength}}) {
    put(sig(tag), 4);
    put(at, 4);
    put(length, 4);
  }
  put(sig("XYZ "), 4);
  put(0, 4);
  d50();
  put(sig("curv"), 4);
  put(0, 4);
  put(entries, 4);
  if (entries == 1)
    put(0x0100, 2);  // gamma 1.0
  else
    for (std::uint32_t i = 0; i < entries; i++) put(i * 65535 / (entries - 1), 2);
  return icc;
}

// 16 grey levels: few enough for a palette.
Image fewGreyLevels() {
  return makeImage(32, 32, 1, VIPS_INTERPRETATION_B_W, [](int x, int, int) { return x / 2 * 9; });
}

Image withProfile(Image im, const Profile& icc) {
  if (!icc.empty()) vips_image_set_blob_copy(im.vips(), VIPS_META_ICC_NAME, icc.data(), icc.size());
  return im;
}

// A kept profile the PNG can carry is written, in a form both compressors
// keep valid; one it cannot carry means the pixels are converted to sRGB.
TEST(OptimizeMetadata, PNGKeepsOrConvertsProfiles) {
  struct Case {
    const char* name;
    std::function<Image()> make;
    bool advanced;
    bool profileKept;
    int bands;
  };
  // Debian's libpng refuses a D65 PCS illuminant and its reader drops an
  // iCCP chunk shorter than 92 bytes; the bundled library's takes both.
  const bool newer = newerLibvips();
  const Case cases[] = {
      {"p3 with a D65 illuminant",
       [] { return withProfile(gradientImage(32, 32), displayP3WithD65Illuminant()); }, false, newer, 3},
      {"linear grey, few levels", [] { return withProfile(fewGreyLevels(), linearGrey(256)); }, false, true,
       1},
      {"linear grey, recompressed", [] { return withProfile(fewGreyLevels(), linearGrey(256)); }, true, true,
       1},
      {"linear grey, a profile too small to read back",
       [] { return withProfile(fewGreyLevels(), linearGrey(1)); }, false, newer, newer ? 1 : 3},
      {"p3 on grey values, recompressed",
       [] {
         return withProfile(
             makeImage(32, 32, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int) { return x * 7 + y; }),
             displayP3());
       },
       true, true, 3},
      {"p3 on one band",
       [] {
         return withProfile(
             makeImage(32, 32, 1, VIPS_INTERPRETATION_B_W, [](int x, int y, int) { return x * 7 + y; }),
             displayP3());
       },
       false, true, 3},
      {"cmyk pixels",
       [] {
         return makeImage(32, 32, 4, VIPS_INTERPRETATION_CMYK,
                          [](int x, int y, int b) { return (x * 8 + y * b) % 256; });
       },
       false, false, 3},
  };
  auto tool = findAdvancedPNGCompressor();
  for (const Case& c : cases) {
    if (c.advanced && !tool) continue;  // the build placed no recompressor beside the tests
    Image im = c.make();
    TempDir dir;
    PNGOptions o;
    o.Compressor = c.advanced ? 1 : 0;
    o.Filter = -1;
    auto r = OptimizePNG(im, outPath(dir, ".png"), CommonOptions{}, o);
    EXPECT_TRUE(r) << c.name;
    if (!r) continue;
    Output out = readOutput(dir / "out.png");
    EXPECT_EQ(out.has(VIPS_META_ICC_NAME), c.profileKept) << c.name;
    EXPECT_EQ(out.bands(), c.bands) << c.name;
    if (c.profileKept) {
      // The same samples, spread over three bands when the profile needs them.
      for (int b = 0; b < c.bands; b++)
        EXPECT_EQ(sampleAt(out.img.get(), 13, 5, b), sampleAt(im.vips(), 13, 5, std::min(b, im.Bands() - 1)))
            << c.name;
    } else {
      auto want = ConvertToSRGB(im);
      EXPECT_TRUE(want) << c.name;
      if (want) {
        EXPECT_EQ(maxAbsDiff(out.img.get(), want->vips()), 0) << c.name;
      }
    }
  }
}

// libvips numbers PNG text fields by their place among the text chunks, the
// XMP one included, so a field is found by its keyword.
bool hasTextField(const Output& out, std::string_view keyword) {
  gchar** fields = vips_image_get_fields(out.img.get());
  bool found = false;
  for (gchar** f = fields; *f != nullptr && !found; f++) {
    std::string_view name(*f);
    found = name.starts_with("png-comment-") && name.ends_with("-" + std::string(keyword));
  }
  g_strfreev(fields);
  return found;
}

// How many chunks of type the PNG file at path holds.
int countPNGChunks(const std::string& path, std::string_view type) {
  std::vector<std::uint8_t> b = testing::fileBytes(path);
  int n = 0;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    std::size_t len = (std::size_t(b[at]) << 24) | (std::size_t(b[at + 1]) << 16) |
                      (std::size_t(b[at + 2]) << 8) | b[at + 3];
    if (std::string_view(reinterpret_cast<const char*>(&b[at + 4]), 4) == type) n++;
    at += len + 12;
  }
  return n;
}

// Each kept category reaches the file through either compressor, and each
// removed one is gone. Kept EXIF is one chunk: the PNG library writes it
// twice, and a PNG may hold only one.
TEST(OptimizeMetadata, PNGWritesWhatIsKept) {
  const char exif[] = "Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0";
  const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  const MetadataOptions sets[] = {
      {}, {.RemoveEXIF = true}, {.RemoveXMP = true}, {.RemoveICC = true}, {.RemoveOther = true},
  };
  auto tool = findAdvancedPNGCompressor();
  for (int compressor : {0, 1}) {
    if (compressor == 1 && !tool) continue;
    for (const MetadataOptions& m : sets) {
      Image im = withProfile(gradientImage(32, 32), displayP3());
      vips_image_set_blob_copy(im.vips(), VIPS_META_EXIF_NAME, exif, sizeof exif - 1);
      vips_image_set_blob_copy(im.vips(), VIPS_META_XMP_NAME, xmp, sizeof xmp - 1);
      vips_image_set_string(im.vips(), "png-comment-0-Title", "kept words");
      TempDir dir;
      PNGOptions o;
      o.Compressor = compressor;
      CommonOptions c;
      c.Metadata = m;
      std::string what =
          "compressor " + std::to_string(compressor) + " keep=" + std::to_string(m.KeepFlags());
      auto r = OptimizePNG(im, outPath(dir, ".png"), c, o);
      EXPECT_TRUE(r) << what;
      if (!r) continue;
      Output out = readOutput(dir / "out.png");
      EXPECT_EQ(out.has(VIPS_META_EXIF_NAME), !m.RemoveEXIF) << what;
      EXPECT_EQ(out.has(VIPS_META_XMP_NAME), !m.RemoveXMP) << what;
      EXPECT_EQ(out.has(VIPS_META_ICC_NAME), !m.RemoveICC) << what;
      EXPECT_EQ(hasTextField(out, "Title"), !m.RemoveOther) << what;
      EXPECT_EQ(countPNGChunks((dir / "out.png").string(), "eXIf"), m.RemoveEXIF ? 0 : 1) << what;
    }
  }
}

TEST(OptimizeMetadata, EveryRemoveFlagMeansKeepNothing) {
  MetadataOptions m{
      .RemoveEXIF = true, .RemoveXMP = true, .RemoveIPTC = true, .RemoveICC = true, .RemoveOther = true};
  EXPECT_EQ(m.KeepFlags(), 0);
  TempDir dir;
  Image im = gradientImage(16, 16);
  addXMP(im);
  CommonOptions c;
  c.Metadata = m;
  ASSERT_TRUE(OptimizeGIF(im, outPath(dir, ".gif"), c, GIFOptions{}));
  EXPECT_FALSE(readOutput(dir / "out.gif").has("xmp-data"));
}

}  // namespace
}  // namespace vesk::imaging
