/*
 * Tests the optimal output format: OptimalUsesJPEG decides from settings and image facts,
 * applyOptimalFormat rewrites a resolved variant's format, path and stem, and analyzeForOptimal
 * derives facts from pixels or from a stored analysis. A parameterised table covers the decision
 * rule. Later tests inject fact functions to check rewriting, skipping and error propagation, then
 * run the real analysis on generated noise.
 */
#include "pipeline/optimal_format.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <vector>

namespace vesk::pipeline {
namespace {

using imaging::AnimationMode;
using imaging::ImageType;
using imaging::TransparencyMode;

struct OptimalCase {
  const char* name;
  const char* mode;
  optimalFacts facts;
  TransparencyMode transparency;
  AnimationMode animation;
  bool jpeg;
};

class OptimalRule : public ::testing::TestWithParam<OptimalCase> {};

// The table shows JPEG only for grey photos outside lossless mode, including manual mode; alpha or
// animation blocks it only while it is preserved, not when blended or removed.
TEST_P(OptimalRule, PicksJPEGOnlyForGreyPhotos) {
  const OptimalCase& c = GetParam();
  Settings s;
  s.Mode = ParseMode(c.mode).value();
  s.Transparency.Mode = c.transparency;
  s.Animation.Mode = c.animation;
  EXPECT_EQ(OptimalUsesJPEG(s, c.facts), c.jpeg);
}

// Positional fields are image type, looksGreyscale, hasAlpha and animated, matching the names read
// in the analysis tests.
constexpr optimalFacts kGreyPhoto{ImageType::Photo, true, false, false};
constexpr optimalFacts kColourPhoto{ImageType::Photo, false, false, false};
constexpr optimalFacts kGreyGraphic{ImageType::Graphic, true, false, false};
constexpr optimalFacts kGreyPhotoAlpha{ImageType::Photo, true, true, false};
constexpr optimalFacts kGreyPhotoAnimated{ImageType::Photo, true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Table, OptimalRule,
    ::testing::Values(OptimalCase{"grey_photo", "auto_normal", kGreyPhoto, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, true},
                      OptimalCase{"manual_grey_photo", "manual", kGreyPhoto, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, true},
                      OptimalCase{"lossless", "auto_lossless", kGreyPhoto, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, false},
                      OptimalCase{"colour_photo", "auto_hq", kColourPhoto, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, false},
                      OptimalCase{"grey_graphic", "", kGreyGraphic, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, false},
                      OptimalCase{"alpha_preserved", "", kGreyPhotoAlpha, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, false},
                      OptimalCase{"alpha_flattened", "", kGreyPhotoAlpha, TransparencyMode::Blend,
                                  AnimationMode::Preserve, true},
                      OptimalCase{"animation_preserved", "", kGreyPhotoAnimated, TransparencyMode::Preserve,
                                  AnimationMode::Preserve, false},
                      OptimalCase{"animation_removed", "", kGreyPhotoAnimated, TransparencyMode::Preserve,
                                  AnimationMode::Remove, true}),
    [](const auto& info) { return std::string(info.param.name); });

imaging::Image smallImage() {
  // libvips must be initialised before an image is created from memory.
  EXPECT_TRUE(imaging::Init());
  std::vector<unsigned char> px(4 * 4 * 3, 128);
  return imaging::Image::adopt(
      vips_image_new_from_memory_copy(px.data(), px.size(), 4, 4, 3, VIPS_FORMAT_UCHAR));
}

// Builds a variant writing to /out with suffix _x at index 0, so the expected paths take the form
// /out/<stem>_x.<ext>.
resolvedVariant resolved(const char* source, const char* format) {
  Variant v;
  v.Settings.Format = format;
  v.Settings.Destination = "/out";
  v.Settings.FileHandling.OutputSuffix = "_x";
  auto rv = resolveVariant(source, 0, v);
  EXPECT_TRUE(rv) << rv.error().text;
  return *rv;
}

TEST(ApplyOptimal, SettlesFormatAndPath) {
  imaging::Image im = smallImage();
  auto grey = [](imaging::Image&) -> vesk::Result<optimalFacts> { return kGreyPhoto; };
  auto colour = [](imaging::Image&) -> vesk::Result<optimalFacts> { return kColourPhoto; };

  // "auto" asks for the optimal choice; grey facts switch the variant to jpeg and rewrite the
  // extension to .jpg, while the stem keeps the suffix.
  resolvedVariant rv = resolved("/in/a.png", "auto");
  ASSERT_TRUE(applyOptimalFormat("/in/a.png", &im, rv, grey));
  EXPECT_EQ(rv.format, "jpeg");
  EXPECT_EQ(rv.outPath, "/out/a_x.jpg");
  EXPECT_EQ(rv.stem, "a_x");

  // A JPEG source keeps its own spelling.
  rv = resolved("/in/b.JPEG", "");
  ASSERT_TRUE(applyOptimalFormat("/in/b.JPEG", &im, rv, grey));
  EXPECT_EQ(rv.outPath, "/out/b_x.JPEG");

  rv = resolved("/in/a.png", "auto");
  ASSERT_TRUE(applyOptimalFormat("/in/a.png", &im, rv, colour));
  EXPECT_EQ(rv.format, "webp");
  EXPECT_EQ(rv.outPath, "/out/a_x.webp");

  // Not Optimal, or no image: nothing is analysed or changed.
  int calls = 0;
  auto counting = [&](imaging::Image&) -> vesk::Result<optimalFacts> {
    ++calls;
    return kGreyPhoto;
  };
  // An explicit format is not optimal, so the fact function is never called.
  rv = resolved("/in/a.png", "png");
  ASSERT_TRUE(applyOptimalFormat("/in/a.png", &im, rv, counting));
  rv = resolved("/in/a.png", "auto");
  // Without an image nothing is analysed, and the variant keeps the webp it was resolved with.
  ASSERT_TRUE(applyOptimalFormat("/in/a.png", nullptr, rv, counting));
  EXPECT_EQ(rv.format, "webp");
  EXPECT_EQ(calls, 0);

  auto failing = [](imaging::Image&) -> vesk::Result<optimalFacts> {
    return fail("failed to extract first frame");
  };
  // The analysis error is returned as it is, and the variant's path stays unchanged.
  EXPECT_EQ(applyOptimalFormat("/in/a.png", &im, rv, failing).error().text, "failed to extract first frame");
  EXPECT_EQ(rv.outPath, "/out/a_x.webp");
}

// Smooth noise: photo-like texture with many levels.
imaging::Image noise(int bands) {
  EXPECT_TRUE(imaging::Init());
  VipsImage* out = nullptr;
  std::vector<VipsImage*> planes(bands);
  // Each band is 96x96 Gaussian noise with mean 128 and sigma 40; the planes are unreffed once
  // joined, and the joined image once cast to uchar.
  for (auto& p : planes) EXPECT_EQ(vips_gaussnoise(&p, 96, 96, "mean", 128.0, "sigma", 40.0, nullptr), 0);
  VipsImage* joined = nullptr;
  EXPECT_EQ(vips_bandjoin(planes.data(), &joined, bands, nullptr), 0);
  for (auto* p : planes) g_object_unref(p);
  EXPECT_EQ(vips_cast_uchar(joined, &out, nullptr), 0);
  g_object_unref(joined);
  return imaging::Image::adopt(out);
}

TEST(ApplyOptimal, AnalysesTheImage) {
  imaging::Image grey = noise(1);
  auto f = analyzeForOptimal(grey);
  ASSERT_TRUE(f) << f.error().text;
  // Analysis is stored on the image, which later calls rely on.
  EXPECT_TRUE(grey.analyzed());
  EXPECT_TRUE(f->looksGreyscale);
  EXPECT_FALSE(f->hasAlpha);
  EXPECT_FALSE(f->animated);

  resolvedVariant rv = resolved("/in/g.png", "auto");
  // With no fact function given, applyOptimalFormat uses the real analysis.
  ASSERT_TRUE(applyOptimalFormat("/in/g.png", &grey, rv));
  EXPECT_EQ(f->imageType, ImageType::Photo);
  EXPECT_EQ(rv.format, "jpeg");
  EXPECT_EQ(rv.outPath, "/out/g_x.jpg");

  imaging::Image colour = noise(3);
  rv = resolved("/in/c.png", "auto");
  ASSERT_TRUE(applyOptimalFormat("/in/c.png", &colour, rv));
  EXPECT_EQ(rv.format, "webp");
  EXPECT_FALSE(colour.Analysis().LooksGreyscale);

  // The stored analysis is used as it is.
  imaging::Analysis a;
  a.ImageType = ImageType::Photo;
  a.LooksGreyscale = true;
  // A stored analysis takes precedence over the pixels: colour noise marked greyscale is reported
  // as greyscale.
  colour.setAnalysis(a);
  f = analyzeForOptimal(colour);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->imageType, ImageType::Photo);
  EXPECT_TRUE(f->looksGreyscale);

  imaging::Image null;
  // A null image fails analysis with its own message.
  EXPECT_EQ(analyzeForOptimal(null).error().text, "image is nil");
}

// An alpha band that is opaque everywhere keeps nothing a JPEG would lose.
TEST(ApplyOptimal, OpaqueAlphaIsNoTransparency) {
  for (double alpha : {255.0, 128.0}) {
    SCOPED_TRACE(alpha);
    imaging::Image grey = noise(1);
    VipsImage* joined = nullptr;
    ASSERT_EQ(vips_bandjoin_const1(grey.vips(), &joined, alpha, nullptr), 0);
    VipsImage* withAlpha = nullptr;
    // Marking the image as B_W makes the joined second band count as alpha, which the next
    // assertion checks.
    ASSERT_EQ(vips_copy(joined, &withAlpha, "interpretation", VIPS_INTERPRETATION_B_W, nullptr), 0);
    g_object_unref(joined);
    imaging::Image im = imaging::Image::adopt(withAlpha);
    ASSERT_TRUE(im.hasAlphaChannel());
    auto f = analyzeForOptimal(im);
    ASSERT_TRUE(f) << f.error().text;
    // An alpha band that is 255 everywhere does not count as alpha, so that image gets JPEG; 128
    // keeps alpha and gets webp.
    EXPECT_EQ(f->hasAlpha, alpha < 255);
    resolvedVariant rv = resolved("/in/g.png", "auto");
    ASSERT_TRUE(applyOptimalFormat("/in/g.png", &im, rv));
    EXPECT_EQ(rv.format, alpha < 255 ? "webp" : "jpeg");
  }
}

}  // namespace
}  // namespace vesk::pipeline
