/*
 * Encodes gradient images with OptimizeWebP and reads them back. One test checks that lossless
 * output keeps alpha and opaque pixels exact even with NearLossless and Quality set. The other
 * checks that automatic mode at low effort reports effort 4 and some quality of at least 1.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

TEST(OptimizeWebP, LosslessKeepsAlphaExactly) {
  TempDir dir;
  Image im = gradientImage(32, 24, 4);
  WebPOptions o;
  o.Lossless = true;
  o.NearLossless = true;  // ignored for lossless
  o.Quality = 40;
  ASSERT_TRUE(OptimizeWebP(im, outPath(dir, ".webp"), CommonOptions{}, o));
  Output out = readOutput(dir / "out.webp");
  EXPECT_EQ(out.bands(), 4);
  // Fully transparent pixels may have their colour dropped; compare where opaque.
  VipsImage* crop = nullptr;
  VipsImage* srcCrop = nullptr;
  // Column 0 of the gradient is fully transparent; cropping from x=1 leaves the 31 columns that
  // must match exactly.
  ASSERT_EQ(vips_crop(out.img.get(), &crop, 1, 0, 31, 24, nullptr), 0);
  ASSERT_EQ(vips_crop(im.vips(), &srcCrop, 1, 0, 31, 24, nullptr), 0);
  EXPECT_EQ(maxAbsDiff(crop, srcCrop), 0);
  g_object_unref(crop);
  g_object_unref(srcCrop);
  EXPECT_EQ(sampleAt(out.img.get(), 0, 5, 3), 0);
}

TEST(OptimizeWebP, AutomaticUsesPresetEffort) {
  TempDir dir;
  Image im = gradientImage(64, 64);
  CommonOptions c;
  c.Automatic = true;
  c.Effort = CompressionEffort::Low;
  auto r = OptimizeWebP(im, outPath(dir, ".webp"), c, WebPOptions{});
  ASSERT_TRUE(r);
  // Low effort in automatic mode maps to WebP effort 4.
  EXPECT_EQ(r->Applied.WebP.Effort, 4);
  EXPECT_GE(r->Applied.WebP.Quality, 1);
  EXPECT_EQ(readOutput(dir / "out.webp").width(), 64);
}

}  // namespace
}  // namespace vesk::imaging
