/*
 * Checks that quantize turns inputs of one to four bands, at 8 or 16 bits, into 8-bit sRGB with a
 * small palette, that an animated stack keeps its frames, and that a null image gives a fixed
 * error text. Inputs come from the makeImage and makeStack fixtures, and results are read back
 * through libvips getters and distinctColours. Each Layout in the table runs through one shared
 * check lambda, so every shape must meet the same expectations.
 */
#include "imaging/quantize.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;

// One input shape: band count, whether samples are 16-bit, and the interpretation passed to
// makeImage.
struct Layout {
  int bands;
  bool sixteen;
  VipsInterpretation interp;
};

// Every layout comes back as 8-bit sRGB (alpha kept) with at most the
// requested palette, the same geometry and no palette fields.
TEST(Quantize, AnyLayoutBecomesPlainSRGB8) {
  const Layout layouts[] = {
      {1, false, VIPS_INTERPRETATION_B_W},  {2, false, VIPS_INTERPRETATION_B_W},
      {3, false, VIPS_INTERPRETATION_sRGB}, {4, false, VIPS_INTERPRETATION_sRGB},
      {3, true, VIPS_INTERPRETATION_RGB16}, {1, true, VIPS_INTERPRETATION_GREY16},
  };
  auto check = [&](const Layout& l) {
    // Multiplying by 257 maps 8-bit v to 16-bit v*257, so 255 becomes 65535 and both depths carry
    // the same relative pattern.
    int scale = l.sixteen ? 257 : 1;
    Image im = makeImage(
        40, 30, l.bands, l.interp,
        [&](int x, int y, int b) {
          // With 2 or 4 bands the last band is alpha: column 0 is fully transparent and every
          // other column is opaque. Other bands get a ramp, e.g. x=3, y=2, b=1 gives (18+2+20)%256
          // = 40.
          return ((b == l.bands - 1 && (l.bands == 2 || l.bands == 4)) ? (x == 0 ? 0 : 255)
                                                                       : (x * 6 + y + b * 20) % 256) *
                 scale;
        },
        l.sixteen);
    auto q = quantize(im, QuantizationOptions{.Enabled = true, .Colors = 8});
    ASSERT_TRUE(q) << l.bands << " " << l.sixteen << ": " << q.error().text;
    VipsImage* v = q->vips();
    std::string what = std::to_string(l.bands) + (l.sixteen ? " 16-bit" : " 8-bit");
    EXPECT_EQ(vips_image_get_format(v), VIPS_FORMAT_UCHAR) << what;
    EXPECT_EQ(vips_image_get_interpretation(v), VIPS_INTERPRETATION_sRGB) << what;
    // Alpha survives: 2- and 4-band inputs come back as 4 bands, 1- and 3-band inputs as 3.
    EXPECT_EQ(vips_image_get_bands(v), (l.bands == 2 || l.bands == 4) ? 4 : 3) << what;
    EXPECT_EQ(vips_image_get_width(v), 40);
    EXPECT_EQ(vips_image_get_height(v), 30);
    EXPECT_FALSE(q->hasPalette()) << what;
    EXPECT_LE(distinctColours(v), 8u) << what;
    EXPECT_GT(distinctColours(v), 1u) << what;  // not saturated to one colour
    // Quantizing adds no descriptor to the operation key.
    EXPECT_EQ(q->opKey(), im.opKey());
  };
  for (const Layout& l : layouts) check(l);
}

TEST(Quantize, AnimationKeepsItsPages) {
  Image im = makeStack(16, 12, 3);
  // The options go beyond a 256-entry palette; the test asks only for success, three pages of
  // height 12, and at most 256 colours per frame.
  auto q = quantize(im, QuantizationOptions{.Enabled = true, .Colors = 300, .Quality = 500, .Effort = 0});
  ASSERT_TRUE(q) << q.error().text;
  EXPECT_EQ(q->NPages(), 3);
  EXPECT_EQ(q->PageHeight(), 12);
  // Each frame has a palette of its own.
  for (int page = 0; page < 3; page++) {
    VipsImage* frame = nullptr;
    // Frame page lies at rows page*12 to page*12+11 of the vertical stack; the cropped image is a
    // new reference and is released after use.
    ASSERT_EQ(vips_crop(q->vips(), &frame, 0, page * 12, 16, 12, nullptr), 0);
    EXPECT_LE(distinctColours(frame), 256u);
    g_object_unref(frame);
  }
}

TEST(Quantize, NullImage) {
  Image none;
  auto q = quantize(none, QuantizationOptions{});
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().text, "failed to quantize image: image is nil");
}

}  // namespace
}  // namespace vesk::imaging
