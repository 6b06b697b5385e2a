/*
 * Checks the preset helpers against fixed tables. The default settings are run through
 * resolveVariant to confirm they resolve to the automatic Standard preset, and the settings
 * themselves are checked for safe file handling and full metadata removal. The name parsers return
 * a result that is either the enum value or an error carrying its text. buildOperations turns a
 * PixelChoices record into an ordered list of operations, which is compared through each
 * operation's String() form.
 */
#include "pipeline/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {
namespace {

// The preset a first run starts from is automatic and never destructive.
TEST(Presets, DefaultIsAutomaticAndSafe) {
  Settings s = defaultSettings();
  auto rv = resolveVariant("/p/a.png", 0, Variant{.Settings = s});
  ASSERT_TRUE(rv) << rv.error().text;
  EXPECT_TRUE(rv->automatic);
  EXPECT_EQ(rv->preset, imaging::AutoPreset::Standard);
  EXPECT_TRUE(isOptimalFormat(s.Format));
  EXPECT_FALSE(s.FileHandling.NeedsDestructiveConfirm());
  EXPECT_TRUE(s.Metadata.RemoveEXIF && s.Metadata.RemoveXMP && s.Metadata.RemoveIPTC &&
              s.Metadata.RemoveICC && s.Metadata.RemoveOther);
  EXPECT_FALSE(s.Quantization.Enabled);
}

TEST(Presets, ModeNames) {
  struct Row {
    std::string name;
    Mode mode;
  };
  // Several spellings map to one mode. For example, standard, normal, auto_normal and auto all
  // give AutoNormal.
  for (const Row& r : std::vector<Row>{{"standard", Mode::AutoNormal},
                                       {"normal", Mode::AutoNormal},
                                       {"auto_normal", Mode::AutoNormal},
                                       {"auto", Mode::AutoNormal},
                                       {"lossless", Mode::AutoLossless},
                                       {"auto_lossless", Mode::AutoLossless},
                                       {"hq", Mode::AutoHQ},
                                       {"eco1", Mode::AutoEco1},
                                       {"eco2", Mode::AutoEco2},
                                       {"auto_eco2", Mode::AutoEco2},
                                       {"manual", Mode::Manual}}) {
    EXPECT_EQ(modeNamed(r.name), r.mode) << r.name;
  }
  // A capitalised name and a hyphenated one are both rejected, so matching is exact text, not
  // case- or punctuation-insensitive.
  for (std::string bad : {"ultra", "Standard", "eco3", "auto-hq"}) {
    auto m = modeNamed(bad);
    EXPECT_FALSE(m) << bad;
    if (!m) {
      EXPECT_EQ(m.error().text, "unknown mode " + quote(bad));
    }
  }
}

// The stored forms accept empty text as the default; a user's choice must
// name one.
TEST(Presets, StrategyAndEffortNames) {
  using imaging::CompressionEffort;
  using imaging::QualityStrategy;
  EXPECT_EQ(strategyNamed("basic"), QualityStrategy::Basic);
  EXPECT_EQ(strategyNamed("enhanced"), QualityStrategy::Enhanced);
  EXPECT_EQ(strategyNamed("accurate"), QualityStrategy::Accurate);
  EXPECT_EQ(effortNamed("low"), CompressionEffort::Low);
  EXPECT_EQ(effortNamed("balanced"), CompressionEffort::Balanced);
  EXPECT_EQ(effortNamed("high"), CompressionEffort::High);
  // The capitalised spelling fails here as well, and both parsers reject the same three names.
  for (std::string bad : {"", "Enhanced", "best"}) {
    EXPECT_FALSE(strategyNamed(bad)) << bad;
    EXPECT_FALSE(effortNamed(bad)) << bad;
  }
}

TEST(Presets, OperationsInTheGUIsOrder) {
  ResampleParams half{.Width = 50, .Height = 50, .Percent = true, .KeepAspect = true};
  CropParams area{1, 2, 30, 40};
  struct Row {
    const char* name;
    PixelChoices choices;
    std::vector<std::string> want;  // Operation::String of each
  };
  // Order is rotate, flips, crop or ratio crop, then resample. Ratio is RatioHeight / RatioWidth:
  // 1:2 gives 2 and 2:1 gives 0.5. MatchOrientation is true only when no orientation is chosen and
  // the ratio is not square, and 3:3 gives Ratio 1 with false. A width with no height yields no
  // operation. An explicit Crop suppresses the ratio crop.
  const std::vector<Row> rows = {
      {"nothing", {}, {}},
      {"all at once, crop wins over a ratio",
       {.Rotate = 270,
        .FlipHorizontal = true,
        .FlipVertical = true,
        .Crop = area,
        .RatioWidth = 16,
        .RatioHeight = 9,
        .Resize = half},
       {"rotate{Angle:270}", "flip{Direction:0}", "flip{Direction:1}",
        "crop{Left:1 Top:2 Width:30 Height:40}",
        "resample{Width:50 Height:50 Percent:true KeepAspect:true AllowUpscale:false Filter:0}"}},
      {"ratio follows each image",
       {.RatioWidth = 1, .RatioHeight = 2},
       {"centered_crop{Ratio:2 MatchOrientation:true}"}},
      {"landscape ratio",
       {.RatioWidth = 1, .RatioHeight = 2, .Orientation = CropOrientation::Landscape},
       {"centered_crop{Ratio:2 MatchOrientation:false}"}},
      {"portrait ratio, then resize",
       {.RatioWidth = 2, .RatioHeight = 1, .Orientation = CropOrientation::Portrait, .Resize = half},
       {"centered_crop{Ratio:0.5 MatchOrientation:false}",
        "resample{Width:50 Height:50 Percent:true KeepAspect:true AllowUpscale:false Filter:0}"}},
      {"a square follows no orientation",
       {.RatioWidth = 3, .RatioHeight = 3},
       {"centered_crop{Ratio:1 MatchOrientation:false}"}},
      {"half a ratio is none", {.RatioWidth = 4}, {}},
      {"vertical flip alone", {.FlipVertical = true}, {"flip{Direction:1}"}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> got;
    // Only the String() forms are compared, so two operations that print alike count as equal.
    for (const Operation& op : buildOperations(r.choices)) got.push_back(op.String());
    EXPECT_EQ(got, r.want) << r.name;
  }
}

}  // namespace
}  // namespace vesk::pipeline
