// What the encoders do alike, one table over formats: animation, manual
// quality and effort, colour quantisation.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/optimize.h"
#include "optimize_fixtures.h"

namespace vesk::imaging {
namespace {

using namespace testing;
using vesk::test::TempDir;

std::vector<int> delaysOf(VipsImage* v) {
  int* d = nullptr;
  int n = 0;
  if (vips_image_get_typeof(v, "delay") == 0 || vips_image_get_array_int(v, "delay", &d, &n) != 0) return {};
  return std::vector<int>(d, d + n);
}

// Checks what every successful encode reports: its format and the size of
// the file it wrote.
void expectReport(const Result<EncodeReport>& r, EncodeFormat f, const std::string& path,
                  const std::string& row) {
  EXPECT_TRUE(r) << row << ": " << r.error().text;
  if (!r) return;
  EXPECT_EQ(r->Applied.Format, toString(f)) << row;
  EXPECT_EQ(r->BytesWritten, static_cast<std::int64_t>(std::filesystem::file_size(path))) << row;
}

TEST(OptimizeFormats, AnimationIsKeptByFrameFormatsUnlessRemoved) {
  constexpr int kFrames = 3;
  const std::vector<int> delays = {100, 200, 300};  // whole centiseconds, which GIF stores
  struct Row {
    EncodeFormat format;
    bool keepsFrames;  // AVIF is written as its first frame, see optimize_avif.cpp
  } rows[] = {
      {EncodeFormat::JPEG, false}, {EncodeFormat::PNG, false}, {EncodeFormat::WebP, true},
      {EncodeFormat::AVIF, false}, {EncodeFormat::GIF, true},
  };
  for (const Row& row : rows) {
    for (AnimationMode mode : {AnimationMode::Preserve, AnimationMode::Remove}) {
      const std::string what = std::string(toString(row.format)) + " " + std::string(toString(mode));
      // Frames far enough apart that no encoder merges them as duplicates.
      Image im = makeStack(48, 32, kFrames);
      vips_image_set_array_int(im.vips(), "delay", delays.data(), kFrames);
      vips_image_set_int(im.vips(), "loop", 0);
      TempDir dir;
      const std::string path = outPath(dir, extOf(row.format));
      CommonOptions c;
      c.Animation.Mode = mode;
      FormatRecords rec;
      rec.GIF.KeepDuplicateFrames = true;
      auto r = encodeAs(row.format, im, path, c, rec);
      expectReport(r, row.format, path, what);
      if (!r) continue;
      if (row.format == EncodeFormat::GIF) {
        EXPECT_TRUE(r->Applied.GIF.KeepDuplicateFrames) << what;
      }

      Output out = readOutput(path);
      EXPECT_EQ(out.width(), 48) << what;
      EXPECT_EQ(out.pageHeight(), 32) << what;
      if (row.keepsFrames && mode == AnimationMode::Preserve) {
        EXPECT_EQ(out.pages(), kFrames) << what;
        EXPECT_EQ(delaysOf(out.img.get()), delays) << what;
      } else {
        EXPECT_EQ(out.pages(), 1) << what;
        // The first frame's mark (band 0 is 5), within lossy and palette
        // rounding of a smooth image at default settings.
        EXPECT_NEAR(sampleAt(out.img.get(), 24, 16, 0), 5, 12) << what;
      }
    }
  }
}

TEST(OptimizeFormats, ManualQualityAndEffortOutsideRangeFallBackToDefaults) {
  struct Row {
    const char* name;
    EncodeFormat format;
    int width, height, bands;
    FormatRecords in;
    AppliedEncode want;
    const char* loader;
    int maxDiff;  // largest sample error of the round trip
  } rows[] = {
      {"jpeg q0 444",
       EncodeFormat::JPEG,
       48,
       32,
       3,
       {.JPEG = {.Quality = 0, .Subsample = JPEGSubsample::S444}},
       {.Format = "jpeg", .JPEG = {.Quality = 85, .Subsample = JPEGSubsample::S444}},
       "VipsForeignLoadJpegFile",
       12},  // 4:4:4 at quality 85 keeps a smooth gradient within a few levels
      {"webp q0 effort 9",
       EncodeFormat::WebP,
       32,
       32,
       3,
       {.WebP = {.Quality = 0, .Effort = 9, .NearLossless = true}},
       {.Format = "webp", .WebP = {.Quality = 85, .Effort = 5, .NearLossless = true}},
       "VipsForeignLoadWebpFile",
       24},  // lossy q85 on a smooth gradient
      {"webp q101 effort 9",
       EncodeFormat::WebP,
       32,
       32,
       3,
       {.WebP = {.Quality = 101, .Effort = 9, .NearLossless = true}},
       {.Format = "webp", .WebP = {.Quality = 85, .Effort = 5, .NearLossless = true}},
       "VipsForeignLoadWebpFile",
       24},
      {"avif q0 effort 12",
       EncodeFormat::AVIF,
       32,
       32,
       4,
       {.AVIF = {.Quality = 0, .Effort = 12}},
       {.Format = "avif", .AVIF = {.Quality = 80, .Effort = 4}},
       "VipsForeignLoadHeifFile",
       16},  // lossy q80 with 4:2:0 chroma on a smooth gradient
  };
  for (const Row& row : rows) {
    TempDir dir;
    Image im = gradientImage(row.width, row.height, row.bands);
    const std::string path = outPath(dir, extOf(row.format));
    auto r = encodeAs(row.format, im, path, CommonOptions{}, row.in);
    expectReport(r, row.format, path, row.name);
    if (!r) continue;
    EXPECT_EQ(r->Applied, row.want) << row.name;
    Output out = readOutput(path);
    EXPECT_EQ(out.loader, row.loader) << row.name;
    EXPECT_EQ(out.width(), row.width) << row.name;
    EXPECT_EQ(out.pageHeight(), row.height) << row.name;
    EXPECT_EQ(out.bands(), row.bands) << row.name;
    EXPECT_LE(maxAbsDiff(out.img.get(), im.vips()), row.maxDiff) << row.name;
  }
}

TEST(OptimizeFormats, ManualQuantisationLimitsColours) {
  struct Row {
    const char* name;
    EncodeFormat format;
    QuantizationOptions q;
    FormatRecords in;
    std::size_t maxColours;
  } rows[] = {
      // Effort out of range: the default is used.
      {"gif 12 dithered",
       EncodeFormat::GIF,
       {.Enabled = true, .Dither = true, .Colors = 12, .Quality = 90, .Effort = 20},
       {},
       16},
      {"webp lossless 16",
       EncodeFormat::WebP,
       {.Enabled = true, .Colors = 16},
       {.WebP = {.Lossless = true}},
       16},
      {"png 12 dithered",
       EncodeFormat::PNG,
       {.Enabled = true, .Dither = true, .Colors = 12, .Quality = 90, .Effort = 3},
       {},
       16},
  };
  for (const Row& row : rows) {
    TempDir dir;
    Image im = gradientImage(64, 64);
    const std::string path = outPath(dir, extOf(row.format));
    CommonOptions c;
    c.Quantization = row.q;
    auto r = encodeAs(row.format, im, path, c, row.in);
    expectReport(r, row.format, path, row.name);
    if (!r) continue;
    Output out = readOutput(path);
    EXPECT_LE(distinctColours(out.img.get()), row.maxColours) << row.name;
    EXPECT_GT(distinctColours(out.img.get()), 1u) << row.name;
  }
}

}  // namespace
}  // namespace vesk::imaging
