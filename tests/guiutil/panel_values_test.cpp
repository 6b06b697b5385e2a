/*
 * Tests the conversions from GUI panel values to pipeline inputs. It covers slider positions and
 * combo strings turned into enums and numbers, crop ratios parsed and labelled, and operations
 * built from the rotate/flip, crop and resize panels. It also covers an applied encode read back
 * into the panels, and settingsFromPanels from end to end. Settings cases start from
 * pipeline::defaultSettings and change only the fields a row expects. Operations are compared
 * through their String() text.
 */
#include "guiutil/panel_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guiutil/settings_preset.h"
#include "pipeline/presets.h"

namespace vesk::guiutil {
namespace {

using imaging::CompressionEffort;
using imaging::QualityStrategy;
using imaging::ResamplingFilter;
using pipeline::ExistsPolicy;
using pipeline::Operation;
using pipeline::Settings;

// Renders operations to text so whole lists can be compared and printed on failure.
std::vector<std::string> texts(const std::vector<Operation>& ops) {
  std::vector<std::string> out;
  for (const Operation& op : ops) out.push_back(op.String());
  return out;
}

TEST(PanelValues, SlidersAndCombos) {
  // Positions 0 to 2 map to Low, Balanced and High; anything outside that range falls back to
  // Balanced.
  for (auto [pos, want] : {std::pair{0, CompressionEffort::Low},
                           {1, CompressionEffort::Balanced},
                           {2, CompressionEffort::High},
                           {3, CompressionEffort::Balanced},
                           {-1, CompressionEffort::Balanced}})
    EXPECT_EQ(autoEffortFromSlider(pos), want) << pos;
  // In-range positions such as 1, 4 and 6 pass through, while 0, 7 and -3 fall back to 2.
  for (auto [pos, want] : {std::pair{0, 2}, {1, 1}, {4, 4}, {6, 6}, {7, 2}, {-3, 2}})
    EXPECT_EQ(pngEffortFromSlider(pos), want) << pos;
  // Only a whole-string integer parses, including "-1". An empty string, a word or trailing
  // characters such as "3x" give -1.
  for (auto [v, want] : {std::pair{"-1", -1}, {"0", 0}, {"5", 5}, {"", -1}, {"auto", -1}, {"3x", -1}})
    EXPECT_EQ(pngFilterFromCombo(v), want) << v;
  // 2, 16 and 256 are accepted as written. "1", "257" and non-numbers all give 256.
  for (auto [v, want] :
       {std::pair{"2", 2}, {"16", 16}, {"256", 256}, {"1", 256}, {"257", 256}, {"", 256}, {"many", 256}})
    EXPECT_EQ(quantColorsFromCombo(v), want) << v;
  // Matching is exact and lowercase: "Enhanced" and the empty string both fall back to Basic.
  for (auto [v, want] : {std::pair{"basic", QualityStrategy::Basic},
                         {"enhanced", QualityStrategy::Enhanced},
                         {"accurate", QualityStrategy::Accurate},
                         {"Enhanced", QualityStrategy::Basic},
                         {"", QualityStrategy::Basic}})
    EXPECT_EQ(strategyFromCombo(v), want) << v;
  // Any unknown name, including "bilinear", falls back to Lanczos3.
  for (auto [v, want] : {std::pair{"lanczos3", ResamplingFilter::Lanczos3},
                         {"cubic", ResamplingFilter::Cubic},
                         {"mitchell", ResamplingFilter::Mitchell},
                         {"nearest", ResamplingFilter::Nearest},
                         {"linear", ResamplingFilter::Linear},
                         {"mks2013", ResamplingFilter::MKS2013},
                         {"mks2021", ResamplingFilter::MKS2021},
                         {"bilinear", ResamplingFilter::Lanczos3},
                         {"", ResamplingFilter::Lanczos3}})
    EXPECT_EQ(resizeFilterFromCombo(v), want) << v;
  // The combo value "dont_replace" maps to the Skip policy.
  for (auto [v, want] : {std::pair{"replace", ExistsPolicy::Replace},
                         {"unique_name", ExistsPolicy::UniqueName},
                         {"dont_replace", ExistsPolicy::Skip}})
    EXPECT_EQ(existsPolicyFromCombo(v), want) << v;
}

// A ratio parses only as two positive integers joined by a single colon. A zero, a sign, leading
// space, a third part, another separator, a missing number or an integer too large are all
// rejected.
TEST(PanelValues, CropRatioTextAndLabels) {
  using Parts = std::optional<std::pair<int, int>>;
  for (auto [v, want] : {std::pair<const char*, Parts>{"16:9", std::pair{16, 9}},
                         {"4:5", std::pair{4, 5}},
                         {"1:1", std::pair{1, 1}},
                         {"0:5", {}},
                         {"-4:3", {}},
                         {"+4:3", {}},
                         {"4:3:1", {}},
                         {" 4:3", {}},
                         {"4/3", {}},
                         {"4:", {}},
                         {"custom", {}},
                         {"99999999999:1", {}}})
    EXPECT_EQ(parseCropRatio(v), want) << v;

  struct Label {
    const char* value;
    const char* orientation;
    const char* want;
  } labels[] = {
      {"1:1", "auto", "Square"},     {"1:1", "portrait", "Square"}, {"16:9", "auto", "16:9"},
      {"16:9", "landscape", "16:9"}, {"16:9", "portrait", "9:16"},  {"9:16", "auto", "16:9"},
      {"4:5", "portrait", "4:5"},    {"custom", "auto", "custom"},  {"2:2", "auto", "2:2"},
      {"wide", "portrait", "wide"},
  };
  // Only the literal "1:1" becomes the supplied square text; "2:2" is not reduced. Auto and
  // landscape put the larger number first and portrait the smaller (16:9 portrait gives "9:16",
  // 9:16 auto gives "16:9"). Text that does not parse is shown as it is.
  for (const Label& l : labels)
    EXPECT_EQ(cropRatioLabel(l.value, l.orientation, "Square"), l.want) << l.value << " " << l.orientation;
}

TEST(PanelValues, CenteredCropRatio) {
  struct Case {
    const char* ratio;
    const char* orientation;
    // Used only when the ratio is "custom"; the "0:9" row ignores its 4x5.
    int customW, customH;
    pipeline::CenteredCropParams want;
  } cases[] = {
      {"16:9", "auto", 0, 0, {16.0 / 9, true}},
      {"9:16", "auto", 0, 0, {16.0 / 9, true}},  // the combo's order does not matter
      {"16:9", "landscape", 0, 0, {16.0 / 9, false}},
      {"16:9", "portrait", 0, 0, {9.0 / 16, false}},
      {"16:9", "sideways", 0, 0, {16.0 / 9, true}},
      {"1:1", "auto", 0, 0, {1, false}},
      {"1:1", "portrait", 0, 0, {1, false}},
      {"custom", "auto", 4, 5, {0.8, false}},  // as typed, never turned
      {"custom", "landscape", 4, 5, {0.8, false}},
      {"custom", "portrait", 5, 4, {1.25, false}},
      {"custom", "auto", 0, 5, {0, false}},
      {"custom", "auto", 4, -5, {0, false}},
      {"garbage", "auto", 4, 5, {0, false}},
      {"0:9", "auto", 4, 5, {0, false}},
  };
  // For preset ratios in auto orientation, and in an unknown one such as "sideways", the ratio is
  // normalised to larger over smaller (16/9) with orientation matching on. Landscape gives 16/9
  // and portrait 9/16, both without matching. Squares never match. A custom ratio is used exactly
  // as typed (4x5 gives 0.8), and a non-positive custom size or an unparsable ratio gives {0,
  // false}.
  for (const Case& c : cases)
    EXPECT_EQ(cropRatioFor(c.ratio, c.orientation, c.customW, c.customH), c.want)
        << c.ratio << " " << c.orientation << " " << c.customW << "x" << c.customH;
}

// Angles are reduced modulo 360: 450 gives 90, -90 gives 270, and 360 emits no rotation. The
// rotation always comes before the flips, and the horizontal flip (Direction 0) comes before the
// vertical one (Direction 1).
TEST(PanelValues, OperationsOfEachPanel) {
  struct RotateCase {
    RotateFlipState state;
    std::vector<std::string> want;
  } rotations[] = {
      {{}, {}},
      {{.Angle = 90}, {"rotate{Angle:90}"}},
      {{.Angle = -90}, {"rotate{Angle:270}"}},
      {{.Angle = 450, .FlipV = true}, {"rotate{Angle:90}", "flip{Direction:1}"}},
      {{.Angle = 360, .FlipH = true}, {"flip{Direction:0}"}},
      {{.Angle = 270, .FlipH = true, .FlipV = true},
       {"rotate{Angle:270}", "flip{Direction:0}", "flip{Direction:1}"}},
  };
  for (const RotateCase& r : rotations)
    EXPECT_EQ(texts(rotateFlipOperations(r.state)), r.want) << r.state.Angle;

  // A default CropState gives a centred 1:1 crop. Area mode emits a plain crop as soon as any
  // offset or size is non-zero and ignores the ratio. An all-zero area, a custom ratio without a
  // height and an unparsable ratio give no operation. Portrait 3:2 becomes 2/3.
  struct CropCase {
    const char* name;
    CropState state;
    std::optional<std::string> want;
  } crops[] = {
      {"default square", {}, "centered_crop{Ratio:1 MatchOrientation:false}"},
      {"area",
       {.Mode = "area", .Left = 10, .Top = 20, .Width = 300, .Height = 0},
       "crop{Left:10 Top:20 Width:300 Height:0}"},
      {"area of zeros", {.Mode = "area"}, std::nullopt},
      {"area from an offset only", {.Mode = "area", .Top = 5}, "crop{Left:0 Top:5 Width:0 Height:0}"},
      {"area ignores the ratio",
       {.Mode = "area", .Ratio = "garbage", .Width = 1},
       "crop{Left:0 Top:0 Width:1 Height:0}"},
      {"custom without a height", {.Ratio = "custom", .CustomH = 0}, std::nullopt},
      {"unparsable ratio", {.Ratio = "x:y"}, std::nullopt},
      {"portrait 3:2",
       {.Ratio = "3:2", .Orientation = "portrait"},
       "centered_crop{Ratio:0.6666666666666666 MatchOrientation:false}"},
  };
  for (const CropCase& c : crops) {
    auto op = cropOperation(c.state);
    // Comparing optional text reports a missing operation and wrong text in the same message.
    EXPECT_EQ(op ? std::optional(op->String()) : std::nullopt, c.want) << c.name;
  }

  // A 0x0 resize and a negative percentage width give no operation.
  EXPECT_FALSE(resizeOperation({}));
  EXPECT_FALSE(resizeOperation({.Width = -5, .Height = 0, .Percent = true}));
  // KeepAspect is not set here yet is expected true, so it defaults on. A height of 0 leaves that
  // side unset.
  auto half = resizeOperation({.Width = 50, .Percent = true, .AllowUpscale = true, .Filter = "mitchell"});
  ASSERT_TRUE(half);
  EXPECT_EQ(half->Name, "resample");
  EXPECT_EQ(half->Resample, (pipeline::ResampleParams{.Width = 50,
                                                      .Height = 0,
                                                      .Percent = true,
                                                      .KeepAspect = true,
                                                      .AllowUpscale = true,
                                                      .Filter = ResamplingFilter::Mitchell}));
  auto tall = resizeOperation({.Height = 800, .KeepAspect = false, .Filter = "lanczos3"});
  ASSERT_TRUE(tall);
  // The filter prints as its enum number; lanczos3 shows as 0.
  EXPECT_EQ(tall->String(),
            "resample{Width:0 Height:800 Percent:false KeepAspect:false AllowUpscale:false Filter:0}");
}

TEST(PanelValues, OperationsInOrderOnlyWhileSwitchedOn) {
  // Values are set while every switch is off, so none of them may turn into an operation yet.
  PanelState p;
  p.RotateFlip = {.Angle = 270, .FlipH = true, .FlipV = true};
  p.Crop = {.Ratio = "16:9"};
  p.Resize = {.Width = 1200};
  EXPECT_TRUE(operationsFromPanels(p).empty());

  // With all three on, the order is rotate/flip, then crop, then resize. 16:9 in auto orientation
  // becomes 1.777… with orientation matching on.
  p.RotateFlipOn = p.CropOn = p.ResizeOn = true;
  EXPECT_EQ(texts(operationsFromPanels(p)),
            (std::vector<std::string>{
                "rotate{Angle:270}", "flip{Direction:0}", "flip{Direction:1}",
                "centered_crop{Ratio:1.7777777777777777 MatchOrientation:true}",
                "resample{Width:1200 Height:0 Percent:false KeepAspect:true AllowUpscale:false Filter:0}"}));

  // A switched-on panel whose values produce no operation adds nothing to the list.
  p.RotateFlipOn = false;
  p.Crop = {.Mode = "area"};
  p.Resize = {};
  EXPECT_TRUE(operationsFromPanels(p).empty()) << "a zero area and a 0x0 resize add nothing";

  // Switching crop off drops only the crop, and the rest keep their order.
  p.CropOn = false;
  p.RotateFlipOn = true;
  p.RotateFlip = {.Angle = 180};
  p.Resize = {.Height = 600};
  EXPECT_EQ(texts(operationsFromPanels(p)),
            (std::vector<std::string>{
                "rotate{Angle:180}",
                "resample{Width:0 Height:600 Percent:false KeepAspect:true AllowUpscale:false Filter:0}"}));
}

// What an encoder applied, shown in its panel, reads back as the same record;
// the other formats' values are untouched.
TEST(PanelValues, AppliedEncodeShownAndReadBack) {
  // Every format gets distinct non-default values, so anything leaking into the wrong panel shows
  // up.
  imaging::AppliedEncode a;
  a.JPEG = {
      .Quality = 64, .Progressive = false, .Greyscale = true, .Subsample = imaging::JPEGSubsample::S420};
  a.PNG = {.Compressor = 0, .Filter = 4, .Effort = 5};
  a.WebP = {.Quality = 71, .Effort = 3, .Lossless = false, .NearLossless = true};
  a.AVIF = {.Quality = 55, .Effort = 7, .Lossless = true};
  a.GIF = {.KeepDuplicateFrames = false};
  // For each encoder format, only that format's values must land in the panels, and the others
  // must stay at their defaults.
  for (const char* format : {"jpeg", "png", "webp", "avif", "gif"}) {
    a.Format = format;
    PanelState p;
    ASSERT_TRUE(showAppliedFormat(a, p)) << format;
    const pipeline::Settings got = settingsFromPanels(p), untouched = settingsFromPanels(PanelState{});
    EXPECT_EQ(got.JPEG, a.Format == "jpeg" ? a.JPEG : untouched.JPEG) << format;
    EXPECT_EQ(got.PNG, a.Format == "png" ? a.PNG : untouched.PNG) << format;
    EXPECT_EQ(got.WebP, a.Format == "webp" ? a.WebP : untouched.WebP) << format;
    EXPECT_EQ(got.AVIF, a.Format == "avif" ? a.AVIF : untouched.AVIF) << format;
    EXPECT_EQ(got.GIF, a.Format == "gif" ? a.GIF : untouched.GIF) << format;
  }
  // The recompressor; values outside the controls' ranges fall back to theirs.
  a.Format = "png";
  // Compressor 1 shows as "advanced", filter 9 falls back to "-1", and effort 0 falls back to 2,
  // as the slider conversion does.
  a.PNG = {.Compressor = 1, .Filter = 9, .Effort = 0};
  PanelState p;
  ASSERT_TRUE(showAppliedFormat(a, p));
  EXPECT_EQ(p.PNGCompressor, "advanced");
  EXPECT_EQ(p.PNGFilter, "-1");
  EXPECT_EQ(p.PNGEffort, 2);
  // `p` is reused from the PNG step; a lossless WebP record must switch the mode combo to
  // "lossless".
  a.WebP = {.Quality = 80, .Lossless = true};
  a.Format = "webp";
  ASSERT_TRUE(showAppliedFormat(a, p));
  EXPECT_EQ(p.WebPMode, "lossless");

  // A format with no encoder panel returns false and leaves the panel state exactly at its
  // defaults.
  for (const char* other : {"", "auto", "original", "tiff"}) {
    a.Format = other;
    PanelState q;
    EXPECT_FALSE(showAppliedFormat(a, q)) << other;
    EXPECT_EQ(q, PanelState{}) << other;
  }
}

// Every other field of `from` is copied. Format, Prefix and Mode are not taken from it: `to`'s
// "manual" mode survives, and the other two end as "auto" and empty.
TEST(PanelValues, CopyFormatValuesLeavesTheRest) {
  PanelState from, to;
  from.JPEGQuality = 50;
  from.WebPMode = "lossless";
  from.AVIFLossless = true;
  from.GIFKeepDuplicateFrames = false;
  from.PNGEffort = 6;
  from.Format = "png";
  from.Prefix = "x";
  to.Mode = "manual";
  copyFormatValues(from, to);
  PanelState want = from;
  want.Format = "auto";
  want.Prefix = "";
  want.Mode = "manual";
  EXPECT_EQ(to, want);
}

// Default panels must equal both the pipeline defaults and the default preset's settings,
// including a palette quality of 100.
TEST(PanelSettings, DefaultPanelsAreTheDefaultPreset) {
  const Settings s = settingsFromPanels(PanelState{});
  EXPECT_EQ(s, pipeline::defaultSettings());
  EXPECT_EQ(s, defaultSettingsPreset().Settings);
  EXPECT_EQ(s.Format, "auto");
  EXPECT_EQ(s.Mode, pipeline::Mode::AutoNormal);
  EXPECT_EQ(s.Quantization.Quality, 100);
}

// Each row edits the default panels and the settings expected of them.
TEST(PanelSettings, EachPanelValue) {
  struct Row {
    const char* name;
    // Edits the default panels; the matching `want` edits pipeline::defaultSettings. A row whose
    // `want` does nothing expects the defaults unchanged.
    std::function<void(PanelState&)> panels;
    std::function<void(Settings&)> want;
  };
  const std::vector<Row> rows = {
      {"empty format and mode", [](PanelState& p) { p.Format = p.Mode = ""; }, [](Settings&) {}},
      {"unknown mode", [](PanelState& p) { p.Mode = "turbo"; }, [](Settings&) {}},
      {"destination", [](PanelState& p) { p.Destination = "/out"; },
       [](Settings& s) { s.Destination = "/out"; }},
      {"automatic preset, strategy and effort",
       [](PanelState& p) {
         p.Format = "original";
         p.Mode = "auto_eco2";
         p.Strategy = "accurate";
         // Slider position 2 maps to High effort.
         p.AutoEffort = 2;
       },
       [](Settings& s) {
         s.Format = "original";
         s.Mode = pipeline::Mode::AutoEco2;
         s.Strategy = QualityStrategy::Accurate;
         s.AutoEffort = CompressionEffort::High;
       }},
      {"unknown strategy is basic", [](PanelState& p) { p.Strategy = "best"; },
       [](Settings& s) { s.Strategy = QualityStrategy::Basic; }},
      {"JPEG",
       [](PanelState& p) {
         p.Format = "jpeg";
         p.Mode = "manual";
         p.JPEGQuality = 62;
         p.JPEGProgressive = false;
         p.JPEGGreyscale = true;
         // The subsampling combo value "2" maps to S444; an unparsable value keeps the default, as
         // the next row shows.
         p.JPEGSubsample = "2";
       },
       [](Settings& s) {
         s.Format = "jpeg";
         s.Mode = pipeline::Mode::Manual;
         s.JPEG = {62, false, true, imaging::JPEGSubsample::S444};
       }},
      {"unparsable subsampling is automatic", [](PanelState& p) { p.JPEGSubsample = "4:2:0"; },
       [](Settings&) {}},
      {"PNG",
       [](PanelState& p) {
         // "standard" is compressor 0.
         p.PNGCompressor = "standard";
         p.PNGFilter = "4";
         p.PNGEffort = 6;
       },
       [](Settings& s) {
         s.PNG = {0, 4, 6};
       }},
      {"PNG values out of range",
       [](PanelState& p) {
         // An unknown filter name and an effort above the slider range both leave the PNG defaults
         // unchanged.
         p.PNGFilter = "paeth";
         p.PNGEffort = 9;
       },
       [](Settings&) {}},
      {"WebP near-lossless",
       [](PanelState& p) {
         p.WebPQuality = 70;
         p.WebPEffort = 2;
         // near_lossless sets only NearLossless and leaves Lossless false.
         p.WebPMode = "near_lossless";
       },
       [](Settings& s) {
         s.WebP = {70, 2, false, true};
       }},
      {"WebP lossless", [](PanelState& p) { p.WebPMode = "lossless"; },
       [](Settings& s) { s.WebP.Lossless = true; }},
      {"AVIF",
       [](PanelState& p) {
         p.AVIFQuality = 55;
         p.AVIFEffort = 9;
         p.AVIFLossless = true;
       },
       [](Settings& s) {
         s.AVIF = {55, 9, true};
       }},
      {"GIF duplicate frames", [](PanelState& p) { p.GIFKeepDuplicateFrames = false; },
       [](Settings& s) { s.GIF.KeepDuplicateFrames = false; }},
      {"metadata kept", [](PanelState& p) { p.RemoveEXIF = p.RemoveICC = false; },
       [](Settings& s) { s.Metadata.RemoveEXIF = s.Metadata.RemoveICC = false; }},
      {"palette values without the switch",
       [](PanelState& p) {
         p.Mode = "manual";
         p.Format = "png";
         p.QuantDither = true;
         p.QuantColors = "16";
         // With the switch off, Enabled stays false, but dither, colour count and effort are still
         // carried into the settings, and quality stays 100.
         p.QuantEffort = 3;
       },
       [](Settings& s) {
         s.Mode = pipeline::Mode::Manual;
         s.Format = "png";
         s.Quantization = {false, true, 16, 100, 3};
       }},
      {"transparency blended onto a colour",
       [](PanelState& p) {
         p.Transparency = "blend";
         p.BackgroundR = 10;
         p.BackgroundG = 20;
         p.BackgroundB = 255;
       },
       [](Settings& s) {
         s.Transparency = {imaging::TransparencyMode::Blend, imaging::RGB{10, 20, 255}};
       }},
      {"opaque", [](PanelState& p) { p.Transparency = "opaque"; },
       [](Settings& s) { s.Transparency.Mode = imaging::TransparencyMode::Opaque; }},
      {"kept transparency keeps the colour for formats without alpha",
       [](PanelState& p) { p.BackgroundG = 0; },
       [](Settings& s) {
         // The colour passes through even when transparency is kept; changing only G shows the
         // default R and B are 255.
         s.Transparency.Background = imaging::RGB{255, 0, 255};
       }},
      {"first frame only", [](PanelState& p) { p.AnimationRemove = true; },
       [](Settings& s) { s.Animation.Mode = imaging::AnimationMode::Remove; }},
      {"prefix and suffix trimmed",
       [](PanelState& p) {
         // Whitespace of any kind is trimmed from both ends of the prefix and suffix.
         p.Prefix = "  web_\t";
         p.Suffix = "\n-small ";
       },
       [](Settings& s) {
         s.FileHandling.OutputPrefix = "web_";
         s.FileHandling.OutputSuffix = "-small";
       }},
  };
  for (const Row& r : rows) {
    // Each row starts from fresh defaults, so no row's edits reach another.
    PanelState p;
    r.panels(p);
    Settings want = pipeline::defaultSettings();
    r.want(want);
    EXPECT_EQ(settingsFromPanels(p), want) << r.name;
  }
}

TEST(PanelSettings, QuantizationOnlyForManualPaletteFormats) {
  struct Case {
    const char* mode;
    const char* format;
    bool on;
    bool want;
  } cases[] = {
      {"manual", "png", true, true},          {"manual", "webp", true, true},
      {"manual", "gif", true, true},          {"manual", "png", false, false},
      {"manual", "jpeg", true, false},        {"manual", "avif", true, false},
      {"manual", "original", true, false},    {"auto_normal", "png", true, false},
      {"auto_lossless", "webp", true, false}, {"auto_hq", "gif", true, false},
  };
  for (const Case& c : cases) {
    PanelState p;
    p.Mode = c.mode;
    p.Format = c.format;
    p.QuantizationOn = c.on;
    // "1000" is out of range and must become 256 whether or not palette reduction ends up enabled.
    p.QuantColors = "1000";
    const Settings s = settingsFromPanels(p);
    // Palette reduction is enabled only in manual mode, only for png, webp or gif, and only with
    // the switch on.
    EXPECT_EQ(s.Quantization.Enabled, c.want) << c.mode << " " << c.format << " " << c.on;
    EXPECT_EQ(s.Quantization.Quality, 100);
    EXPECT_EQ(s.Quantization.Colors, 256);
  }
}

// The other-format and backup choices carry through only under "replace". Deleting originals drops
// the backup, and deleting is kept under "unique_name".
TEST(PanelSettings, ReplacingAndBackupsFollowThePolicy) {
  struct Case {
    const char* ifExists;
    bool otherFormat, deleteOriginals, backup;
    pipeline::FileHandling want;
  } cases[] = {
      {"replace", true, false, true, {ExistsPolicy::Replace, true, false, false, true}},
      {"replace", true, true, true, {ExistsPolicy::Replace, true, true, false, false}},
      {"replace", false, false, false, {ExistsPolicy::Replace, false, false, false, false}},
      {"unique_name", true, false, true, {ExistsPolicy::UniqueName, false, false, false, false}},
      {"unique_name", false, true, true, {ExistsPolicy::UniqueName, false, true, false, false}},
      {"dont_replace", true, false, true, {ExistsPolicy::Skip, false, false, false, false}},
  };
  for (const Case& c : cases) {
    PanelState p;
    p.IfExists = c.ifExists;
    p.ReplaceOtherFormat = c.otherFormat;
    p.DeleteOriginals = c.deleteOriginals;
    p.BackupOriginals = c.backup;
    // Set on both sides, so the keep-date choice passes through whatever the policy.
    p.KeepDateTime = true;
    pipeline::FileHandling want = c.want;
    want.KeepDateTime = true;
    EXPECT_EQ(settingsFromPanels(p).FileHandling, want)
        << c.ifExists << " other:" << c.otherFormat << " delete:" << c.deleteOriginals
        << " backup:" << c.backup;
  }
}

}  // namespace
}  // namespace vesk::guiutil
