#include <gtest/gtest.h>
#include <vips/vips.h>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

TEST(OptimizeAVIF, ManualQualityZeroIsWrittenAt80) {
  TempDir dir;
  Image im = gradientImage(32, 32, 4);
  auto o = outputTo<AVIFOptions>(dir);
  o.Quality = 0;
  o.Effort = 12;  // out of range: 4
  ASSERT_TRUE(OptimizeAVIF(im, o));
  auto a = im.Applied();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Format, "avif");
  EXPECT_EQ(a->AVIF.Quality, 80);
  EXPECT_EQ(a->AVIF.Effort, 4);
  EXPECT_FALSE(a->AVIF.Lossless);
  Output out = readOutput(dir / "out.avif");
  EXPECT_EQ(out.loader, "VipsForeignLoadHeifFile");
  EXPECT_EQ(out.width(), 32);
  EXPECT_EQ(out.bands(), 4);
}

TEST(OptimizeAVIF, LosslessIsFullChroma) {
  TempDir dir;
  // Sharp colour edges: 4:2:0 would smear them by far more than 1 level.
  Image im = stripes(32, 16, 8);
  auto o = outputTo<AVIFOptions>(dir);
  o.Lossless = true;
  o.Quality = 80;
  ASSERT_TRUE(OptimizeAVIF(im, o));
  EXPECT_TRUE(im.Applied()->AVIF.Lossless);
  Output out = readOutput(dir / "out.avif");
  // 4:4:4 YCbCr round trip: at most a rounding step per sample.
  EXPECT_LE(maxAbsDiff(out.img.get(), im.vips()), 2);
}

TEST(OptimizeAVIF, AnimationIsWrittenAsFirstFrame) {
  auto src = vesk::test::corpusFile("anim-gif-chi-320x240.gif");
  VESK_REQUIRE_FILE(src);
  TempDir dir;
  Image im = loadCorpus("anim-gif-chi-320x240.gif");
  ASSERT_GT(im.NPages(), 1);
  auto o = outputTo<AVIFOptions>(dir);
  o.Quality = 50;
  o.Effort = 1;
  ASSERT_TRUE(OptimizeAVIF(im, o));
  Output out = readOutput(dir / "out.avif");
  EXPECT_EQ(out.pages(), 1);
  EXPECT_EQ(out.width(), 320);
  EXPECT_EQ(out.pageHeight(), 240);
}

TEST(OptimizeAVIF, AutomaticLosslessPreset) {
  TempDir dir;
  Image im = gradientImage(32, 32);
  auto o = outputTo<AVIFOptions>(dir);
  o.Automatic = true;
  o.Preset = AutoPreset::Lossless;
  static_cast<CommonOptions&>(o).Effort = CompressionEffort::Low;
  ASSERT_TRUE(OptimizeAVIF(im, o));
  auto a = im.Applied();
  EXPECT_TRUE(a->AVIF.Lossless);
  EXPECT_EQ(a->AVIF.Quality, 80);
  EXPECT_EQ(a->AVIF.Effort, 3);
}

}  // namespace
}  // namespace vesk::imaging
