/*
 * Tests that PreviewSettings reduces a source path, its SourceFeatures and the user's Settings to
 * only what changes the preview. Settings that differ only in inert fields therefore compare
 * equal, and fields that cannot act are reset to their defaults. Strategy and effort are lowered
 * per format, mode and animation case, driven from a table. The remaining tests cover how features
 * are guessed from a file's name and contents or read from a decoded image. They also cover which
 * metadata panels and check boxes CompareHandlingFor enables for a source, an output format and
 * the source's FileInfo.
 */
#include "pipeline/preview_settings.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>

#include "imaging/pixel_fixtures.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

using imaging::AnimationMode;
using imaging::MetadataPresence;
using imaging::TransparencyMode;

// The four flags are positional. kAlphaPNG differs from kJPEG only in the second and kAnimated
// only in the third, while kUnknown is all false, the value GuessFeatures gives a .tif.
const SourceFeatures kJPEG{true, false, false, false};
const SourceFeatures kAlphaPNG{true, true, false, false};
const SourceFeatures kAnimated{true, false, true, false};
const SourceFeatures kUnknown{};

// Unlike the shared fixture, this starts from Enhanced and High, so each test can see when
// PreviewSettings lowers either one.
Settings autoSettings(const char* format) {
  Settings s;
  s.Format = format;
  s.Mode = Mode::AutoNormal;
  s.Strategy = imaging::QualityStrategy::Enhanced;
  s.AutoEffort = imaging::CompressionEffort::High;
  return s;
}

// b differs from a only in fields that cannot change a preview: destination, file handling, manual
// records and disabled quantization. Both must therefore produce identical effective settings.
TEST(PreviewSettings, IrrelevantFieldsDoNotMatter) {
  Settings a = autoSettings("webp");
  Settings b = a;
  b.Destination = "/elsewhere";
  b.FileHandling.IfExists = ExistsPolicy::Replace;
  b.FileHandling.OutputPrefix = "opt_";
  b.FileHandling.KeepDateTime = true;
  b.JPEG.Quality = 12;  // manual records are unused in automatic mode
  b.PNG.Effort = 3;
  b.Quantization.Colors = 17;  // quantization is off
  // The JPEG source feeds a still WebP output, so the Enhanced strategy and High effort survive,
  // as checked below.
  EXPECT_EQ(PreviewSettings("a.jpg", kJPEG, a), PreviewSettings("a.jpg", kJPEG, b));
  Settings eff = PreviewSettings("a.jpg", kJPEG, a);
  EXPECT_EQ(eff.Destination, "");
  EXPECT_EQ(eff.FileHandling, FileHandling{});
  EXPECT_EQ(eff.Strategy, imaging::QualityStrategy::Enhanced);
  EXPECT_EQ(eff.AutoEffort, imaging::CompressionEffort::High);
}

TEST(PreviewSettings, TransparencyOnlyWhereItActs) {
  Settings s = autoSettings("webp");
  s.Transparency = {TransparencyMode::Blend, imaging::RGB{255, 0, 0}};
  // A known source without alpha resets transparency to default. An alpha PNG keeps it, and an
  // unknown .tif also keeps it, since its alpha cannot be ruled out.
  EXPECT_EQ(PreviewSettings("a.jpg", kJPEG, s).Transparency, imaging::TransparencyOptions{});
  EXPECT_EQ(PreviewSettings("a.png", kAlphaPNG, s).Transparency, s.Transparency);
  EXPECT_EQ(PreviewSettings("a.tif", kUnknown, s).Transparency, s.Transparency);

  // JPEG cannot keep alpha: Preserve previews as the flattened Blend.
  Settings j = autoSettings("jpeg");
  // No Transparency is set on j, yet alpha into JPEG still becomes Blend. Its background is left
  // empty rather than defaulted.
  auto t = PreviewSettings("a.png", kAlphaPNG, j).Transparency;
  EXPECT_EQ(t.Mode, TransparencyMode::Blend);
  EXPECT_FALSE(t.Background.has_value());
}

TEST(PreviewSettings, StrategyAndEffortRules) {
  struct Case {
    const char* name;
    const char* source;
    SourceFeatures f;
    const char* format;
    const char* mode;
    AnimationMode anim;
    const char* strategy;
    const char* effort;
  } cases[] = {
      {"still webp", "a.jpg", kJPEG, "webp", "auto_normal", AnimationMode::Preserve, "enhanced", "high"},
      {"animated gif to webp", "a.gif", kAnimated, "webp", "auto_normal", AnimationMode::Preserve, "basic",
       "high"},
      {"animation removed", "a.gif", kAnimated, "webp", "auto_normal", AnimationMode::Remove, "enhanced",
       "high"},
      {"avif writes one frame", "a.gif", kAnimated, "avif", "auto_normal", AnimationMode::Preserve,
       "enhanced", "high"},
      {"jpeg effort is fixed", "a.png", kAlphaPNG, "jpeg", "auto_hq", AnimationMode::Preserve, "enhanced",
       "balanced"},
      {"png is never searched", "a.jpg", kJPEG, "png", "auto_normal", AnimationMode::Preserve, "basic",
       "high"},
      {"gif", "a.gif", kAnimated, "gif", "auto_normal", AnimationMode::Preserve, "basic", "balanced"},
      {"lossless webp", "a.jpg", kJPEG, "webp", "auto_lossless", AnimationMode::Preserve, "basic", "high"},
      {"lossless jpeg", "a.jpg", kJPEG, "jpeg", "auto_lossless", AnimationMode::Preserve, "enhanced",
       "balanced"},
      {"manual", "a.jpg", kJPEG, "webp", "manual", AnimationMode::Preserve, "basic", "balanced"},
      {"unresolved format", "a.tif", kUnknown, "original", "auto_normal", AnimationMode::Preserve, "basic",
       "balanced"},
  };
  // ParseMode turns the row's mode text into the enum. Reading the rows: animated WebP output
  // drops to basic, but removing the animation or writing AVIF keeps enhanced. PNG, GIF, lossless
  // WebP, manual mode and an unresolved "original" format all use basic. JPEG, GIF, manual and the
  // unresolved case report balanced effort.
  for (const Case& c : cases) {
    Settings s = autoSettings(c.format);
    s.Mode = ParseMode(c.mode).value();
    s.Animation.Mode = c.anim;
    Settings eff = PreviewSettings(c.source, c.f, s);
    EXPECT_EQ(imaging::toString(eff.Strategy), c.strategy) << c.name;
    EXPECT_EQ(imaging::toString(eff.AutoEffort), c.effort) << c.name;
  }
  // Accurate is not lowered for a still WebP output; the table rows never start from it.
  Settings accurate = autoSettings("webp");
  accurate.Strategy = imaging::QualityStrategy::Accurate;
  EXPECT_EQ(PreviewSettings("a.jpg", kJPEG, accurate).Strategy, imaging::QualityStrategy::Accurate);
}

TEST(PreviewSettings, AnimationAndFormatRecords) {
  Settings s = autoSettings("webp");
  s.Animation.Mode = AnimationMode::Remove;
  // Remove is kept only where it can act: an animated source to WebP. A still source, or JPEG
  // output, gives Preserve.
  EXPECT_EQ(PreviewSettings("a.gif", kAnimated, s).Animation.Mode, AnimationMode::Remove);
  EXPECT_EQ(PreviewSettings("a.jpg", kJPEG, s).Animation.Mode, AnimationMode::Preserve);
  s.Format = "jpeg";
  EXPECT_EQ(PreviewSettings("a.gif", kAnimated, s).Animation.Mode, AnimationMode::Preserve);

  Settings m;
  m.Format = "png";
  m.Mode = Mode::Manual;
  m.PNG.Effort = 3;
  m.JPEG.Quality = 70;
  // In manual mode only the output format's record survives, so PNG.Effort stays 3 while the JPEG
  // record returns to its defaults.
  Settings eff = PreviewSettings("a.jpg", kJPEG, m);
  EXPECT_EQ(eff.PNG.Effort, 3);
  EXPECT_EQ(eff.JPEG, imaging::JPEGOptions{});

  m.Format = "webp";
  m.WebP.Lossless = true;
  m.WebP.Quality = 90;
  m.WebP.NearLossless = true;
  m.WebP.Effort = 6;
  // For lossless manual WebP the quality is zeroed and near-lossless turned off, but the effort of
  // 6 is kept.
  eff = PreviewSettings("a.jpg", kJPEG, m);
  EXPECT_EQ(eff.WebP.Quality, 0);
  EXPECT_FALSE(eff.WebP.NearLossless);
  EXPECT_EQ(eff.WebP.Effort, 6);

  m.Format = "gif";
  m.GIF.KeepDuplicateFrames = true;
  // KeepDuplicateFrames is cleared for a still source and kept only for an animated one.
  EXPECT_FALSE(PreviewSettings("a.jpg", kJPEG, m).GIF.KeepDuplicateFrames);
  EXPECT_TRUE(PreviewSettings("a.gif", kAnimated, m).GIF.KeepDuplicateFrames);

  // Automatic mode drops every per-format record.
  Settings a = m;
  a.Mode = Mode::AutoEco1;
  eff = PreviewSettings("a.gif", kAnimated, a);
  EXPECT_EQ(eff.GIF, imaging::GIFOptions{});
  EXPECT_EQ(eff.WebP, imaging::WebPOptions{});
}

// The extension is matched case-insensitively. A .png that cannot be read is still reported as
// known, from its name alone.
TEST(GuessFeatures, ByExtensionAndChunks) {
  EXPECT_EQ(GuessFeatures("/x/photo.JPEG"), (SourceFeatures{true, false, false, false}));
  EXPECT_EQ(GuessFeatures("/x/photo.tif"), SourceFeatures{});
  // Unreadable PNGs are still known.
  EXPECT_EQ(GuessFeatures("/nonexistent/a.png"), (SourceFeatures{true, false, false, false}));

  vesk::test::TempDir dir;
  // Band 3 is alpha and varies with x, ranging from 0 to 210, so the written PNG really carries
  // transparency.
  imaging::Image rgba = imaging::testing::makeImage(8, 8, 4, VIPS_INTERPRETATION_sRGB,
                                                    [](int x, int, int b) { return b == 3 ? x * 30 : 100; });
  std::string path = (dir / "alpha.png").string();
  ASSERT_EQ(vips_image_write_to_file(rgba.vips(), path.c_str(), nullptr), 0) << vips_error_buffer();
  EXPECT_EQ(GuessFeatures(path), (SourceFeatures{true, true, false, false}));

  auto apng = vesk::test::corpusFile("anim-apng-ball-100x100.png");
  // corpusFile returns an empty path when the file is not present, and the APNG check is then
  // skipped. An APNG counts as unsupported animation, not as animated.
  if (!apng.empty()) {
    SourceFeatures f = GuessFeatures(apng.string());
    EXPECT_TRUE(f.HasUnsupportedAnimation);
    EXPECT_FALSE(f.IsAnimated);
  }
}

TEST(FeaturesFromDisplay, AnyAlphaBandAndPages) {
  imaging::Image greyAlpha =
      imaging::testing::makeImage(4, 4, 2, VIPS_INTERPRETATION_B_W, [](int, int, int) { return 9; });
  // A two-band grey image counts as having alpha, not only four-band RGBA.
  EXPECT_TRUE(FeaturesFromDisplay(greyAlpha, false).HasAlpha);
  imaging::Image stack = imaging::testing::makeStack(4, 4, 3);
  // With the second argument true, a page stack is reported both as animated and as unsupported
  // animation.
  SourceFeatures f = FeaturesFromDisplay(stack, true);
  EXPECT_TRUE(f.Known);
  EXPECT_FALSE(f.HasAlpha);
  EXPECT_TRUE(f.IsAnimated);
  EXPECT_TRUE(f.HasUnsupportedAnimation);
}

TEST(CompareHandlingFor, PanelsAndCheckBoxes) {
  imaging::FileInfo info;
  info.Metadata = MetadataPresence{true, true, true, false, true};
  info.Transparency = "none";
  // With false as the first argument, every flag is enabled, even the metadata kind absent from
  // the source.
  EXPECT_EQ(CompareHandlingFor(false, "a.jpg", "gif", info),
            (CompareHandling{true, true, true, {true, true, true, true, true}}));

  // GIF output: only Other.
  EXPECT_EQ(CompareHandlingFor(true, "a.jpg", "gif", info),
            (CompareHandling{true, false, false, {false, false, false, false, true}}));
  // No ICC in the source: never enabled, whatever the format.
  EXPECT_EQ(CompareHandlingFor(true, "a.jpg", "jpeg", info).EnableRemove,
            (MetadataPresence{true, true, true, false, true}));
  // For WebP output, only the first two removal boxes are enabled.
  EXPECT_EQ(CompareHandlingFor(true, "a.jpg", "webp", info).EnableRemove,
            (MetadataPresence{true, true, false, false, false}));

  imaging::FileInfo anim;
  anim.Transparency = "simple";
  anim.IsAnimated = true;
  // An animated GIF kept as GIF clears the first field. It enables no removal boxes, and
  // FormatStoresMetadata gives GIF only its last flag while .tif keeps all five.
  EXPECT_EQ(CompareHandlingFor(true, "a.gif", "original", anim), (CompareHandling{false, true, true, {}}));
  EXPECT_EQ(FormatStoresMetadata("a.tif", "original"), (MetadataPresence{true, true, true, true, true}));
  EXPECT_EQ(FormatStoresMetadata("a.gif", "original"), (MetadataPresence{false, false, false, false, true}));
}

}  // namespace
}  // namespace vesk::pipeline
