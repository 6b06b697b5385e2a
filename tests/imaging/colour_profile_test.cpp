/*
 * Tests the check for whether an ICC profile behaves like sRGB, and the conversion of images to
 * sRGB. ICCBuilder assembles minimal profiles in memory in ICC layout: a 128-byte header with the
 * colour space at byte 16, a big-endian tag count, then 12-byte entries (signature, offset, size)
 * and the tag data. rgbProfile fills the three colorant and three curve tags, varying only red's
 * X. The corpus-based check skips files that are absent. The conversion test compares converted
 * pixels with a colour-managed rendering of the source.
 */
#include "imaging/colour_profile.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/pixel_fixtures.h"
#include "imaging/transform.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

using testing::loadCorpus;
using testing::makeImage;
using testing::sampleAt;

// A minimal ICC profile: header, tag table, then each tag's bytes.
struct ICCBuilder {
  std::string space = "RGB ";
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tags;

  // Writes v big-endian, most significant byte first, as ICC requires.
  static void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  }
  static void putSig(std::vector<std::uint8_t>& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
  }
  static std::vector<std::uint8_t> xyz(double x, double y, double z) {
    std::vector<std::uint8_t> b;
    putSig(b, "XYZ ");
    put32(b, 0);
    // Values are stored as s15Fixed16: scaled by 65536 and cast through int32 so negatives keep
    // their two's-complement bits; 0.5 becomes 0x00008000.
    for (double v : {x, y, z}) put32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536)));
    return b;
  }
  static std::vector<std::uint8_t> gamma(double g) {
    std::vector<std::uint8_t> b;
    putSig(b, "curv");
    put32(b, 0);
    // A single curve entry is a pure gamma in u8Fixed8, so 2.2 becomes 563 (0x0233); two padding
    // bytes follow to keep the tag four-byte aligned.
    put32(b, 1);
    auto v = static_cast<std::uint16_t>(g * 256);
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(0);
    b.push_back(0);
    return b;
  }
  // The sRGB curve as parametric type 3.
  static std::vector<std::uint8_t> srgbPara() {
    std::vector<std::uint8_t> b;
    putSig(b, "para");
    put32(b, 0);
    // Big-endian this is 00 03 00 00: function type 3 then a zero reserved half, followed by the
    // five parameters in s15Fixed16.
    put32(b, 3u << 16);
    for (double v : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045})
      put32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536)));
    return b;
  }
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out(128, 0);
    // The header is all zero apart from the colour-space signature, and the tag count lands at
    // byte 128 because out already holds the header.
    std::copy(space.begin(), space.end(), out.begin() + 16);
    put32(out, static_cast<std::uint32_t>(tags.size()));
    // Tag data starts after the header, the count and one 12-byte entry per tag; with six tags,
    // 128 + 4 + 72 = 204.
    std::size_t off = 128 + 4 + 12 * tags.size();
    std::vector<std::uint8_t> data;
    for (const auto& [name, bytes] : tags) {
      putSig(out, name);
      put32(out, static_cast<std::uint32_t>(off + data.size()));
      put32(out, static_cast<std::uint32_t>(bytes.size()));
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

ICCBuilder rgbProfile(double rx, const std::vector<std::uint8_t>& curve) {
  ICCBuilder b;
  b.tags = {{"rXYZ", ICCBuilder::xyz(rx, 0.2225, 0.0139)},
            {"gXYZ", ICCBuilder::xyz(0.3851, 0.7169, 0.0971)},
            {"bXYZ", ICCBuilder::xyz(0.1431, 0.0606, 0.7141)},
            {"rTRC", curve},
            {"gTRC", curve},
            {"bTRC", curve}};
  return b;
}

TEST(IsSRGBLikeProfile, BuiltProfiles) {
  EXPECT_TRUE(IsSRGBLikeProfile(rgbProfile(0.4361, ICCBuilder::srgbPara()).build()));
  EXPECT_TRUE(IsSRGBLikeProfile(rgbProfile(0.4361, ICCBuilder::gamma(2.2)).build()));
  EXPECT_FALSE(IsSRGBLikeProfile(rgbProfile(0.4361, ICCBuilder::gamma(1.8)).build()));
  EXPECT_FALSE(IsSRGBLikeProfile(rgbProfile(0.4361, ICCBuilder::gamma(1.0)).build()));
  EXPECT_FALSE(IsSRGBLikeProfile(rgbProfile(0.6097, ICCBuilder::gamma(2.2)).build()));  // Adobe RGB red

  ICCBuilder grey;
  grey.space = "GRAY";
  grey.tags = {{"kTRC", ICCBuilder::gamma(2.2)}};
  EXPECT_TRUE(IsSRGBLikeProfile(grey.build()));
  grey.tags = {{"kTRC", ICCBuilder::gamma(1.0)}};
  EXPECT_FALSE(IsSRGBLikeProfile(grey.build()));

  ICCBuilder cmyk;
  cmyk.space = "CMYK";
  EXPECT_FALSE(IsSRGBLikeProfile(cmyk.build()));

  // Missing and out-of-range tags, truncation: never sRGB, never a crash.
  ICCBuilder lut = rgbProfile(0.4361, ICCBuilder::srgbPara());
  // Removing rXYZ leaves no red colorant, which must not pass as sRGB.
  lut.tags.erase(lut.tags.begin());
  EXPECT_FALSE(IsSRGBLikeProfile(lut.build()));
  std::vector<std::uint8_t> good = rgbProfile(0.4361, ICCBuilder::srgbPara()).build();
  // Cuts at zero bytes, inside the header, inside the tag table (which ends at 204) and one byte
  // short must all be refused.
  for (std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{140}, good.size() - 1})
    EXPECT_FALSE(IsSRGBLikeProfile(std::span(good).first(n))) << n;
  std::vector<std::uint8_t> bad = good;
  // 128 + 4 + 4 skips the count and the first signature, landing on the high byte of that tag's
  // offset.
  bad[128 + 4 + 4] = 0xff;  // first tag's offset far outside
  EXPECT_FALSE(IsSRGBLikeProfile(bad));
}

TEST(IsSRGBLikeProfile, CorpusProfiles) {
  struct Case {
    const char* file;
    bool nonSRGB;
  } cases[] = {
      {"photo-a98-icc-sample-290x442.jpg", true},
      {"graphic-displayp3-color-ring-1000x1000.jpg", true},
      {"photo-exif-xmp-iptc-adobergb-2000x1072.jpg", true},
      {"graphic-exif-xmp-iptc-icc-bluesquare-360x216.jpg", false},
      {"photo-thumb-canon40d-exif-icc-100x68.jpg", false},
      {"photo-grey-1band-concert-400x267.jpg", false},  // Gray Gamma 2.2
      {"photo-fox-1204x800.jpg", false},                // no profile
  };
  for (const Case& c : cases) {
    // A missing corpus file skips its case instead of failing it.
    if (vesk::test::corpusFile(c.file).empty()) continue;
    Image im = loadCorpus(c.file);
    EXPECT_EQ(HasNonSRGBProfile(im), c.nonSRGB) << c.file;
  }
}

TEST(ConvertToSRGB, WideGamutAndCMYK) {
  auto p3 = vesk::test::corpusFile("graphic-displayp3-color-ring-1000x1000.jpg");
  auto cmyk = vesk::test::corpusFile("photo-cmyk-adobe-100x100.jpg");
  VESK_REQUIRE_FILE(p3);
  VESK_REQUIRE_FILE(cmyk);
  for (const auto& p : {p3, cmyk}) {
    auto im = Load(p.string());
    ASSERT_TRUE(im) << im.error().text;
    EXPECT_EQ(HasNonSRGBProfile(*im), p == p3) << p;  // the CMYK file has no profile
    auto out = ConvertToSRGB(*im);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(out->Bands(), 3);
    EXPECT_EQ(out->interpretation(), VIPS_INTERPRETATION_sRGB);
    EXPECT_FALSE(HasNonSRGBProfile(*out));
    EXPECT_EQ(imageOpKey(*out).ends_with("srgb"), true);
    // The converted pixels are what a colour-managed viewer shows.
    auto want = NormalizeSRGB8(*im);
    ASSERT_TRUE(want);
    auto got = NormalizeSRGB8(*out);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->bytes().size(), want->bytes().size());
    int maxDiff = 0;
    for (std::size_t i = 0; i < got->bytes().size(); ++i)
      maxDiff = std::max(maxDiff, std::abs(int(got->bytes()[i]) - int(want->bytes()[i])));
    EXPECT_LE(maxDiff, 2) << p;  // rounding of one extra 8-bit step
  }
  // Samples are 60 times x, so column 3 of band 0 holds 180, which the conversion of an untagged
  // sRGB image must leave unchanged.
  Image plain = makeImage(4, 4, 3, VIPS_INTERPRETATION_sRGB, [](int x, int, int) { return x * 60; });
  EXPECT_FALSE(HasNonSRGBProfile(plain));
  auto same = ConvertToSRGB(plain);
  ASSERT_TRUE(same);
  EXPECT_EQ(sampleAt(same->vips(), 3, 0, 0), 180);
}

}  // namespace
}  // namespace vesk::imaging
