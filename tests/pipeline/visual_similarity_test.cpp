/*
 * Checks the visual-similarity helpers: the plan that decides whether a score for an output is
 * shown, measured now or only offered, the text a score is shown as, and the measurement itself on
 * saved images. The plan cases run a table of outputs and settings against one 1000x1000 JPEG
 * original. The measured case saves one noisy photo as two PNGs and one rough JPEG, then compares
 * them.
 */
#include "pipeline/visual_similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

// Builds the file info the plan reads; any frame count above 1 marks it animated, as the 5-frame
// GIF row needs.
imaging::FileInfo info(const char* format, int w, int h, int frames = 1) {
  imaging::FileInfo i;
  i.FormatName = format;
  i.Width = w;
  i.Height = h;
  i.Frames = frames;
  i.IsAnimated = frames > 1;
  return i;
}

// Only the lossless flag differs between the lossless and lossy WebP rows.
Settings manualWebP(bool lossless) {
  Settings s;
  s.Format = "webp";
  s.Mode = Mode::Manual;
  s.WebP.Lossless = lossless;
  return s;
}

TEST(VisualSimilarity, Plan) {
  using T = visualPlan::Text;
  using A = visualPlan::Action;
  Settings eco1, hq;
  eco1.Mode = Mode::AutoEco1;
  hq.Mode = Mode::AutoHQ;
  Settings avifLossless;
  avifLossless.Mode = Mode::Manual;
  avifLossless.AVIF.Lossless = true;
  // Every row is judged against this original: the same lossy WebP output is measured at 1000x1000
  // but only offered at 3000x2000, unless a score is remembered. Lossless AVIF is measured, unlike
  // lossless WebP.
  const imaging::FileInfo orig = info("JPEG", 1000, 1000);
  struct Case {
    const char* name;
    bool hasOpt, kept, remembered;
    imaging::FileInfo opt;
    Settings settings;
    T text;
    A action;
  } cases[] = {
      {"no output", false, false, false, {}, {}, T::Unavailable, A::Show},
      {"animated output", true, false, false, info("GIF", 100, 100, 5), {}, T::Unavailable, A::Show},
      {"original kept", true, true, false, info("JPEG", 1000, 1000), {}, T::Perfect, A::Show},
      {"lossless WebP", true, false, false, info("WebP", 1000, 1000), manualWebP(true), T::Perfect, A::Show},
      {"lossy WebP measured", true, false, false, info("WebP", 1000, 1000), manualWebP(false), T::Calculating,
       A::Measure},
      {"large: offered", true, false, false, info("WebP", 3000, 2000), manualWebP(false), T::Calculate,
       A::Offer},
      {"PNG under HQ", true, false, false, info("PNG", 800, 600), hq, T::Perfect, A::Show},
      {"PNG under Eco 1", true, false, false, info("PNG", 800, 600), eco1, T::Calculating, A::Measure},
      {"AVIF lossless measured", true, false, false, info("AVIF", 800, 600), avifLossless, T::Calculating,
       A::Measure},
      {"remembered", true, false, true, info("WebP", 3000, 2000), manualWebP(false), T::Remembered, A::Show},
  };
  for (const Case& c : cases) {
    const visualPlan p = visualSimilarityPlan(c.hasOpt, c.kept, true, c.remembered, orig, c.opt, c.settings);
    EXPECT_EQ(p.text, c.text) << c.name;
    EXPECT_EQ(p.action, c.action) << c.name;
  }
  // With the third flag false, even a small lossy WebP, which the table would measure, is
  // Unavailable.
  EXPECT_EQ(
      visualSimilarityPlan(true, false, false, false, orig, info("WebP", 10, 10), manualWebP(false)).text,
      T::Unavailable);
}

TEST(VisualSimilarity, ScoreText) {
  // Scores round to one decimal, with 99.95 and up shown as 100 and values outside 0..100 clamped:
  // 120 gives 100, -3 gives 0.0.
  const std::pair<double, const char*> cases[] = {{99.96, "100"},  {99.95, "100"}, {99.94, "99.9"},
                                                  {87.04, "87.0"}, {120, "100"},   {-3, "0.0"}};
  for (const auto& [score, text] : cases) EXPECT_EQ(visualScoreText(score), std::string(text)) << score;
  // A NaN score yields no text at all.
  EXPECT_FALSE(visualScoreText(std::numeric_limits<double>::quiet_NaN()));
}

TEST(VisualSimilarity, Measured) {
  test::TempDir dir;
  const imaging::Image photo = test::noisyPhoto(256, 192);
  const std::string src = test::saveImage(photo, dir.path(), "src.png");
  const std::string same = test::saveImage(photo, dir.path(), "same.png");
  const std::string rough = test::saveImage(photo, dir.path(), "rough.jpg", "Q=20");
  // Two PNG saves of one image must score at least 99.95, which the score text shows as 100.
  auto identical = computeVisualSimilarity(src, same, {}, "PNG", Settings{});
  ASSERT_TRUE(identical) << identical.error().text;
  EXPECT_GE(*identical, 99.95);
  auto lossy = computeVisualSimilarity(src, rough, {}, "JPEG", Settings{});
  ASSERT_TRUE(lossy) << lossy.error().text;
  EXPECT_LT(*lossy, 90);
  // An empty output path fails with this exact message; a path to a file that does not exist fails
  // too.
  EXPECT_EQ(computeVisualSimilarity(src, "", {}, "PNG", Settings{}).error().text,
            "visual similarity: missing file");
  EXPECT_FALSE(computeVisualSimilarity(src, (dir / "none.png").string(), {}, "PNG", Settings{}));
}

}  // namespace
}  // namespace vesk::pipeline
