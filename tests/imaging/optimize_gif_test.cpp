/*
 * Checks that OptimizeGIF sizes its palette over all frames of an animation, merges or keeps
 * identical frames as asked, and picks a palette size for a still image from its colour count.
 * Each test builds a small image in code and sets page-height and n-pages to split a tall image
 * into frames. It then encodes into a temporary folder and reads the file back with every page.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <vector>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

// The first frame has 2 colours, the second 200: the palette must not be
// sized from the first frame alone.
TEST(OptimizeGIF, AnimationPaletteIsNotSizedByFirstFrame) {
  TempDir dir;
  // Rows 0-9 are frame one, black left of x = 10 and white from there on. Rows 10-19 are frame
  // two, where c = (y - 10) * 20 + x runs from 0 to 199.
  Image im = makeImage(20, 20, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) {
    if (y < 10) return x < 10 ? 0 : 255;
    int c = (y - 10) * 20 + x;  // 200 distinct colours
    return b == 0 ? c : b == 1 ? 255 - c : (c * 7) % 256;
  });
  vips_image_set_int(im.vips(), "page-height", 10);
  vips_image_set_int(im.vips(), "n-pages", 2);
  ASSERT_TRUE(OptimizeGIF(im, outPath(dir, ".gif"), CommonOptions{}, GIFOptions{}));
  Output out = readOutput(dir / "out.gif");
  ASSERT_EQ(out.pages(), 2);
  VipsImage* rgb = nullptr;
  // Only bands 0 to 2 of the output are compared, so the check matches the three-band source.
  ASSERT_EQ(vips_extract_band(out.img.get(), &rgb, 0, "n", 3, nullptr), 0);
  EXPECT_LE(maxAbsDiff(rgb, im.vips()), 8);
  g_object_unref(rgb);
}

// Frames 1 and 2 are the same: unless asked to keep them, libvips 8.15 and
// later write one frame showing for both delays (8.14 always writes all).
TEST(OptimizeGIF, DuplicateFramesMergeUnlessKept) {
  for (bool keepDuplicates : {false, true}) {
    SCOPED_TRACE(keepDuplicates ? "kept" : "merged");
    TempDir dir;
    Image im =
        makeImage(8, 24, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int) { return y < 16 ? x : 200; });
    vips_image_set_int(im.vips(), "page-height", 8);
    vips_image_set_int(im.vips(), "n-pages", 3);
    const int delays[] = {100, 200, 300};
    vips_image_set_array_int(im.vips(), "delay", delays, 3);
    GIFOptions o;
    o.KeepDuplicateFrames = keepDuplicates;
    ASSERT_TRUE(OptimizeGIF(im, outPath(dir, ".gif"), CommonOptions{}, o));
    Output out = readOutput(dir / "out.gif");
    const bool merged = !keepDuplicates && newerLibvips();
    EXPECT_EQ(out.pages(), merged ? 2 : 3);
    int* got = nullptr;
    int n = 0;
    ASSERT_EQ(vips_image_get_array_int(out.img.get(), "delay", &got, &n), 0);
    const std::vector<int> want = merged ? std::vector<int>{300, 300} : std::vector<int>{100, 200, 300};
    EXPECT_EQ(std::vector<int>(got, got + n), want);
  }
}

TEST(OptimizeGIF, StillImageDepthFollowsColourCount) {
  struct Case {
    int colours;
    std::size_t maxOut;
  } cases[] = {{2, 2}, {5, 8}, {40, 64}};
  for (const Case& c : cases) {
    TempDir dir;
    Image im = stripes(64, 4, c.colours);
    auto r = OptimizeGIF(im, outPath(dir, ".gif"), CommonOptions{}, GIFOptions{});
    EXPECT_TRUE(r) << c.colours;
    if (!r) continue;
    Output out = readOutput(dir / "out.gif");
    std::size_t n = distinctColours(out.img.get());
    EXPECT_LE(n, c.maxOut) << c.colours;
    EXPECT_GE(n, static_cast<std::size_t>(c.colours)) << c.colours;
  }
}

}  // namespace
}  // namespace vesk::imaging
