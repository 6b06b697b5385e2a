/*
 * Tests the option types: their text forms and parsers, pass budgets, rotation normalisation,
 * metadata keep flags, quantisation bounds and bit depths, and whether transparency and animation
 * settings alter pixels. No image is encoded; most checks are tables of rows with the row's input
 * repeated in any failure message.
 */
#include "imaging/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace vesk::imaging {
namespace {

// Text forms, including the fallback for a value outside the enumeration.
TEST(Options, TextForms) {
  struct Row {
    std::string_view got, want;
  };
  const std::vector<Row> rows = {
      {toString(AutoPreset::Lossless), "Lossless"},
      {toString(AutoPreset::HQ), "HQ"},
      {toString(AutoPreset::Standard), "Standard"},
      {toString(AutoPreset::Eco1), "Eco 1"},
      {toString(AutoPreset::Eco2), "Eco 2"},
      {toString(static_cast<AutoPreset>(3)), "Unknown"},
      {toString(QualityStrategy::Basic), "basic"},
      {toString(QualityStrategy::Enhanced), "enhanced"},
      {toString(QualityStrategy::Accurate), "accurate"},
      {toString(static_cast<QualityStrategy>(9)), "basic"},
      {toString(CompressionEffort::Balanced), "balanced"},
      {toString(CompressionEffort::Low), "low"},
      {toString(CompressionEffort::High), "high"},
      {toString(static_cast<CompressionEffort>(-1)), "balanced"},
      {toString(TransparencyMode::Preserve), "Preserve"},
      {toString(TransparencyMode::Opaque), "Opaque"},
      {toString(TransparencyMode::Blend), "Blend"},
      {toString(static_cast<TransparencyMode>(7)), "Preserve"},
      {toString(AnimationMode::Preserve), "Preserve"},
      {toString(AnimationMode::Remove), "Remove"},
      {toString(static_cast<AnimationMode>(2)), "Preserve"},
      {toString(ImageType::Unknown), "Unknown"},
      {toString(ImageType::Photo), "Photo"},
      {toString(ImageType::Graphic), "Graphic"},
      {toString(static_cast<ImageType>(5)), "Unknown"},
      {toString(JPEGSubsample::S420), "4:2:0"},
      {toString(JPEGSubsample::S444), "4:4:4"},
      {toString(FlipDirection::Vertical), "vertical"},
      {toString(static_cast<FlipDirection>(2)), "unknown"},
      {toString(ResamplingFilter::MKS2021), "mks2021"},
      {toString(static_cast<ResamplingFilter>(42)), "lanczos3"},
  };
  // got and want alone can repeat across rows, so the index identifies the failing entry.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

TEST(Options, StrategyAndEffortParsers) {
  struct Row {
    std::string in;
    int want;  // -1: error
  };
  // Matching is exact: a capital letter or a leading space is an error, while the empty string
  // parses to value 0.
  for (const Row& r : std::vector<Row>{{"", 0},
                                       {"basic", 0},
                                       {"enhanced", 1},
                                       {"accurate", 2},
                                       {"Enhanced", -1},
                                       {" basic", -1},
                                       {"fast", -1}}) {
    auto got = ParseQualityStrategy(r.in);
    if (r.want < 0) {
      ASSERT_FALSE(got) << r.in;
      EXPECT_EQ(got.error().text, "unknown quality strategy " + quote(r.in));
    } else {
      ASSERT_TRUE(got) << r.in;
      EXPECT_EQ(static_cast<int>(*got), r.want) << r.in;
    }
  }
  for (const Row& r : std::vector<Row>{{"", 0}, {"balanced", 0}, {"low", 1}, {"high", 2}, {"HIGH", -1}}) {
    auto got = ParseCompressionEffort(r.in);
    if (r.want < 0) {
      ASSERT_FALSE(got) << r.in;
      EXPECT_EQ(got.error().text, "unknown effort \"HIGH\"");
    } else {
      ASSERT_TRUE(got) << r.in;
      EXPECT_EQ(static_cast<int>(*got), r.want) << r.in;
    }
  }
  // Every text form reads back to its value.
  for (auto s : {QualityStrategy::Basic, QualityStrategy::Enhanced, QualityStrategy::Accurate})
    EXPECT_EQ(*ParseQualityStrategy(toString(s)), s);
  for (auto f : {ResamplingFilter::Lanczos3, ResamplingFilter::Cubic, ResamplingFilter::Mitchell,
                 ResamplingFilter::Nearest, ResamplingFilter::Linear, ResamplingFilter::MKS2013,
                 ResamplingFilter::MKS2021})
    EXPECT_EQ(*ParseResamplingFilter(toString(f)), f);
  EXPECT_FALSE(ParseResamplingFilter("Lanczos3"));
}

TEST(Options, PNGEffortParser) {
  struct Row {
    std::string in;
    int want;  // -1: error
  };
  // Unlike the other parsers, this one trims whitespace and ignores case for names, mapping low to
  // 1, balanced to 2 and high to 4. Digits 1 to 6 stand for themselves. Signs, suffixes, 0, 7 and
  // an eleven-digit number are errors, and the message quotes the untrimmed input.
  for (const Row& r : std::vector<Row>{{"", 0},
                                       {"   ", 0},
                                       {"low", 1},
                                       {"Balanced", 2},
                                       {"  HIGH \t", 4},
                                       {"1", 1},
                                       {"6", 6},
                                       {" 3 ", 3},
                                       {"7", -1},
                                       {"0", -1},
                                       {"-1", -1},
                                       {"+2", -1},
                                       {"2x", -1},
                                       {"99999999999", -1},
                                       {"medium", -1}}) {
    auto got = ParsePNGEffort(r.in);
    if (r.want < 0) {
      ASSERT_FALSE(got) << r.in;
      EXPECT_EQ(got.error().text, "unknown PNG effort " + quote(r.in));
    } else {
      ASSERT_TRUE(got) << quote(r.in);
      EXPECT_EQ(*got, r.want) << quote(r.in);
    }
  }
}

TEST(Options, PassBudgetAndRotateAngle) {
  // Only Enhanced gets extra passes, two of them.
  EXPECT_EQ(PassBudget(QualityStrategy::Enhanced), 2);
  EXPECT_EQ(PassBudget(QualityStrategy::Basic), 0);
  EXPECT_EQ(PassBudget(QualityStrategy::Accurate), 0);
  struct Row {
    int in, norm;
    bool swaps;
  };
  // Normalize reduces the angle modulo 360 into 0 to 359, so -90 becomes 270, 450 becomes 90 and
  // -1 becomes 359. SwapsAxes holds only for 90 and 270, so 45 neither swaps nor rounds.
  for (const Row& r : std::vector<Row>{{0, 0, false},
                                       {90, 90, true},
                                       {-90, 270, true},
                                       {450, 90, true},
                                       {-270, 90, true},
                                       {180, 180, false},
                                       {-360, 0, false},
                                       {45, 45, false},
                                       {-1, 359, false}}) {
    RotateAngle a = r.in;
    EXPECT_EQ(a.Normalize(), r.norm) << r.in;
    EXPECT_EQ(a.SwapsAxes(), r.swaps) << r.in;
  }
}

TEST(Options, MetadataKeepFlags) {
  // KeepFlags is a mask that is 63 when nothing is removed. RemoveOther clears 48 (63 to 15),
  // while EXIF is the 1 bit and ICC the 8 bit, as 63 - 1 - 8 shows.
  EXPECT_EQ(MetadataOptions{}.KeepFlags(), 63);
  EXPECT_FALSE(MetadataOptions{}.StripsAny());
  MetadataOptions other{.RemoveOther = true};
  EXPECT_EQ(other.KeepFlags(), 15);
  EXPECT_TRUE(other.StripsAny());
  // In positional order the fields are EXIF, XMP, IPTC, ICC and Other; all five set keeps nothing.
  EXPECT_EQ((MetadataOptions{true, true, true, true, true}.KeepFlags()), 0);
  EXPECT_EQ((MetadataOptions{.RemoveEXIF = true, .RemoveICC = true}.KeepFlags()), 63 - 1 - 8);
}

TEST(Options, QuantizationNormalisation) {
  // Out-of-range values do not clamp to the nearest bound. Colors 1, Quality -5 and Effort 0
  // become the maxima 256, 100 and 7, as do 300, 101 and 11, while 2, 0 and 1 are kept unchanged.
  QuantizationOptions q{.Enabled = true, .Dither = true, .Colors = 1, .Quality = -5, .Effort = 0};
  QuantizationOptions n = q.Normalized();
  EXPECT_EQ(n.Colors, 256);
  EXPECT_EQ(n.Quality, 100);
  EXPECT_EQ(n.Effort, 7);
  EXPECT_TRUE(n.Enabled && n.Dither);
  EXPECT_EQ((QuantizationOptions{.Colors = 300, .Quality = 101, .Effort = 11}.Normalized()),
            (QuantizationOptions{.Colors = 256, .Quality = 100, .Effort = 7}));
  EXPECT_EQ((QuantizationOptions{.Colors = 2, .Quality = 0, .Effort = 1}.Normalized()),
            (QuantizationOptions{.Colors = 2, .Quality = 0, .Effort = 1}));
  // 1.0 with Dither on, 0.0 for the default options.
  EXPECT_EQ(q.DitherAmount(), 1.0);
  EXPECT_EQ(QuantizationOptions{}.DitherAmount(), 0.0);

  struct Row {
    int colors, bits, png;
  };
  // BitDepth is the bits needed for Colors, rounded up and capped at 8, with 0 also giving 8.
  // PNGBitDepth rounds up to 1, 2, 4 or 8, so 5 colours need 3 bits but are stored at 4, and 17
  // need 5 but are stored at 8.
  for (const Row& r : std::vector<Row>{{2, 1, 1},
                                       {3, 2, 2},
                                       {4, 2, 2},
                                       {5, 3, 4},
                                       {16, 4, 4},
                                       {17, 5, 8},
                                       {129, 8, 8},
                                       {256, 8, 8},
                                       {0, 8, 8},
                                       {1000, 8, 8}}) {
    QuantizationOptions o{.Colors = r.colors};
    EXPECT_EQ(o.BitDepth(), r.bits) << r.colors;
    EXPECT_EQ(o.PNGBitDepth(), r.png) << r.colors;
  }
}

TEST(Options, TransparencyAndAnimation) {
  TransparencyOptions t;
  // Default options give a white background and leave pixels alone. Blend with a set background
  // alters them, and for animation only Remove does.
  EXPECT_EQ(t.BackgroundOrDefault(), (RGB{255, 255, 255}));
  EXPECT_FALSE(t.AltersPixels());
  t.Background = RGB{0, 10, 20};
  t.Mode = TransparencyMode::Blend;
  EXPECT_EQ(t.BackgroundOrDefault(), (RGB{0, 10, 20}));
  EXPECT_TRUE(t.AltersPixels());
  EXPECT_FALSE(AnimationOptions{}.AltersPixels());
  EXPECT_TRUE(AnimationOptions{AnimationMode::Remove}.AltersPixels());
}

}  // namespace
}  // namespace vesk::imaging
