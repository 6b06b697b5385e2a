#pragma once
// A preset and the panels' state, each way: what applying the Last Used or
// Default preset writes into the panels, and what the panels store as Last
// Used. Pure functions; any thread.
#include "guiutil/panel_values.h"
#include "guiutil/settings_preset.h"

namespace vesk::guiutil {

// Which operation panels are open; a preset keeps them beside the switches.
struct PanelsShown {
  bool Resize = false, RotateFlip = false, Crop = false, Quantization = false;
  bool operator==(const PanelsShown&) const = default;
};

// The widget values a preset describes (Destination is not part of one).
PanelState panelStateFromPreset(const settingsPreset& p);
// The panels as a preset: their Settings (no destination, quantisation
// quality 100), the operations with their switches and open panels, and the
// auto-preview switch.
settingsPreset presetFromPanelState(const PanelState& s, const PanelsShown& shown, bool autoPreview);

}  // namespace vesk::guiutil
