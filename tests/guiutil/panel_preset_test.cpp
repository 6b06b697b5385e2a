/*
 * Checks that a saved settings preset survives conversion into panel state and back.
 * panelStateFromPreset fills the panels from a preset, and presetFromPanelState rebuilds a preset
 * from panels. The rebuild also takes the panels' shown flags and the auto-preview flag as
 * separate arguments, so a round trip must pass them along. Presets are compared with
 * settingsPresetsEqual rather than ==.
 */
#include "guiutil/panel_preset.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

// Gathers the four *Shown flags in the order PanelsShown takes them, so the rebuilt preset can get
// them back.
PanelsShown shownOf(const settingsPreset& p) {
  return {p.ResizeShown, p.RotateFlipShown, p.CropShown, p.QuantShown};
}

// The panels' starting values are the Default preset, both ways.
TEST(PanelPreset, DefaultIsThePanelsStart) {
  // Default panel state and the default preset must match in both directions; the reverse call
  // passes no shown panels and auto-preview on.
  EXPECT_EQ(panelStateFromPreset(defaultSettingsPreset()), PanelState{});
  EXPECT_TRUE(settingsPresetsEqual(presetFromPanelState(PanelState{}, {}, true), defaultSettingsPreset()));
}

// Any preset comes back from the panels as it went in, field by field as
// the preferences file tells them apart.
TEST(PanelPreset, RoundTripThroughThePanels) {
  std::vector<settingsPreset> presets;
  // Preset `a` covers manual PNG with palette reduction, blending onto a colour, file-handling
  // choices, resize and a ratio crop in portrait, with auto-preview off.
  settingsPreset a = defaultSettingsPreset();
  a.Settings.Format = "png";
  a.Settings.Mode = pipeline::Mode::Manual;
  a.Settings.PNG.Compressor = 0;
  a.Settings.PNG.Filter = 4;
  a.Settings.PNG.Effort = 5;
  a.Settings.Quantization.Enabled = true;
  a.Settings.Quantization.Colors = 64;
  a.Settings.Quantization.Dither = true;
  a.QuantShown = true;
  a.Settings.Transparency.Mode = imaging::TransparencyMode::Blend;
  a.Settings.Transparency.Background = imaging::RGB{10, 20, 30};
  a.Settings.FileHandling.IfExists = pipeline::ExistsPolicy::Replace;
  a.Settings.FileHandling.BackupOriginals = true;
  a.Settings.FileHandling.ReplaceOtherFormat = true;
  a.Settings.FileHandling.OutputSuffix = "-small";
  a.Resize = a.ResizeShown = true;
  a.ResizeWidth = 1200;
  a.ResizeFilter = imaging::ResamplingFilter::Mitchell;
  a.Crop = a.CropShown = true;
  a.CropRatio = "16:9";
  a.CropOrientation = pipeline::CropOrientation::Portrait;
  a.AutoPreview = false;
  presets.push_back(a);

  // Preset `b` covers an automatic WebP mode, rotate and flip, and a crop panel that is open but
  // switched off while still holding area values, which must survive the trip unchanged.
  settingsPreset b = defaultSettingsPreset();
  b.Settings.Format = "webp";
  b.Settings.Mode = pipeline::Mode::AutoEco1;
  b.Settings.Strategy = imaging::QualityStrategy::Basic;
  b.Settings.AutoEffort = imaging::CompressionEffort::High;
  b.Settings.WebP.NearLossless = true;
  b.Settings.Animation.Mode = imaging::AnimationMode::Remove;
  b.Settings.Metadata.RemoveICC = false;
  b.Settings.FileHandling.IfExists = pipeline::ExistsPolicy::Skip;
  b.RotateFlip = b.RotateFlipShown = true;
  b.Rotate = 270;
  b.FlipVertical = true;
  b.CropShown = true;  // open, switched off
  b.CropMode = CropMode::Area;
  b.CropLeft = 5, b.CropWidth = 100;
  presets.push_back(b);

  for (const settingsPreset& p : presets) {
    const settingsPreset back = presetFromPanelState(panelStateFromPreset(p), shownOf(p), p.AutoPreview);
    // On failure both INI renderings are printed, one above the other, so the field that differs
    // can be spotted.
    EXPECT_TRUE(settingsPresetsEqual(back, p)) << settingsPresetINILines(back) << "\n---\n"
                                               << settingsPresetINILines(p);
  }
}

}  // namespace
}  // namespace vesk::guiutil
