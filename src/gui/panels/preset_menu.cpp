/*
 * Ties the preset button's two-entry menu to the panels and to the preferences file. Choosing an
 * entry fills the panels through applySettingsPreset, marks that entry active and stores the
 * selection. Later changes to the panels, or to the auto-preview toggle, reach persistLastUsed,
 * which writes the current state as the Last Used snapshot and makes Last Used the active entry.
 * suppressSave_ is shared by these paths so that the signals raised synchronously while a preset
 * is being applied are not stored as user edits.
 */
#include "gui/panels/preset_menu.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>

#include "gui/chrome/icons.h"
#include "gui/panels/panel_controls.h"
#include "gui/prefs/prefs_file.h"
#include "guiutil/panel_preset.h"
#include "i18n/i18n.h"

namespace vesk::gui {

using guiutil::presetID;

PresetMenu::PresetMenu(MainWindowUi& ui, PanelControls* panels)
    : QObject(ui.MainWindow), ui_(ui), panels_(panels) {
  // The menu is a child of the button, so Qt deletes it with the button.
  menu_ = new QMenu(ui_.presetBtn);
  // Both texts stay empty until retranslate, the last step of the constructor, fills them.
  defaultAct_ = menu_->addAction(QString());
  lastUsedAct_ = menu_->addAction(QString());
  connect(defaultAct_, &QAction::triggered, this, &PresetMenu::applyDefaultPreset);
  connect(lastUsedAct_, &QAction::triggered, this, &PresetMenu::applyLastUsedPreset);
  ui_.presetBtn->setCursor(Qt::PointingHandCursor);
  // The button never becomes a default button, so pressing Return does not trigger it.
  ui_.presetBtn->setAutoDefault(false);
  ui_.presetBtn->setDefault(false);
  connect(ui_.presetBtn, &QPushButton::clicked, this,
          [this] { menu_->exec(ui_.presetBtn->mapToGlobal(QPoint(ui_.presetBtn->width(), 0))); });
  // Both sources are watched because collectSettingsPreset reads the panels and the preview
  // toggle.
  connect(panels_, &PanelControls::settingsChanged, this, &PresetMenu::persistLastUsed);
  connect(ui_.previewMenuBtn, &QToolButton::toggled, this, &PresetMenu::persistLastUsed);
  applyPresetButtonChrome();
  // setActivePreset here already labels the button, but with empty action texts; retranslate below
  // relabels it.
  restoreSelectedPreset();
  retranslate();
}

// An invalid colour passes through unchanged, and the stylesheet's hex helper then writes it as
// black.
QColor contrastShift(const QColor& c, int factor) {
  if (!c.isValid()) return c;
  return c.lightness() >= 128 ? c.darker(factor) : c.lighter(factor);
}

PresetButtonColors presetButtonColors(const QPalette* palette) {
  PresetButtonColors c;
  if (!palette) {
    c.fill = QColor(220, 220, 220);
    c.text = QColor(32, 32, 32);
  } else {
    const QColor window = palette->color(QPalette::Window);
    // Light windows move toward dark and dark windows toward light, so the fill always stands
    // apart from the window.
    c.fill = window.lightness() >= 128 ? window.darker(110) : window.lighter(140);
    c.text = palette->color(QPalette::WindowText);
  }
  c.border = c.fill;
  return c;
}

void PresetMenu::applyPresetButtonChrome() {
  const QPalette palette = QApplication::palette();
  const PresetButtonColors c = presetButtonColors(&palette);
  const auto hex = [](const QColor& col) {
    return col.isValid() ? QString::asprintf("#%02x%02x%02x", col.red(), col.green(), col.blue())
                         : QStringLiteral("#000000");
  };
  ui_.presetBtn->setFlat(false);
  ui_.presetBtn->setIcon(themedIcon(QStringLiteral("basket-heart"), QPalette::WindowText));
  ui_.presetBtn->setIconSize(QSize(20, 20));
  // The hover, pressed and disabled fills shift away from the base fill by 112, 125 and 108, so
  // pressed differs most; the disabled text shifts by 140.
  ui_.presetBtn->setStyleSheet(
      QStringLiteral(
          "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
          " padding: 5px 24px 5px 12px; text-align: left; outline: none; }"
          " QPushButton:hover { background-color: %4; border-color: %4; }"
          " QPushButton:pressed { background-color: %5; border-color: %5; }"
          " QPushButton:disabled { background-color: %6; border-color: %6; color: %7; }")
          .arg(hex(c.fill), hex(c.text), hex(c.border), hex(contrastShift(c.fill, 112)),
               hex(contrastShift(c.fill, 125)), hex(contrastShift(c.fill, 108)),
               hex(contrastShift(c.text, 140))));
}

void PresetMenu::retranslate() {
  defaultAct_->setText(i18n::qlocalize("Settings.Preset.Default"));
  lastUsedAct_->setText(i18n::qlocalize("Settings.Preset.LastUsed"));
  updatePresetButton();
}

void PresetMenu::updatePresetButton() {
  const QAction* entry = active_ == presetID::LastUsed ? lastUsedAct_ : defaultAct_;
  // With Unset the name is empty rather than the Default entry's text, even though entry falls
  // back to defaultAct_.
  const QString name = active_ == presetID::Unset ? QString() : entry->text();
  ui_.presetBtn->setText(i18n::qlocalize("Settings.Preset.Button", {{"Name", name}}) + QStringLiteral("  ▾"));
  // Holds the same text without the arrow glyph.
  ui_.presetBtn->setAccessibleName(i18n::qlocalize("Settings.Preset.Button", {{"Name", name}}));
}

void PresetMenu::setActivePreset(presetID id) {
  active_ = id;
  updatePresetButton();
  // updatePrefs writes only when the stored selection differs, so re-selecting the same preset
  // costs a read but no write.
  saveSelectedPreset(id);
}

void PresetMenu::restoreSelectedPreset() {
  const guiutil::prefs p = loadPrefs();
  // An Unset or Last Used selection with a stored snapshot restores Last Used. Only an explicit
  // Default selection, or no snapshot at all, gives Default.
  if (p.LastUsed && p.SelectedPreset != presetID::Default) {
    applySettingsPreset(*p.LastUsed);
    setActivePreset(presetID::LastUsed);
  } else {
    setActivePreset(presetID::Default);
  }
}

void PresetMenu::applyDefaultPreset() {
  guiutil::settingsPreset p = guiutil::defaultSettingsPreset();
  // The default preset is applied with its strategy forced to Enhanced.
  p.Settings.Strategy = imaging::QualityStrategy::Enhanced;
  applySettingsPreset(p);
  setActivePreset(presetID::Default);
}

void PresetMenu::applyLastUsedPreset() {
  if (const auto stored = loadPrefs().LastUsed) {
    applySettingsPreset(*stored);
  } else {
    // With no snapshot stored, the panels stay as they are and their current state becomes the
    // snapshot; saveLastUsed also stores the selection.
    saveLastUsed(collectSettingsPreset());
  }
  setActivePreset(presetID::LastUsed);
}

void PresetMenu::persistLastUsed() {
  // Set by applySettingsPreset, so changes made by a preset are not stored.
  if (suppressSave_) return;
  const guiutil::settingsPreset snapshot = collectSettingsPreset();
  const guiutil::prefs p = loadPrefs();
  const bool same = p.LastUsed && guiutil::settingsPresetsEqual(*p.LastUsed, snapshot);
  // Skipped only when the snapshot, the active entry and the stored selection all already agree;
  // any mismatch causes a rewrite.
  if (same && active_ == presetID::LastUsed && p.SelectedPreset == presetID::LastUsed) return;
  // Stores the snapshot and selects Last Used, in one write.
  saveLastUsed(snapshot);
  // setActivePreset is not used here because saveLastUsed has already stored the selection.
  if (active_ != presetID::LastUsed) {
    active_ = presetID::LastUsed;
    updatePresetButton();
  }
}

guiutil::settingsPreset PresetMenu::collectSettingsPreset() const {
  return guiutil::presetFromPanelState(panels_->panelState(), panels_->panelsShown(),
                                       ui_.previewMenuBtn->isChecked());
}

void PresetMenu::applySettingsPreset(const guiutil::settingsPreset& p) {
  suppressSave_ = true;
  // Several setters run under the flag because any of them may emit a signal connected to
  // persistLastUsed.
  panels_->applyPanelState(guiutil::panelStateFromPreset(p),
                           {p.ResizeShown, p.RotateFlipShown, p.CropShown, p.QuantShown});
  ui_.previewMenuBtn->setChecked(p.AutoPreview);
  // SEAM(compare pane): the settings changed.
  suppressSave_ = false;
}

}  // namespace vesk::gui
