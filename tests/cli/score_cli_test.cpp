// `vesk score` as a user runs it: scores across formats, --json, images
// with transparency, and the failures (different sizes, too small, usage).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
// test log or, when asked, after stdout.
VeskRun runScore(std::vector<std::string> args, bool withStderr = false) {
  args.insert(args.begin(), "score");
  return vesk::test::runVesk(args, withStderr);
}

// The grey samples of a map the command wrote; empty (with a failure) when
// it is not a one-band 8-bit image of the expected size.
std::vector<std::uint8_t> mapSamples(const std::string& path, int width, int height) {
  VipsImage* v = vips_image_new_from_file(path.c_str(), nullptr);
  if (v == nullptr) {
    ADD_FAILURE() << path << ": " << vips_error_buffer();
    vips_error_clear();
    return {};
  }
  std::vector<std::uint8_t> out;
  if (vips_image_get_bands(v) == 1 && vips_image_get_width(v) == width &&
      vips_image_get_height(v) == height) {
    out = vesk::imaging::testing::samples(v);
  } else {
    ADD_FAILURE() << path << ": " << vips_image_get_width(v) << "x" << vips_image_get_height(v) << ", "
                  << vips_image_get_bands(v) << " bands";
  }
  g_object_unref(v);
  return out;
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

  // The map counts what shows too: hidden colours leave it cold, the band
  // is hottest in its own rows (a difference this large spreads far through
  // the coarse scales of so small a picture, fading with distance).
  const std::string hiddenMap = (dir / "hidden-map.png").string(), bandMap = (dir / "band-map.png").string();
  ASSERT_EQ(runScore({"--map", hiddenMap, original, cases[0].candidate}).code, 0);
  ASSERT_EQ(runScore({"--map", bandMap, original, cases[2].candidate}).code, 0);
  const std::vector<std::uint8_t> hidden = mapSamples(hiddenMap, 64, 64), band = mapSamples(bandMap, 64, 64);
  ASSERT_FALSE(hidden.empty() || band.empty());
  EXPECT_EQ(*std::max_element(hidden.begin(), hidden.end()), 0);
  auto rowsMean = [&](int y0, int y1) {
    double sum = 0;
    for (int i = y0 * 64; i < y1 * 64; ++i) sum += band[static_cast<size_t>(i)];
    return sum / ((y1 - y0) * 64);
  };
  // Measured: 255 across the band, about 60 in the bottom quarter.
  EXPECT_GT(rowsMean(0, 8), 240);
  EXPECT_LT(rowsMean(48, 64), 120);
}

// A textured 160 x 128 picture; with `flattened`, the area [48, 96) x [40, 88)
// loses its texture (each band its mean there), as a heavy blur would do.
vesk::imaging::Image texturedPicture(bool flattened) {
  return vesk::imaging::testing::makeImage(160, 128, 3, VIPS_INTERPRETATION_sRGB, [=](int x, int y, int b) {
    const bool inside = x >= 48 && x < 96 && y >= 40 && y < 88;
    const int base = x + y / 2 + b * 30;
    if (flattened && inside) return base;
    return base + (x * 37 + y * 91 + b * 53) % 41 - 20;
  });
}

// The map shows where the candidate lost detail, is empty for identical
// pixels, and leaves the score as it is, in either output form.
TEST(CliScore, MapShowsWhereTheCandidateDiffers) {
  vesk::test::TempDir dir;
  const std::string original = vesk::test::saveImage(texturedPicture(false), dir.path(), "a.png");
  const std::string candidate = vesk::test::saveImage(texturedPicture(true), dir.path(), "b.png");
  const std::string map = (dir / "maps" / "b-map.png").string();  // the folder is made
  for (bool json : {false, true}) {
    std::vector<std::string> args = {original, candidate};
    if (json) args.insert(args.begin(), "--json");
    VeskRun plain = runScore(args);
    args.insert(args.begin(), {"--map", map});
    VeskRun mapped = runScore(args);
    ASSERT_EQ(mapped.code, 0);
    EXPECT_EQ(mapped.out, plain.out) << (json ? "json" : "text");
  }
  const std::vector<std::uint8_t> px = mapSamples(map, 160, 128);
  ASSERT_EQ(px.size(), 160u * 128u);
  double core = 0;
  int coreCount = 0, far = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int v = px[static_cast<size_t>(y) * 160 + x];
      if (x >= 52 && x < 92 && y >= 44 && y < 84) {
        core += v;
        ++coreCount;
      } else if (x < 24 || x >= 120 || y < 16 || y >= 112) {
        far = std::max(far, v);
      }
    }
  }
  // Measured: the core about 123, nothing far out above 7.
  EXPECT_GT(core / coreCount, 80);
  EXPECT_LT(far, 30);

  const std::string same = (dir / "same.png").string();
  ASSERT_EQ(runScore({"--map=" + same, original, original}).code, 0);
  const std::vector<std::uint8_t> zero = mapSamples(same, 160, 128);
  ASSERT_FALSE(zero.empty());
  EXPECT_EQ(*std::max_element(zero.begin(), zero.end()), 0);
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
  EXPECT_NE(help.out.find("--map OUT.png"), std::string::npos);
}

// A map is written whole or not at all: a failed run leaves the file that
// was there, and a folder that cannot hold it gets no stray temporary file.
TEST(CliScore, MapFailures) {
  const auto fox = vesk::test::metricVectorFile("fox-640x480.png");
  const auto lake = vesk::test::metricVectorFile("lake-333x257.png");
  VESK_REQUIRE_FILE(fox);
  VESK_REQUIRE_FILE(lake);
  vesk::test::TempDir dir;
  const std::string map = (dir / "map.png").string();
  vesk::imaging::testing::writeBytes(map, {'o', 'l', 'd'});

  VeskRun sizes = runScore({"--map", map, fox.string(), lake.string()});
  EXPECT_EQ(sizes.code, 1);
  EXPECT_EQ(sizes.out, "");
  EXPECT_EQ(vesk::imaging::testing::fileBytes(map), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  // A regular file where the map's folder should be.
  const std::string blocked = (dir / "map.png" / "inside.png").string();
  VeskRun unwritable = runScore({"--map", blocked, lake.string(), lake.string()}, true);
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.out.find("vesk score: map"), std::string::npos) << unwritable.out;
  EXPECT_EQ(unwritable.out.find("100.00"), std::string::npos) << "no score without its map";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  struct Usage {
    std::vector<std::string> args;
    const char* message;
  };
  const Usage usage[] = {
      {{lake.string(), lake.string(), "--map"}, "--map needs a file"},
      {{"--map=", lake.string(), lake.string()}, "--map needs a file"},
      {{"--map", map, lake.string()}, "needs ORIGINAL and CANDIDATE, got 1 file"},
  };
  for (const Usage& u : usage) {
    VeskRun r = runScore(u.args, true);
    EXPECT_EQ(r.code, 2) << u.message;
    EXPECT_NE(r.out.find(u.message), std::string::npos) << r.out;
  }
}

}  // namespace
