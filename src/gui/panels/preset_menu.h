#pragma once
// The preset button and its two entries, Default Settings and Last Used:
// applying either to the panels, following every change of the panels into
// the Last Used snapshot of the preferences, and restoring the selected
// preset at start. GUI thread only.
#include <QColor>
#include <QObject>
#include <QPalette>

#include "gui/mainwindow/main_window_ui.h"
#include "guiutil/prefs_format.h"
#include "guiutil/settings_preset.h"

class QMenu;

namespace vesk::gui {

class PanelControls;

// The preset button's colours from the palette: the window colour a step
// darker (light palettes) or lighter (dark ones), the window text, a border
// of the fill's colour. Without a palette, fixed greys.
struct PresetButtonColors {
  QColor fill, text, border;
};
PresetButtonColors presetButtonColors(const QPalette* palette);
// A colour moved away from its own lightness: darker by `factor` percent
// when light (lightness 128 or more), lighter when dark; 100 keeps it.
QColor contrastShift(const QColor& c, int factor);

class PresetMenu : public QObject {
  Q_OBJECT
 public:
  // Sets up the button and its menu and restores the selected preset.
  PresetMenu(MainWindowUi& ui, PanelControls* panels);

  void applyDefaultPreset();
  void applyLastUsedPreset();
  // Stores the panels as Last Used when they differ from the stored
  // snapshot (or Last Used is not the active and selected preset).
  void persistLastUsed();
  guiutil::presetID active() const { return active_; }
  // The button's and the menu's texts in the current language.
  void retranslate();
  QMenu* menu() const { return menu_; }
  // The button's look from the palette; again after a theme change.
  void applyPresetButtonChrome();

 private:
  void restoreSelectedPreset();
  void setActivePreset(guiutil::presetID id);
  void updatePresetButton();
  void applySettingsPreset(const guiutil::settingsPreset& p);
  guiutil::settingsPreset collectSettingsPreset() const;

  MainWindowUi& ui_;
  PanelControls* panels_;
  QMenu* menu_ = nullptr;
  QAction* defaultAct_ = nullptr;
  QAction* lastUsedAct_ = nullptr;
  guiutil::presetID active_ = guiutil::presetID::Unset;
  // Set while a preset fills the panels: their changes are not the user's.
  bool suppressSave_ = false;
};

}  // namespace vesk::gui
