/*
 * Table tests for the automatic encoder settings. Each preset maps to a lossy window, an AVIF
 * window and a target score, and lossyQualityForWindow derives a quality from one window and an
 * Analysis. The JPEG, WebP and AVIF setting functions build on that quality, adding subsampling,
 * progressive mode, greyscale and lossless choices. Palette, effort and search helpers are checked
 * on their own. The photo, graphic and lossySource builders fill only a few fields of a default
 * record.
 */
#include "imaging/auto_quality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::imaging {
namespace {

constexpr auto kStandard = AutoPreset::Standard;
constexpr auto kEco1 = AutoPreset::Eco1;
constexpr auto kEco2 = AutoPreset::Eco2;
constexpr auto kHQ = AutoPreset::HQ;
constexpr auto kLossless = AutoPreset::Lossless;
// 7 is outside the enum's named values. Every row that uses it expects the same result as
// Standard.
const auto kUnknownPreset = static_cast<AutoPreset>(7);

// A photo-like record (suitability 18) with the given texture level.
Analysis photo(int texture) {
  Analysis a;
  a.LosslessSuitability = 18;
  a.ImageType = ImageType::Photo;
  a.TextureLevel = texture;
  a.ColorsCount = 257;
  return a;
}

Analysis graphic(int suitability, int colours) {
  Analysis a;
  a.LosslessSuitability = suitability;
  // The 55 split decides the image type only for these test records, and the WebP and palette rows
  // rely on it: suitability 40 yields a photo.
  a.ImageType = suitability >= 55 ? ImageType::Graphic : ImageType::Photo;
  a.ColorsCount = colours;
  return a;
}

Analysis lossySource(Analysis a, int quality, double bpp) {
  a.SourceLossy = true;
  a.SourceQuality = quality;
  a.BytesPerPixel = bpp;
  return a;
}

TEST(PresetWindows, Rows) {
  struct Row {
    AutoPreset p;
    QualityWindow lossy, avif;
    int target;
  };
  // Window fields read as base, lowest, highest and an offset added to a known source quality, as
  // the lossyQualityForWindow rows trace. HQ and Lossless share one row, and the unknown preset
  // gets Standard's row.
  const std::vector<Row> rows = {
      {kStandard, {78, 68, 88, 1}, {60, 44, 74, -4}, 75},
      {kEco1, {70, 56, 80, -2}, {51, 38, 66, -10}, 68},
      {kEco2, {56, 42, 70, -10}, {43, 32, 58, -16}, 60},
      {kHQ, {88, 82, 95, 6}, {79, 68, 90, 4}, 85},
      {kLossless, {88, 82, 95, 6}, {79, 68, 90, 4}, 85},
      {kUnknownPreset, {78, 68, 88, 1}, {60, 44, 74, -4}, 75},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.p));
    EXPECT_EQ(presetWindow(r.p), r.lossy);
    EXPECT_EQ(avifPresetWindow(r.p), r.avif);
    EXPECT_EQ(presetTargetScore(r.p), r.target);
  }
}

TEST(LossyQualityForWindow, Table) {
  struct Row {
    std::string name;
    AutoPreset p;
    WindowFunc w;
    Analysis a;
    int want;
  };
  // Photo rows use the window's base: Standard t = 75 gives (900 - 600) / 100 = 3, so 81. AVIF Eco
  // 2 with t = 10 gives -480 / 100 = -4.8, truncated to -4, so 43 - 4 = 39.
  const std::vector<Row> rows = {
      // Content alone: base + (12t - 600) / 100 truncated toward zero.
      {"photo texture 0", kStandard, presetWindow, photo(0), 72},
      {"photo texture 50", kStandard, presetWindow, photo(50), 78},
      {"photo texture 100", kStandard, presetWindow, photo(100), 84},
      {"photo texture 8 truncates (-5.04 -> -5)", kStandard, presetWindow, photo(8), 73},
      {"photo texture 75", kStandard, presetWindow, photo(75), 81},
      {"photo eco 2 texture 0", kEco2, presetWindow, photo(0), 50},
      {"graphic s=98", kStandard, presetWindow, graphic(98, 12), 84},
      {"graphic s=55", kStandard, presetWindow, graphic(55, 12), 82},
      {"graphic s=69 (floor of 14/15)", kStandard, presetWindow, graphic(69, 12), 82},
      {"graphic s=98 HQ clamps", kHQ, presetWindow, graphic(98, 3), 94},
      {"lossless uses HQ row", kLossless, presetWindow, photo(50), 88},
      {"unknown preset is standard", kUnknownPreset, presetWindow, photo(0), 72},
      {"avif eco 2 smooth photo", kEco2, avifPresetWindow, photo(10), 39},
      {"avif standard texture 0", kStandard, avifPresetWindow, photo(0), 54},
      {"avif HQ clamps low", kHQ, avifPresetWindow, photo(0), 73},
      // A known source quality replaces the content estimate.
      {"jpeg q60 standard clamps to min", kStandard, presetWindow, lossySource(photo(50), 60, 0), 68},
      {"jpeg q98 HQ clamps to max", kHQ, presetWindow, lossySource(photo(50), 98, 0), 95},
      {"jpeg q75 standard", kStandard, presetWindow, lossySource(photo(50), 75, 1.0), 76},
      {"jpeg q75 compact source +2", kStandard, presetWindow, lossySource(photo(50), 75, 0.1), 78},
      {"jpeg q75 compact, negative offset: no +2", kEco1, presetWindow, lossySource(photo(50), 75, 0.1), 73},
      {"jpeg q70 graphic +3", kStandard, presetWindow, lossySource(graphic(60, 300), 70, 0), 74},
      // Unknown source quality: from bytes per pixel.
      {"webp bpp 0.1 texture 50", kStandard, presetWindow, lossySource(photo(50), 0, 0.1), 68},
      {"webp bpp 0.4 texture 50", kStandard, presetWindow, lossySource(photo(50), 0, 0.4), 82},
      {"no bpp: f = 80", kStandard, presetWindow, lossySource(photo(50), 0, 0), 81},
      {"no bpp eco 2", kEco2, presetWindow, lossySource(photo(50), 0, 0), 70},
      {"huge bpp: f clamps at 98", kStandard, presetWindow, lossySource(photo(0), 0, 2.0), 88},
      {"tiny bpp: f = 50, clamped by the window", kEco2, presetWindow, lossySource(photo(100), 0, 0.0001),
       42},
      {"avif source q90 HQ", kHQ, avifPresetWindow, lossySource(photo(50), 90, 0), 90},
      {"avif source q60 standard", kStandard, avifPresetWindow, lossySource(photo(50), 60, 0), 56},
  };
  // A known source quality q gets the window's offset and is then clamped. For example, q75 under
  // Standard is 75 + 1 = 76, the compact 0.1 bpp source adds 2 for 78, Eco 1 gives 75 - 2 = 73
  // with no extra, and AVIF HQ q90 + 4 = 94 clamps to 90. With q = 0, an estimate f takes q's
  // place: no bpp gives f = 80, hence 81 under Standard and 70 under Eco 2.
  for (const auto& r : rows) EXPECT_EQ(lossyQualityForWindow(r.p, r.w, r.a), r.want) << r.name;
}

TEST(JPEGAutoSettings, Table) {
  Analysis src444 = photo(50);
  src444.SourceChroma444 = true;
  struct Row {
    std::string name;
    AutoPreset p;
    int w, h;
    Analysis a;
    JPEGAuto want;
    bool mozjpeg = false;
  };
  // JPEGAuto holds the quality, the subsampling and the progressive flag, as the 128x128 and
  // 129x128 rows show.
  const auto S420 = JPEGSubsample::S420;
  const auto S444 = JPEGSubsample::S444;
  // Standard gives 4:4:4 to graphics and to 4:4:4 sources, while both Eco presets always give
  // 4:2:0. HQ and Lossless switch to 4:4:4 only once quality reaches 90: HQ photo(67) gets 88 +
  // (804 - 600) / 100 = 90. mozjpeg raises the base and the top by one, so 79 for the Standard
  // photo and 96 for Lossless.
  const std::vector<Row> rows = {
      {"standard photo", kStandard, 640, 480, photo(50), {78, S420, true}},
      {"standard graphic is 4:4:4", kStandard, 640, 480, graphic(98, 12), {84, S444, true}},
      {"4:4:4 source stays 4:4:4", kStandard, 640, 480, src444, {78, S444, true}},
      {"eco 1 always 4:2:0", kEco1, 640, 480, src444, {70, S420, true}},
      {"eco 2 graphic still 4:2:0", kEco2, 640, 480, graphic(98, 12), {62, S420, true}},
      {"HQ below 90 is 4:2:0", kHQ, 640, 480, photo(50), {88, S420, true}},
      {"HQ at 90 is 4:4:4", kHQ, 640, 480, photo(67), {90, S444, true}},
      {"lossless at 94 is 4:4:4", kLossless, 640, 480, photo(100), {94, S444, true}},
      {"128x128 is baseline", kStandard, 128, 128, photo(50), {78, S420, false}},
      {"129x128 is progressive", kStandard, 129, 128, photo(50), {78, S420, true}},
      {"unknown size is progressive", kStandard, 0, 0, photo(50), {78, S420, true}},
      {"large size does not overflow", kStandard, 100000, 100000, photo(50), {78, S420, true}},
      // mozjpeg's window sits one step higher: base, known source quality, top.
      {"mozjpeg standard photo", kStandard, 640, 480, photo(50), {79, S420, true}, true},
      {"mozjpeg source q80", kStandard, 640, 480, lossySource(photo(50), 80, 0), {82, S420, true}, true},
      {"mozjpeg lossless tops at 96", kLossless, 640, 480, photo(200), {96, S444, true}, true},
  };
  // Progressive is off only at 128x128 here. 0x0 is treated as unknown and stays progressive, and
  // 100000x100000, whose area is past the 32-bit int range, must not flip it either.
  for (const auto& r : rows) EXPECT_EQ(JPEGAutoSettings(r.p, r.w, r.h, r.a, r.mozjpeg), r.want) << r.name;
}

TEST(JPEGAutoGreyscale, ExactForHQNearForOthers) {
  Analysis nearGrey;
  nearGrey.LooksGreyscale = true;
  // grey is copied from nearGrey, so it carries both flags.
  Analysis grey = nearGrey;
  grey.IsGreyscale = true;
  // HQ and Lossless need exact grey. The other presets, the unknown one included, accept near
  // grey, and a default record stays in colour.
  for (AutoPreset p : {kHQ, kLossless}) {
    EXPECT_FALSE(JPEGAutoGreyscale(p, nearGrey));
    EXPECT_TRUE(JPEGAutoGreyscale(p, grey));
  }
  for (AutoPreset p : {kStandard, kEco1, kEco2, kUnknownPreset}) {
    EXPECT_TRUE(JPEGAutoGreyscale(p, nearGrey));
    EXPECT_FALSE(JPEGAutoGreyscale(p, Analysis{}));
  }
}

TEST(WebPAutoSettings, Table) {
  struct Row {
    std::string name;
    AutoPreset p;
    Analysis a;
    bool lossless, nearLossless;
  };
  // The Lossless preset is always lossless. HQ is lossless from suitability 85 with few colours,
  // near-lossless down to 30 or with 257 colours, and lossy below 30. Standard is lossless only
  // for a graphic with a known count up to 256. The Eco presets give such graphics near-lossless
  // and are lossy otherwise.
  const std::vector<Row> rows = {
      {"lossless preset, photo", kLossless, photo(50), true, false},
      {"HQ graphic 90 few colours", kHQ, graphic(90, 40), true, false},
      {"HQ graphic 85 few colours", kHQ, graphic(85, 40), true, false},
      {"HQ graphic 84 few colours: near", kHQ, graphic(84, 40), false, true},
      {"HQ graphic 90 many colours: near", kHQ, graphic(90, 257), false, true},
      {"HQ photo s=30: near", kHQ, graphic(30, 257), false, true},
      {"HQ photo s=29: lossy", kHQ, graphic(29, 257), false, false},
      {"standard graphic few colours", kStandard, graphic(60, 256), true, false},
      {"standard graphic many colours", kStandard, graphic(60, 257), false, false},
      {"standard graphic no colour count", kStandard, graphic(60, 0), false, false},
      {"standard photo few colours", kStandard, graphic(40, 10), false, false},
      {"unknown preset like standard", kUnknownPreset, graphic(60, 2), true, false},
      {"eco 1 graphic few colours: near", kEco1, graphic(55, 100), false, true},
      {"eco 2 graphic few colours: near", kEco2, graphic(98, 4), false, true},
      {"eco 1 graphic many colours", kEco1, graphic(98, 300), false, false},
      {"eco 2 photo", kEco2, photo(50), false, false},
  };
  for (const auto& r : rows) {
    WebPAuto got = WebPAutoSettings(r.p, r.a);
    EXPECT_EQ(got.Lossless, r.lossless) << r.name;
    EXPECT_EQ(got.NearLossless, r.nearLossless) << r.name;
    // The quality is always the lossy window quality, even on lossless rows.
    EXPECT_EQ(got.Quality, lossyQualityForWindow(r.p, presetWindow, r.a)) << r.name;
  }
  // A Standard photo at texture 0 gives 78 - 6 = 72.
  EXPECT_EQ(WebPAutoSettings(kStandard, photo(0)).Quality, 72);
}

TEST(AVIFAutoSettings, Table) {
  // Lossless gives quality 80 with the flag set, even from a lossy q30 source. The other presets
  // return the AVIF window quality: Eco 2 photo(10) is 39, as in the window table. In these rows
  // the flag follows the second argument.
  EXPECT_EQ(AVIFAutoSettings(kLossless, false, photo(0)), (AVIFAuto{80, true}));
  EXPECT_EQ(AVIFAutoSettings(kLossless, false, lossySource(photo(0), 30, 0)), (AVIFAuto{80, true}));
  EXPECT_EQ(AVIFAutoSettings(kEco2, false, photo(10)), (AVIFAuto{39, false}));
  EXPECT_EQ(AVIFAutoSettings(kStandard, true, photo(50)), (AVIFAuto{60, true}));
  EXPECT_EQ(AVIFAutoSettings(kHQ, false, photo(50)), (AVIFAuto{79, false}));
  EXPECT_EQ(AVIFAutoSettings(kEco1, false, graphic(98, 8)), (AVIFAuto{57, false}));
}

TEST(PaletteAutoSettings, Table) {
  struct Row {
    std::string name;
    AutoPreset p;
    Analysis a;
    int colours;
    bool dither;
  };
  // Eco 1 keeps 90% and Eco 2 keeps 80% of the count, rounded half up and never below 16 for
  // counts above 16, so 25 becomes 22.5 and then 23. Counts of 16 or fewer are kept, though at
  // least 2. A count at or past the ceiling (256 or 128), or a zero count, takes the ceiling.
  // Dithering is on for 257, for 258 and for the photo record.
  const std::vector<Row> rows = {
      {"eco 1, one colour raised to 2", kEco1, graphic(98, 1), 2, false},
      {"eco 1, 16 colours kept", kEco1, graphic(95, 16), 16, false},
      {"eco 2, 16 colours kept", kEco2, graphic(95, 16), 16, false},
      {"eco 1, 17 colours -> 16", kEco1, graphic(92, 17), 16, false},
      {"eco 2, 19 colours -> 16 (15.7 below 16)", kEco2, graphic(92, 19), 16, false},
      {"eco 1, 25 colours -> 23 (22.5 rounds up)", kEco1, graphic(92, 25), 23, false},
      {"eco 1, 100 colours -> 90", kEco1, graphic(88, 100), 90, false},
      {"eco 2, 100 colours -> 80", kEco2, graphic(88, 100), 80, false},
      {"eco 2, 127 colours -> 102", kEco2, graphic(88, 127), 102, false},
      {"eco 2, 128 colours at the ceiling", kEco2, graphic(88, 128), 128, false},
      {"eco 1, 255 colours -> 230", kEco1, graphic(88, 255), 230, false},
      {"eco 1, 256 colours at the ceiling", kEco1, graphic(88, 256), 256, false},
      {"eco 1, many colours: ceiling, dither", kEco1, graphic(60, 257), 256, true},
      {"eco 2, many colours: ceiling, dither", kEco2, graphic(60, 258), 128, true},
      {"eco 1, photo with few colours dithers", kEco1, graphic(40, 100), 90, true},
      {"eco 1, no count: ceiling", kEco1, graphic(60, 0), 256, false},
  };
  for (const auto& r : rows) {
    QuantizationOptions q = PaletteAutoSettings(r.p, r.a);
    EXPECT_TRUE(q.Enabled) << r.name;
    EXPECT_EQ(q.Colors, r.colours) << r.name;
    EXPECT_EQ(q.Dither, r.dither) << r.name;
    EXPECT_EQ(q.Quality, 100) << r.name;
    EXPECT_EQ(q.Effort, 7) << r.name;
  }
  // Every other preset, the unknown one included, leaves quantization off by returning default
  // options.
  for (AutoPreset p : {kStandard, kHQ, kLossless, kUnknownPreset})
    EXPECT_EQ(PaletteAutoSettings(p, graphic(98, 300)), QuantizationOptions{}) << static_cast<int>(p);
}

TEST(AutoEffort, Tables) {
  using E = CompressionEffort;
  const auto kBadEffort = static_cast<E>(9);
  // Low, Balanced and High map to 4, 5 and 6 for WebP and to 3, 4 and 5 for AVIF. The out-of-range
  // value 9 falls back to the Balanced figure.
  EXPECT_EQ(WebPAutoEffort(E::Low), 4);
  EXPECT_EQ(WebPAutoEffort(E::Balanced), 5);
  EXPECT_EQ(WebPAutoEffort(E::High), 6);
  EXPECT_EQ(WebPAutoEffort(kBadEffort), 5);
  EXPECT_EQ(AVIFAutoEffort(E::Low), 3);
  EXPECT_EQ(AVIFAutoEffort(E::Balanced), 4);
  EXPECT_EQ(AVIFAutoEffort(E::High), 5);
  EXPECT_EQ(AVIFAutoEffort(kBadEffort), 4);
  // The plan also depends on the second argument: under Balanced, changing it from 0 to 1 changes
  // only the third field.
  EXPECT_EQ(PNGAutoEffort(E::Low, 1), (PNGAutoPlan{false, 0, false, 9}));
  EXPECT_EQ(PNGAutoEffort(E::Balanced, 0), (PNGAutoPlan{true, 2, false, 0}));
  EXPECT_EQ(PNGAutoEffort(E::Balanced, 1), (PNGAutoPlan{true, 2, true, 0}));
  EXPECT_EQ(PNGAutoEffort(E::High, 0), (PNGAutoPlan{true, 4, true, 0}));
}

TEST(SearchWanted, OnlyAutomaticEnhanced) {
  // Only true together with Enhanced asks for a search.
  EXPECT_TRUE(searchWanted(true, QualityStrategy::Enhanced));
  EXPECT_FALSE(searchWanted(false, QualityStrategy::Enhanced));
  EXPECT_FALSE(searchWanted(true, QualityStrategy::Basic));
  EXPECT_FALSE(searchWanted(true, QualityStrategy::Accurate));
}

}  // namespace
}  // namespace vesk::imaging
