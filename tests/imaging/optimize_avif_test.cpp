#include <gtest/gtest.h>
#include <vips/vips.h>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

TEST(OptimizeAVIF, LosslessIsFullChroma) {
  TempDir dir;
  // Sharp colour edges: 4:2:0 would smear them by far more than 1 level.
  Image im = stripes(32, 16, 8);
  AVIFOptions o;
  o.Lossless = true;
  o.Quality = 80;
  auto r = OptimizeAVIF(im, outPath(dir, ".avif"), CommonOptions{}, o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Applied.AVIF.Lossless);
  Output out = readOutput(dir / "out.avif");
  // Newer libvips writes identity-matrix RGB, exact; 8.14 can only write
  // 4:4:4 YCbCr, a rounding step per sample.
  EXPECT_LE(maxAbsDiff(out.img.get(), im.vips()), newerLibvips() ? 0 : 2);
}

TEST(OptimizeAVIF, AutomaticLosslessPreset) {
  TempDir dir;
  Image im = gradientImage(32, 32);
  CommonOptions c;
  c.Automatic = true;
  c.Preset = AutoPreset::Lossless;
  c.Effort = CompressionEffort::Low;
  auto r = OptimizeAVIF(im, outPath(dir, ".avif"), c, AVIFOptions{});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Applied.AVIF.Lossless);
  EXPECT_EQ(r->Applied.AVIF.Quality, 80);
  EXPECT_EQ(r->Applied.AVIF.Effort, 3);
}

}  // namespace
}  // namespace vesk::imaging
