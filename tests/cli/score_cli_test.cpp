// `vesk score` as a user runs it: scores across formats, --json, images
// with transparency, and the failures (different sizes, too small, usage).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cli/run_vesk.h"
#include "pipeline/pipeline_fixtures.h"
#include "support/testdata.h"
#include "support/vector_decoder.h"

namespace {

using vesk::test::VeskRun;

// Runs `vesk score` with arguments; stdout is captured, stderr goes to the
// test log.
VeskRun runScore(std::vector<std::string> args) {
  args.insert(args.begin(), "score");
  return vesk::test::runVesk(args);
}

TEST(CliScore, ScoresAcrossFormatsWithTwoDecimals) {
  const auto original = vesk::test::metricVectorFile("fox-640x480.png");
  VESK_REQUIRE_FILE(original);
  struct Case {
    const char* candidate;
    double expected;  // the reference implementation's score
  };
  const Case cases[] = {
      {"fox-640x480.q90-420.jpg", 87.77804029},
      {"fox-640x480.q75.webp", 67.54202776},
      {"fox-640x480.q30.avif", 31.09999229},
      {"fox-640x480.identical.png", 100.0},
  };
  auto check = [&](const Case& c) {
    const auto candidate = vesk::test::metricVectorFile(c.candidate);
    VESK_REQUIRE_FILE(candidate);
    VeskRun r = runScore({original.string(), candidate.string()});
    ASSERT_EQ(r.code, 0) << c.candidate;
    const double tolerance = vesk::test::vectorTolerance(c.candidate, 0);
    if (tolerance == 0) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%.2f\n", c.expected);
      EXPECT_EQ(r.out, expected) << c.candidate;
    } else {
      EXPECT_TRUE(std::regex_match(r.out, std::regex("-?[0-9]+\\.[0-9]{2}\n"))) << r.out;
      EXPECT_NEAR(std::stod(r.out), c.expected, tolerance) << c.candidate;
    }
  };
  for (const Case& c : cases) check(c);
}

TEST(CliScore, JsonHasTheFullScore) {
  const auto original = vesk::test::metricVectorFile("lake-333x257.png");
  const auto candidate = vesk::test::metricVectorFile("lake-333x257.noise.png");
  VESK_REQUIRE_FILE(original);
  VESK_REQUIRE_FILE(candidate);
  VeskRun r = runScore({"--json", original.string(), candidate.string()});
  ASSERT_EQ(r.code, 0);
  double v = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "{\"ssimulacra2\": %lf}", &v), 1) << r.out;
  EXPECT_NEAR(v, 78.62589114, 0.02);
}

// A 64x64 RGBA picture: a noisy opaque left half, a fully transparent right
// half whose hidden colour is `hidden` (per pixel), and a half-transparent
// band of colour `band` across the top rows.
vesk::imaging::Image transparentPicture(int hidden, int band) {
  return vesk::imaging::testing::makeImage(64, 64, 4, VIPS_INTERPRETATION_sRGB, [=](int x, int y, int b) {
    const int noise = (x * 37 + y * 91 + b * 53) % 97;
    if (y < 8) return b == 3 ? 128 : (band + noise) % 256;
    if (x >= 32) return b == 3 ? 0 : (hidden * (x + 3 * y + b)) % 256;
    return b == 3 ? 255 : 60 + noise;
  });
}

// Transparent images are scored as the quality search does: over dark and
// light grey, the worse counting, so hidden colours do not matter while
// visible ones do.
TEST(CliScore, TransparentImagesOverDarkAndLight) {
  vesk::test::TempDir dir;
  const std::string original = vesk::test::saveImage(transparentPicture(7, 0), dir.path(), "a.png");
  struct Case {
    const char* label;
    std::string candidate;
    double min, max;
  };
  const Case cases[] = {
      {"hidden colours differ", vesk::test::saveImage(transparentPicture(0, 0), dir.path(), "b.png"), 99.9,
       100},
      // The WebP encoder rewrites what is under fully transparent pixels.
      {"lossless WebP", vesk::test::saveImage(transparentPicture(7, 0), dir.path(), "a.webp", "lossless"),
       99.9, 100},
      {"half-transparent band differs",
       vesk::test::saveImage(transparentPicture(7, 120), dir.path(), "c.png"), -1000, 90},
  };
  auto check = [&](const Case& c) {
    VeskRun r = runScore({original, c.candidate});
    ASSERT_EQ(r.code, 0) << c.label << ": " << r.out;
    const double score = std::stod(r.out);
    EXPECT_GE(score, c.min) << c.label;
    EXPECT_LE(score, c.max) << c.label;
  };
  for (const Case& c : cases) check(c);
  VeskRun help = runScore({"--help"});
  EXPECT_NE(help.out.find("dark grey (26) and over a light grey (230)"), std::string::npos) << help.out;
}

TEST(CliScore, Failures) {
  const auto fox = vesk::test::metricVectorFile("fox-640x480.png");
  const auto lake = vesk::test::metricVectorFile("lake-333x257.png");
  const auto tiny = vesk::test::corpusFile("tiny-1x1-palette.png");
  VESK_REQUIRE_FILE(fox);
  VESK_REQUIRE_FILE(lake);
  VESK_REQUIRE_FILE(tiny);
  EXPECT_EQ(runScore({fox.string(), lake.string()}).code, 1);   // different sizes
  EXPECT_EQ(runScore({tiny.string(), tiny.string()}).code, 1);  // under 8x8
  EXPECT_EQ(runScore({fox.string(), "/nonexistent/x.png"}).code, 1);
  EXPECT_EQ(runScore({fox.string()}).code, 2);
  EXPECT_EQ(runScore({"--bogus", fox.string(), fox.string()}).code, 2);
  VeskRun help = runScore({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: vesk score"), std::string::npos);
}

}  // namespace
