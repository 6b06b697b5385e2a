#pragma once
// Which settings controls show and which are enabled, from the panels'
// combo values: the rules the window applies whenever the format, mode or a
// switch changes. Pure functions; any thread.
#include <string>
#include <string_view>

namespace vesk::guiutil {

// Palette reduction applies: mode "manual" with format png, webp or gif.
bool quantizationFormatOK(std::string_view mode, std::string_view format);

// The mode combo for a format: whether its Lossless and Manual entries are
// enabled, and the value to select given the current one. JPEG and GIF have
// no lossless preset, "auto" and "original" no manual settings; a disabled
// entry, "auto" or any text that is no mode gives "auto_normal".
struct ModeChoice {
  bool losslessEnabled = true;
  bool manualEnabled = true;
  std::string value;
  bool operator==(const ModeChoice&) const = default;
};
ModeChoice modeChoiceFor(std::string_view format, std::string_view currentMode);

// The format whose panel shows: in manual mode the selected format;
// otherwise, while the automatic-format display is active and the compare
// pane is open, the format it shows (autoFormatShown); otherwise "".
std::string visibleFormatPanel(std::string_view mode, std::string_view format, bool autoFormatActive,
                               bool compareOpen, std::string_view autoFormatShown);

struct PanelVisibility {
  bool autoPanel, jpeg, webp, avif, png, gif;
  bool operator==(const PanelVisibility&) const = default;
};
// The automatic panel unless the mode is manual or the format gif; the one
// format panel named by visibleFormat.
PanelVisibility panelVisibility(std::string_view mode, std::string_view format,
                                std::string_view visibleFormat);

struct EnablingInputs {
  std::string mode, format, webpMode, pngCompressor;
  bool avifLossless = false;
  bool held = false;  // a batch or preview holds the settings: nothing is enabled
  bool formatComboEnabled = true;
  bool quantizationOn = false;
};
struct Enabling {
  bool strategy, autoEffort, webpQuality, avifQuality, pngFilter, pngEffort, quantControls;
  bool operator==(const Enabling&) const = default;
};
// The strategy combo serves the automatic presets of formats with a quality
// search (in lossless mode only JPEG's and the source format's); automatic
// effort, formats other than JPEG and GIF; both need the format combo
// enabled. Quality sliders are off for lossless WebP and AVIF, the PNG
// filter is for the standard compressor only.
Enabling enablingFor(const EnablingInputs& in);

}  // namespace vesk::guiutil
