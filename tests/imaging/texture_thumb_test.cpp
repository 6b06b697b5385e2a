/*
 * Tests nearestSample and textureThumbnail, which turn a libvips image into a PixelBlock of packed
 * 8-bit samples. The local makeImage wraps the shared fixture and picks sRGB for three or more
 * bands and B_W otherwise. pixel reads one pixel's bands from the block's row-major buffer. The
 * checks cover output sizes, exact flat colours, unchanged small images, and alpha flattened onto
 * a grey background.
 */
#include "imaging/texture_thumb.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "imaging/image.h"
#include "imaging/pixel_fixtures.h"

namespace vesk::imaging {
namespace {

// An 8-bit image whose pixel (x, y) is px(x, y).
Image makeImage(int w, int h, int bands, const std::function<std::vector<int>(int, int)>& px) {
  return testing::makeImage(w, h, bands, bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W, px);
}

std::vector<int> pixel(const PixelBlock& b, int x, int y) {
  // The offset is (y*width + x)*bands; in a 3-band block 512 wide, pixel (10, 10) starts at
  // (5120+10)*3 = 15390.
  const std::uint8_t* p = &b.pixels[(static_cast<size_t>(y) * b.width + x) * b.bands];
  return std::vector<int>(p, p + b.bands);
}

TEST(NearestSample, TakesThePixelUnderEachCentre) {
  Image ramp = makeImage(10, 4, 1, [](int x, int y) { return std::vector<int>{x + 10 * y}; });
  // A scale of 0.5 on 10x4 gives 5x2, and the ramp value at (x, y) is x+10y.
  auto s = nearestSample(ramp.vips(), 0.5);
  ASSERT_TRUE(s) << s.error().text;
  ASSERT_EQ(s->width, 5);
  ASSERT_EQ(s->height, 2);
  // Centres of output pixels 0..4 fall on input columns 1, 3, 5, 7, 9 and
  // rows 1, 3.
  EXPECT_EQ(s->pixels, (std::vector<std::uint8_t>{11, 13, 15, 17, 19, 31, 33, 35, 37, 39}));

  // No colour appears that the image does not have.
  std::mt19937 rng(5);
  std::vector<int> colours;
  for (int i = 0; i < 7; ++i) colours.push_back(static_cast<int>(rng() % 200));
  Image noisy = makeImage(300, 200, 3, [&](int x, int y) {
    int c = colours[static_cast<size_t>((x * 7 + y * 13) % 7)];
    return std::vector<int>{c, 255 - c, c / 2};
  });
  auto n = nearestSample(noisy.vips(), 0.37);
  ASSERT_TRUE(n);
  // 300*0.37 = 111 and 200*0.37 = 74.
  EXPECT_EQ(n->width, 111);
  EXPECT_EQ(n->height, 74);
  std::set<int> seen;
  // Only band 0 is gathered; it equals the chosen c, so every value seen must be one of the seven
  // colours.
  for (size_t i = 0; i < n->pixels.size(); i += 3) seen.insert(n->pixels[i]);
  for (int v : seen) EXPECT_NE(std::find(colours.begin(), colours.end(), v), colours.end()) << v;
}

TEST(TextureThumbnail, SizesAndFlatColours) {
  struct Row {
    int w, h, tw, th;
  };
  // The long edge is capped at 512 and the short edge scaled to match: 2000x100 gives 100*512/2000
  // = 25.6, rounded to 26, and 700x900 gives 700*512/900 = 398.2, rounded to 398. Images whose
  // long edge is at most 512 keep their size.
  for (const Row& r : std::vector<Row>{{1024, 512, 512, 256},
                                       {2000, 100, 512, 26},
                                       {700, 900, 398, 512},
                                       {512, 300, 512, 300},
                                       {3, 2, 3, 2}}) {
    Image flat = makeImage(r.w, r.h, 3, [](int, int) { return std::vector<int>{10, 20, 30}; });
    auto t = textureThumbnail(flat.vips(), 512, 128);
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->width, r.tw) << r.w << "x" << r.h;
    EXPECT_EQ(t->height, r.th) << r.w << "x" << r.h;
    EXPECT_EQ(t->bands, 3);
    // Box averaging and Lanczos keep a flat colour exactly.
    for (size_t i = 0; i < t->pixels.size(); i += 3) {
      ASSERT_EQ(t->pixels[i], 10);
      ASSERT_EQ(t->pixels[i + 1], 20);
      ASSERT_EQ(t->pixels[i + 2], 30);
    }
  }
  Image grey = makeImage(4, 4, 1, [](int, int) { return std::vector<int>{1}; });
  // A one-band image is refused.
  EXPECT_FALSE(textureThumbnail(grey.vips(), 512, 128));
}

TEST(TextureThumbnail, SmallImagesKeepTheirPixels) {
  Image im = makeImage(40, 30, 3, [](int x, int y) { return std::vector<int>{x * 6, y * 8, (x * y) % 256}; });
  auto t = textureThumbnail(im.vips(), 512, 128);
  ASSERT_TRUE(t);
  EXPECT_EQ(pixel(*t, 0, 0), (std::vector<int>{0, 0, 0}));
  // The bottom-right pixel keeps its exact ramp values, 39*6 = 234 and 29*8 = 232, so no
  // resampling took place.
  EXPECT_EQ(pixel(*t, 39, 29), (std::vector<int>{234, 232, (39 * 29) % 256}));
}

TEST(TextureThumbnail, AlphaIsFlattenedOntoTheBackground) {
  Image im = makeImage(3, 1, 4, [](int x, int) {
    static const int px[3][4] = {{200, 0, 0, 255}, {255, 0, 0, 0}, {255, 255, 255, 128}};
    return std::vector<int>(px[x], px[x] + 4);
  });
  auto t = textureThumbnail(im.vips(), 512, 128);
  ASSERT_TRUE(t);
  EXPECT_EQ(pixel(*t, 0, 0), (std::vector<int>{200, 0, 0}));
  // A fully transparent red pixel shows only the background, grey 128.
  EXPECT_EQ(pixel(*t, 1, 0), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ(pixel(*t, 2, 0), (std::vector<int>{192, 192, 192}));  // (255 x 128 + 128 x 127) / 255

  // Shrunk: the colour under fully transparent pixels (red here) must not
  // bleed into the result, which only mixes grey background and blue.
  Image half = makeImage(2048, 1024, 4, [](int x, int) {
    return x < 1024 ? std::vector<int>{255, 0, 0, 0} : std::vector<int>{0, 0, 255, 255};
  });
  auto s = textureThumbnail(half.vips(), 512, 128);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->width, 512);
  int maxRed = 0;
  for (size_t i = 0; i < s->pixels.size(); i += 3) maxRed = std::max<int>(maxRed, s->pixels[i]);
  // Red can come only from the grey background (128) or from blue (0), so any value above 128
  // would mean the hidden red was mixed in.
  EXPECT_LE(maxRed, 128);
  EXPECT_EQ(pixel(*s, 10, 10), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ(pixel(*s, 500, 10), (std::vector<int>{0, 0, 255}));
}

}  // namespace
}  // namespace vesk::imaging
