/*
 * Decides which settings controls show and which are enabled, purely from combo strings compared
 * exactly and case-sensitively. visibleFormatPanel's result is meant as panelVisibility's
 * visibleFormat argument. enablingFor reuses quantizationFormatOK for the palette controls, the
 * same test settingsFromPanels applies to the job.
 */
#include "guiutil/panel_rules.h"

#include <algorithm>
#include <initializer_list>

namespace vesk::guiutil {
namespace {

// A linear search over a short literal list.
bool oneOf(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

bool quantizationFormatOK(std::string_view mode, std::string_view format) {
  return mode == "manual" && oneOf(format, {"png", "webp", "gif"});
}

ModeChoice modeChoiceFor(std::string_view format, std::string_view currentMode) {
  ModeChoice c{.losslessEnabled = !oneOf(format, {"jpeg", "gif"}),
               .manualEnabled = !oneOf(format, {"auto", "original"}),
               .value = std::string(currentMode)};
  const bool known =
      oneOf(currentMode, {"auto_lossless", "auto_hq", "auto_normal", "auto_eco1", "auto_eco2", "manual"});
  // Examples: format "jpeg" with mode "auto_lossless" gives "auto_normal" because lossless is
  // disabled; "png" with "manual" keeps "manual"; mode "auto" is not in the known list and gives
  // "auto_normal".
  if (!known || (currentMode == "auto_lossless" && !c.losslessEnabled) ||
      (currentMode == "manual" && !c.manualEnabled))
    c.value = "auto_normal";
  return c;
}

std::string visibleFormatPanel(std::string_view mode, std::string_view format, bool autoFormatActive,
                               bool compareOpen, std::string_view autoFormatShown) {
  if (mode == "manual") return std::string(format);
  // In the automatic modes a format panel shows only while both conditions hold.
  if (autoFormatActive && compareOpen) return std::string(autoFormatShown);
  return {};
}

PanelVisibility panelVisibility(std::string_view mode, std::string_view format,
                                std::string_view visibleFormat) {
  // autoPanel follows the selected format, the others follow visibleFormat; an empty visibleFormat
  // hides every format panel.
  return {.autoPanel = mode != "manual" && format != "gif",
          .jpeg = visibleFormat == "jpeg",
          .webp = visibleFormat == "webp",
          .avif = visibleFormat == "avif",
          .png = visibleFormat == "png",
          .gif = visibleFormat == "gif"};
}

Enabling enablingFor(const EnablingInputs& in) {
  // While held, the value-initialised result has every flag false, pngEffort included.
  if (in.held) return {};
  const bool manual = in.mode == "manual";
  // Example: mode "auto_lossless" with format "webp" disables the strategy combo, with "jpeg" it
  // stays enabled.
  const bool strategy = !manual && !oneOf(in.format, {"gif", "png"}) &&
                        (in.mode != "auto_lossless" || oneOf(in.format, {"jpeg", "original"}));
  return {.strategy = strategy && in.formatComboEnabled,
          .autoEffort = !manual && !oneOf(in.format, {"jpeg", "gif"}) && in.formatComboEnabled,
          .webpQuality = in.webpMode != "lossless",
          .avifQuality = !in.avifLossless,
          .pngFilter = in.pngCompressor == "standard",
          .pngEffort = true,
          .quantControls = in.quantizationOn && quantizationFormatOK(in.mode, in.format)};
}

}  // namespace vesk::guiutil
