/*
 * Table tests for which panels are visible and which controls are enabled, by mode and output
 * format. kFormats holds one flag string per rule, and each character is indexed by position in
 * kModes. The first test walks every format and mode pair through visibleFormatPanel,
 * panelVisibility, enablingFor and quantizationFormatOK. It changes one EnablingInputs field at a
 * time to show what each input overrides. Later tests cover the format settings' own enabling
 * rules, which format panel the automatic modes reveal, and which mode a format change leaves
 * selected.
 */
#include "guiutil/panel_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::guiutil {
namespace {

// Column order of the per-mode strings below.
constexpr const char* kModes[] = {"auto_lossless", "auto_hq",   "auto_normal",
                                  "auto_eco1",     "auto_eco2", "manual"};

// One format's expectations, one character per mode in kModes order
// ('1' yes, '0' no).
struct FormatRow {
  const char* format;
  // In every row the manual column is '0', and gif is '0' throughout: the automatic panel appears
  // only in automatic modes and never for gif.
  const char* autoPanel;
  // The auto_lossless column is '0' for auto, webp and avif. png has no strategy in any mode.
  const char* strategy;
  // jpeg is the only non-gif row with no automatic effort in any mode.
  const char* autoEffort;
  // Only the manual column is ever '1', and only for png, webp and gif; quantizationFormatOK must
  // agree with this column.
  const char* quantControls;  // with the switch on
};
constexpr FormatRow kFormats[] = {
    {"auto", "111110", "011110", "111110", "000000"}, {"original", "111110", "111110", "111110", "000000"},
    {"jpeg", "111110", "111110", "000000", "000000"}, {"png", "111110", "000000", "111110", "000001"},
    {"webp", "111110", "011110", "111110", "000001"}, {"gif", "000000", "000000", "000000", "000001"},
    {"avif", "111110", "011110", "111110", "000000"},
};

TEST(PanelRules, EveryFormatAndMode) {
  for (const FormatRow& f : kFormats) {
    // 6 is the number of entries in kModes, so m indexes both kModes and each flag string.
    for (int m = 0; m < 6; ++m) {
      const std::string mode = kModes[m];
      SCOPED_TRACE(std::string(f.format) + " " + mode);
      // With neither autoActive nor compareOpen set and no format shown, only manual mode shows a
      // format panel, and it is the chosen format itself.
      const std::string visible = visibleFormatPanel(mode, f.format, false, false, "");
      EXPECT_EQ(visible, mode == "manual" ? f.format : "");
      const PanelVisibility v = panelVisibility(mode, f.format, visible);
      EXPECT_EQ(v.autoPanel, f.autoPanel[m] == '1');
      const bool manual = mode == "manual";
      EXPECT_EQ(v.jpeg, manual && visible == "jpeg");
      EXPECT_EQ(v.png, manual && visible == "png");
      EXPECT_EQ(v.webp, manual && visible == "webp");
      EXPECT_EQ(v.avif, manual && visible == "avif");
      EXPECT_EQ(v.gif, manual && visible == "gif");

      // A lossy WebP mode with the advanced PNG compressor must give WebP and AVIF quality and PNG
      // effort but no PNG filter, whatever the mode and format.
      EnablingInputs in{.mode = mode, .format = f.format, .webpMode = "lossy", .pngCompressor = "advanced"};
      in.quantizationOn = true;
      const Enabling on = enablingFor(in);
      EXPECT_EQ(on.strategy, f.strategy[m] == '1');
      EXPECT_EQ(on.autoEffort, f.autoEffort[m] == '1');
      EXPECT_EQ(on.quantControls, f.quantControls[m] == '1');
      EXPECT_EQ(quantizationFormatOK(mode, f.format), f.quantControls[m] == '1');
      EXPECT_TRUE(on.webpQuality && on.avifQuality && on.pngEffort);
      EXPECT_FALSE(on.pngFilter);

      // With the switch off, the palette controls are off for every format and mode.
      in.quantizationOn = false;
      EXPECT_FALSE(enablingFor(in).quantControls);

      // A disabled format combo switches off strategy and automatic effort in every row, even
      // where the table says '1'. quantizationOn is still false at this step.
      in.formatComboEnabled = false;
      const Enabling locked = enablingFor(in);
      EXPECT_FALSE(locked.strategy);
      EXPECT_FALSE(locked.autoEffort);

      // `held` overrides everything else: the switch is back on, the combo is re-enabled and the
      // standard compressor would otherwise enable the PNG filter, yet the result must equal a
      // default Enabling.
      in.held = true;
      in.quantizationOn = true;
      in.formatComboEnabled = true;
      in.pngCompressor = "standard";
      EXPECT_EQ(enablingFor(in), Enabling{}) << "held disables everything";
    }
  }
}

// WebP quality is off only for "lossless"; near_lossless keeps it. AVIF quality is off only when
// avifLossless is set. The PNG filter is on only for the "standard" compressor, and an empty
// compressor leaves it off. PNG effort stays on in every case.
TEST(PanelRules, FormatSettingsEnabling) {
  struct Case {
    const char* webpMode;
    bool avifLossless;
    const char* pngCompressor;
    bool webpQuality, avifQuality, pngFilter;
  } cases[] = {
      {"lossy", false, "advanced", true, true, false},
      {"near_lossless", false, "standard", true, true, true},
      {"lossless", true, "standard", false, false, true},
      {"lossless", false, "", false, true, false},
  };
  for (const Case& c : cases) {
    const Enabling e = enablingFor({.mode = "manual",
                                    .format = "png",
                                    .webpMode = c.webpMode,
                                    .pngCompressor = c.pngCompressor,
                                    .avifLossless = c.avifLossless});
    EXPECT_EQ(e.webpQuality, c.webpQuality) << c.webpMode;
    EXPECT_EQ(e.avifQuality, c.avifQuality) << c.avifLossless;
    EXPECT_EQ(e.pngFilter, c.pngFilter) << c.pngCompressor;
    EXPECT_TRUE(e.pngEffort) << c.pngCompressor;
  }
}

// Manual mode always shows the chosen format and ignores `shown`. Automatic modes show the `shown`
// format only when autoActive and compareOpen are both true, and show nothing otherwise.
TEST(PanelRules, VisibleFormatPanel) {
  struct Case {
    const char* mode;
    const char* format;
    bool autoActive, compareOpen;
    const char* shown;
    const char* want;
  } cases[] = {
      {"manual", "png", true, true, "webp", "png"},  // manual settings win
      {"auto_normal", "auto", true, true, "webp", "webp"},
      {"auto_hq", "original", true, true, "jpeg", "jpeg"},
      {"auto_normal", "auto", true, false, "webp", ""},
      {"auto_normal", "auto", false, true, "webp", ""},
      {"auto_eco1", "jpeg", false, false, "", ""},
  };
  for (const Case& c : cases) {
    const std::string got = visibleFormatPanel(c.mode, c.format, c.autoActive, c.compareOpen, c.shown);
    EXPECT_EQ(got, c.want) << c.mode << " " << c.format << " " << c.autoActive << c.compareOpen;
  }
  // panelVisibility takes the format flags from its third argument, so an automatic mode can show
  // the WebP panel next to the automatic one.
  EXPECT_EQ(panelVisibility("auto_normal", "auto", "webp"),
            (PanelVisibility{
                .autoPanel = true, .jpeg = false, .webp = true, .avif = false, .png = false, .gif = false}));
  EXPECT_EQ(panelVisibility("manual", "gif", "gif"),
            (PanelVisibility{
                .autoPanel = false, .jpeg = false, .webp = false, .avif = false, .png = false, .gif = true}));
}

// The two flags depend on the format alone: true,false for auto and original; false,true for jpeg
// and gif; true,true for png, webp and avif. Where the first is false, auto_lossless turns into
// auto_normal, and where the second is false, manual does. Modes are matched exactly, so "",
// "auto" and "Manual" also become auto_normal.
TEST(PanelRules, ModeChoiceForFormat) {
  struct Case {
    const char* format;
    const char* current;
    ModeChoice want;
  } cases[] = {
      {"auto", "auto_lossless", {true, false, "auto_lossless"}},
      {"auto", "manual", {true, false, "auto_normal"}},
      {"original", "manual", {true, false, "auto_normal"}},
      {"original", "auto_eco2", {true, false, "auto_eco2"}},
      {"jpeg", "auto_lossless", {false, true, "auto_normal"}},
      {"jpeg", "manual", {false, true, "manual"}},
      {"gif", "auto_lossless", {false, true, "auto_normal"}},
      {"gif", "auto_hq", {false, true, "auto_hq"}},
      {"png", "auto_lossless", {true, true, "auto_lossless"}},
      {"webp", "manual", {true, true, "manual"}},
      {"avif", "auto_eco1", {true, true, "auto_eco1"}},
      {"avif", "auto", {true, true, "auto_normal"}},
      {"png", "", {true, true, "auto_normal"}},
      {"png", "Manual", {true, true, "auto_normal"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modeChoiceFor(c.format, c.current), c.want) << c.format << " " << c.current;
}

}  // namespace
}  // namespace vesk::guiutil
