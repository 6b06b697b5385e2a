/*
 * Tests the preview cache helpers. sourceStampOf reads a file's size, nanosecond modification time
 * and identity. previewKeyFromJob flattens a file name, an operation list and encoder settings
 * into a previewCacheKey. samePixels and sameOriginalGeometry compare two keys to decide whether
 * an encoded preview or a decoded original can be reused. keyFor builds a fixed baseline key, and
 * expectPairs checks each comparator against a one-field change, in both argument orders.
 */
#include "guiutil/preview_key.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::guiutil {
namespace {

using pipeline::Operation;
using pipeline::Settings;

TEST(SourceStamp, ReadsSizeNanosecondTimeAndIdentity) {
  test::TempDir tmp;
  const std::string path = tmp / "a.png";
  std::ofstream(path) << "12345";
  // UTIME_OMIT leaves the access time alone; the modification time is set to 1'700'000'000 s plus
  // 123'456'789 ns.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto s = sourceStampOf(path);
  ASSERT_TRUE(s) << s.error().text;
  // The file holds the five bytes "12345".
  EXPECT_EQ(s->size, 5);
  // Seconds and nanoseconds combine into one count: 1'700'000'000 × 10⁹ + 123'456'789.
  EXPECT_EQ(s->mtime, 1'700'000'000'123'456'789);
  EXPECT_NE(s->ino, 0u);

  // Through a link: the target's identity.
  const std::string link = tmp / "link.png";
  // The stamp is taken through the link, so the link gives the same size, time and inode as its
  // target.
  std::filesystem::create_symlink(path, link);
  auto viaLink = sourceStampOf(link);
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(*viaLink, *s);

  auto missing = sourceStampOf(tmp / "missing.png");
  ASSERT_FALSE(missing);
  // A missing file is an error of kind NotFound, not an empty stamp.
  EXPECT_TRUE(missing.error().is(ErrorKind::NotFound)) << missing.error().text;
}

// Sets every resample field, so a serialised resample shows them all.
Operation resample(int w, int h) {
  return Operation{.Name = "resample",
                   .Resample = {.Width = w,
                                .Height = h,
                                .Percent = true,
                                .KeepAspect = true,
                                .AllowUpscale = false,
                                .Filter = imaging::ResamplingFilter::Mitchell}};
}

TEST(PreviewKey, FirstResampleFillsTheResizeFieldsOthersJoinInOrder) {
  // The rotate angle of 450 is outside 0–359, and the second resample differs from the first, so
  // both the normalisation and the handling of a repeated resample are visible.
  const std::vector<Operation> ops{
      Operation{.Name = "rotate", .Rotate = {450}},
      resample(50, 40),
      Operation{.Name = "flip", .Flip = {imaging::FlipDirection::Vertical}},
      resample(10, 0),
  };
  // The first resample fills the resize fields and is left out of transforms. The remaining
  // operations are serialised in order, joined by ';', with the angle reduced to 90 and enums
  // written as integers.
  const previewCacheKey k = previewKeyFromJob("a.jpg", ops, {}, Settings{});
  EXPECT_TRUE(k.resizeEnabled);
  EXPECT_EQ(k.resizeW, 50);
  EXPECT_EQ(k.resizeH, 40);
  EXPECT_TRUE(k.resizePercent);
  EXPECT_TRUE(k.resizeKeepAsp);
  EXPECT_FALSE(k.resizeUpscale);
  EXPECT_EQ(k.resizeFilter, int(imaging::ResamplingFilter::Mitchell));
  // The pipeline applies the second resample too, so it must tell keys apart.
  EXPECT_EQ(k.transforms,
            "rotate{Angle:90};flip{Direction:1};"
            "resample{Width:10 Height:0 Percent:true KeepAspect:true AllowUpscale:false Filter:2}");

  // With no operations, resize is off and transforms is empty.
  const previewCacheKey none = previewKeyFromJob("a.jpg", {}, {}, Settings{});
  EXPECT_FALSE(none.resizeEnabled);
  EXPECT_EQ(none.transforms, "");
}

// Destination, file handling, quantization quality and another format's record never reach the
// key, so changing them keeps a cached preview.
TEST(PreviewKey, LeavesOutWhatThePreviewIgnores) {
  Settings a{.Format = "jpeg", .Mode = pipeline::Mode::Manual};
  a.JPEG = {.Quality = 70, .Progressive = true, .Greyscale = true, .Subsample = imaging::JPEGSubsample::S444};
  a.Quantization = {.Enabled = true, .Dither = true, .Colors = 64, .Quality = 80, .Effort = 3};
  Settings b = a;
  b.Destination = "/elsewhere";
  b.FileHandling = {
      .IfExists = pipeline::ExistsPolicy::Replace, .DeleteOriginals = true, .OutputPrefix = "p-"};
  b.Quantization.Quality = 20;
  b.PNG.Compressor = 1;  // another format's record
  const previewCacheKey ka = previewKeyFromJob("a.jpg", {}, {}, a);
  EXPECT_EQ(ka, previewKeyFromJob("a.jpg", {}, {}, b));

  EXPECT_EQ(ka.source, "a.jpg");
  EXPECT_EQ(ka.format, "jpeg");
  EXPECT_EQ(ka.mode, "manual");
  // Unset strategy and effort are written as their default words.
  EXPECT_EQ(ka.strategy, "basic");
  EXPECT_EQ(ka.effort, "balanced");
  EXPECT_EQ(ka.jpegQuality, 70);
  EXPECT_TRUE(ka.jpegProgressive && ka.jpegGreyscale);
  EXPECT_EQ(ka.jpegSubsample, int(imaging::JPEGSubsample::S444));
  EXPECT_TRUE(ka.quantEnabled && ka.quantDither);
  EXPECT_EQ(ka.quantColors, 64);
  EXPECT_EQ(ka.quantEffort, 3);
  // Only the chosen format's record is copied; the PNG fields stay zero for a JPEG output.
  EXPECT_EQ(ka.pngCompressor, 0);

  // The same settings for another file are another preview.
  EXPECT_NE(ka, previewKeyFromJob("b.jpg", {}, {}, a));
}

TEST(PreviewKey, BlendColourDefaultsToWhite) {
  // Unknown features: the source may have alpha, so transparency counts.
  Settings s{.Format = "webp"};
  s.Transparency = {.Mode = imaging::TransparencyMode::Blend};
  // With no background given, the blend colour is written as 255,255,255.
  const previewCacheKey white = previewKeyFromJob("a.tif", {}, {}, s);
  EXPECT_EQ(white.transparency, int(imaging::TransparencyMode::Blend));
  EXPECT_EQ((std::vector{white.transparencyR, white.transparencyG, white.transparencyB}),
            (std::vector{255, 255, 255}));
  s.Transparency.Background = imaging::RGB{200, 10, 0};
  const previewCacheKey red = previewKeyFromJob("a.tif", {}, {}, s);
  EXPECT_EQ((std::vector{red.transparencyR, red.transparencyG, red.transparencyB}),
            (std::vector{200, 10, 0}));
}

// A key as the panels would make it for a manual or automatic preview.
previewCacheKey keyFor(std::string source, std::string format, std::string effort = "balanced") {
  // Fields not set here keep previewCacheKey's own defaults. Each case changes one field away from
  // this known baseline.
  previewCacheKey k;
  k.source = std::move(source);
  k.format = std::move(format);
  k.mode = "auto_normal";
  k.strategy = "basic";
  k.effort = std::move(effort);
  k.jpegQuality = 80;
  k.webpQuality = 75;
  k.webpEffort = 4;
  k.avifQuality = 60;
  k.avifEffort = 4;
  return k;
}

struct PixelsCase {
  const char* name;
  const char* source;
  const char* format;
  std::function<void(previewCacheKey&)> change;  // applied to the second key
  // The expected result of the comparison.
  bool same;
};

// Each case's key against itself changed, both ways round.
template <std::size_t N>
void expectPairs(const PixelsCase (&cases)[N], bool (*same)(const previewCacheKey&, const previewCacheKey&)) {
  for (const PixelsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const previewCacheKey a = keyFor(c.source, c.format);
    previewCacheKey b = a;
    c.change(b);
    // Both orders are checked, so a comparator that reads only one side's format or flags fails.
    EXPECT_EQ(same(a, b), c.same);
    EXPECT_EQ(same(b, a), c.same);
  }
}

TEST(SamePixels, OnlyLosslessKnobsAreNeutral) {
  // Only lossless-output knobs are neutral: PNG settings, progressive JPEG, and effort when the
  // output is PNG. The "original" format counts as PNG when the file name ends in .png in any
  // case; a .png directory with a plain file inside does not count.
  const PixelsCase cases[] = {
      {"png compressor", "a.png", "png", [](auto& k) { k.pngCompressor = 1; }, true},
      {"png filter and effort", "a.png", "png", [](auto& k) { k.pngFilter = 5, k.pngEffort = 6; }, true},
      {"jpeg progressive", "a.jpg", "jpeg", [](auto& k) { k.jpegProgressive = true; }, true},
      {"jpeg quality", "a.jpg", "jpeg", [](auto& k) { k.jpegQuality = 79; }, false},
      {"jpeg subsampling", "a.jpg", "jpeg", [](auto& k) { k.jpegSubsample = 2; }, false},
      {"png output effort", "a.jpg", "png", [](auto& k) { k.effort = "high"; }, true},
      {"original png effort", "dir/A.PNG", "original", [](auto& k) { k.effort = "low"; }, true},
      {"original png in a .png folder", "dir.png/x", "original", [](auto& k) { k.effort = "low"; }, false},
      {"original jpeg effort", "a.jpg", "original", [](auto& k) { k.effort = "low"; }, false},
      {"webp effort", "a.png", "webp", [](auto& k) { k.effort = "high"; }, false},
      {"lossy webp effort", "a.png", "webp", [](auto& k) { k.webpEffort = 6; }, false},
      {"lossy avif effort", "a.png", "avif", [](auto& k) { k.avifEffort = 9; }, false},
      {"quantization", "a.png", "png", [](auto& k) { k.quantEnabled = true; }, false},
      {"transforms", "a.png", "png", [](auto& k) { k.transforms = "rotate{Angle:90}"; }, false},
      {"resize", "a.png", "png", [](auto& k) { k.resizeEnabled = true; }, false},
      {"source", "a.png", "png", [](auto& k) { k.source = "b.png"; }, false},
  };
  // samePixels is passed as a plain function pointer.
  expectPairs(cases, samePixels);
}

TEST(SamePixels, LosslessEffortIsNeutralPerSide) {
  for (const char* format : {"webp", "avif"}) {
    SCOPED_TRACE(format);
    const bool webp = std::string(format) == "webp";
    // Only the lossless flag of the format under test is set, leaving the other format's fields at
    // the baseline.
    previewCacheKey a = keyFor("a.png", format);
    (webp ? a.webpLossless : a.avifLossless) = true;
    previewCacheKey b = a;
    (webp ? b.webpEffort : b.avifEffort) = 1;
    // With lossless on both sides, a change of effort alone keeps the pixels the same.
    EXPECT_TRUE(samePixels(a, b));
    // Lossless on one side only: different pixels whatever the efforts.
    previewCacheKey lossy = b;
    (webp ? lossy.webpLossless : lossy.avifLossless) = false;
    // Turning lossless off on one side makes the keys differ, even though b's effort was already
    // changed.
    EXPECT_FALSE(samePixels(a, lossy));
  }
}

// The original is decoded again only when what it is shown through changes:
// its source, the transforms and the resize, not the encoder's settings.
TEST(SameOriginalGeometry, SourceTransformsAndResizeOnly) {
  // Encoder fields and the output format are neutral, while source, transforms and every resize
  // field force a new decode.
  const PixelsCase cases[] = {
      {"jpeg quality", "a.jpg", "jpeg", [](auto& k) { k.jpegQuality = 40; }, true},
      {"format", "a.jpg", "jpeg", [](auto& k) { k.format = "webp"; }, true},
      {"quantization", "a.png", "png", [](auto& k) { k.quantEnabled = true; }, true},
      {"source", "a.png", "png", [](auto& k) { k.source = "b.png"; }, false},
      {"transforms", "a.png", "png", [](auto& k) { k.transforms = "flip{Direction:1}"; }, false},
      {"resize on", "a.png", "png", [](auto& k) { k.resizeEnabled = true; }, false},
      {"resize width", "a.png", "png", [](auto& k) { k.resizeW = 10; }, false},
      {"resize height", "a.png", "png", [](auto& k) { k.resizeH = 10; }, false},
      {"resize percent", "a.png", "png", [](auto& k) { k.resizePercent = true; }, false},
      {"resize keep aspect", "a.png", "png", [](auto& k) { k.resizeKeepAsp = !k.resizeKeepAsp; }, false},
      {"resize upscale", "a.png", "png", [](auto& k) { k.resizeUpscale = true; }, false},
      {"resize filter", "a.png", "png", [](auto& k) { k.resizeFilter = 3; }, false},
  };
  // The same table driver runs a different comparator.
  expectPairs(cases, sameOriginalGeometry);
}

}  // namespace
}  // namespace vesk::guiutil
