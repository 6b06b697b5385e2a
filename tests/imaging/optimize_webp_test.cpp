#include <gtest/gtest.h>
#include <vips/vips.h>

#include <numeric>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

std::vector<int> delaysOf(VipsImage* v) {
  int* d = nullptr;
  int n = 0;
  if (vips_image_get_typeof(v, "delay") == 0 || vips_image_get_array_int(v, "delay", &d, &n) != 0) return {};
  return std::vector<int>(d, d + n);
}

TEST(OptimizeWebP, ManualQualityOutsideRangeIsWrittenAt85) {
  for (int q : {0, 101}) {
    TempDir dir;
    Image im = gradientImage(32, 32);
    auto o = outputTo<WebPOptions>(dir);
    o.Quality = q;
    o.Effort = 9;  // out of range: 5
    o.NearLossless = true;
    ASSERT_TRUE(OptimizeWebP(im, o));
    auto a = im.Applied();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Format, "webp");
    EXPECT_EQ(a->WebP.Quality, 85) << q;
    EXPECT_EQ(a->WebP.Effort, 5);
    EXPECT_TRUE(a->WebP.NearLossless);
    Output out = readOutput(dir / "out.webp");
    EXPECT_EQ(out.loader, "VipsForeignLoadWebpFile");
    EXPECT_EQ(out.width(), 32);
    EXPECT_LE(maxAbsDiff(out.img.get(), im.vips()), 24);  // lossy q85 on a smooth gradient
  }
}

TEST(OptimizeWebP, LosslessKeepsAlphaExactly) {
  TempDir dir;
  Image im = gradientImage(32, 24, 4);
  auto o = outputTo<WebPOptions>(dir);
  o.Lossless = true;
  o.NearLossless = true;  // ignored for lossless
  o.Quality = 40;
  ASSERT_TRUE(OptimizeWebP(im, o));
  Output out = readOutput(dir / "out.webp");
  EXPECT_EQ(out.bands(), 4);
  // Fully transparent pixels may have their colour dropped; compare where opaque.
  VipsImage* crop = nullptr;
  VipsImage* srcCrop = nullptr;
  ASSERT_EQ(vips_crop(out.img.get(), &crop, 1, 0, 31, 24, nullptr), 0);
  ASSERT_EQ(vips_crop(im.vips(), &srcCrop, 1, 0, 31, 24, nullptr), 0);
  EXPECT_EQ(maxAbsDiff(crop, srcCrop), 0);
  g_object_unref(crop);
  g_object_unref(srcCrop);
  EXPECT_EQ(sampleAt(out.img.get(), 0, 5, 3), 0);
}

TEST(OptimizeWebP, AnimationIsKeptUnlessRemoved) {
  auto src = vesk::test::corpusFile("anim-gif-chi-320x240.gif");
  VESK_REQUIRE_FILE(src);
  Image im = loadCorpus("anim-gif-chi-320x240.gif");
  const int frames = im.NPages();
  ASSERT_GT(frames, 1);
  for (AnimationMode mode : {AnimationMode::Preserve, AnimationMode::Remove}) {
    TempDir dir;
    auto o = outputTo<WebPOptions>(dir);
    o.Quality = 60;
    o.Effort = 0;
    o.Animation.Mode = mode;
    ASSERT_TRUE(OptimizeWebP(im, o));
    Output out = readOutput(dir / "out.webp");
    if (mode == AnimationMode::Remove) {
      EXPECT_EQ(out.pages(), 1);
    } else {
      // libwebp merges identical consecutive frames, adding up their delays.
      EXPECT_GT(out.pages(), 1);
      EXPECT_LE(out.pages(), frames);
      auto sum = [](const std::vector<int>& d) { return std::accumulate(d.begin(), d.end(), 0); };
      EXPECT_EQ(sum(delaysOf(out.img.get())), sum(im.Delays()));
    }
    EXPECT_EQ(out.width(), 320);
    EXPECT_EQ(out.pageHeight(), 240);
  }
}

TEST(OptimizeWebP, ManualQuantisationLimitsColours) {
  TempDir dir;
  Image im = gradientImage(64, 64);
  auto o = outputTo<WebPOptions>(dir);
  o.Lossless = true;
  o.Quantization = {.Enabled = true, .Colors = 16};
  ASSERT_TRUE(OptimizeWebP(im, o));
  Output out = readOutput(dir / "out.webp");
  EXPECT_LE(distinctColours(out.img.get()), 16u);
}

TEST(OptimizeWebP, AutomaticUsesPresetEffort) {
  TempDir dir;
  Image im = gradientImage(64, 64);
  auto o = outputTo<WebPOptions>(dir);
  o.Automatic = true;
  static_cast<CommonOptions&>(o).Effort = CompressionEffort::Low;
  ASSERT_TRUE(OptimizeWebP(im, o));
  EXPECT_EQ(im.Applied()->WebP.Effort, 4);
  EXPECT_GE(im.Applied()->WebP.Quality, 1);
  EXPECT_EQ(readOutput(dir / "out.webp").width(), 64);
}

}  // namespace
}  // namespace vesk::imaging
