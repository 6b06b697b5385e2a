// The preset button against a real preferences file: following changes into
// Last Used (one write per change), restoring at start, choosing Default.
#include "gui/panels/preset_menu.h"

#include <QTemporaryDir>
#include <QTest>

#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/panel_controls.h"
#include "gui/prefs/prefs_file.h"
#include "i18n/i18n.h"

namespace vesk::gui {

class PresetMenuTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
  }
  void cleanup() { config.reset(); }

  void changesBecomeLastUsedAndComeBack() {
    {
      AppWindow w;
      MainWindowUi& ui = w.ui();
      QCOMPARE(w.presets()->active(), guiutil::presetID::Default);
      QCOMPARE(ui.presetBtn->text(), QStringLiteral("Preset: Default Settings  ▾"));

      int before = prefsWriteCount();
      selectComboValue(ui.formatBox, "webp");
      QCOMPARE(w.presets()->active(), guiutil::presetID::LastUsed);
      QCOMPARE(ui.presetBtn->text(), QStringLiteral("Preset: Last Used  ▾"));
      QCOMPARE(prefsWriteCount(), before + 1);

      before = prefsWriteCount();
      selectComboValue(ui.modeBox, "auto_eco1");
      QCOMPARE(prefsWriteCount(), before + 1);
      before = prefsWriteCount();
      ui.webpQualitySpin->setValue(61);
      ui.metaRemoveICCCheck->setChecked(false);
      w.panels()->showExtraOp(PanelControls::OpResize);
      ui.resizeWidthSpin->setValue(800);
      // Each committed change once: quality, the check box, the opened
      // panel, the width.
      QCOMPARE(prefsWriteCount(), before + 4);
      // Nothing new to store: no write.
      w.presets()->persistLastUsed();
      QCOMPARE(prefsWriteCount(), before + 4);
    }
    {
      // A new window (as after a restart) shows Last Used as it was left.
      AppWindow w;
      MainWindowUi& ui = w.ui();
      QCOMPARE(w.presets()->active(), guiutil::presetID::LastUsed);
      QCOMPARE(comboValue(ui.formatBox), std::string("webp"));
      QCOMPARE(comboValue(ui.modeBox), std::string("auto_eco1"));
      QCOMPARE(ui.webpQualitySpin->value(), 61);
      QVERIFY(!ui.metaRemoveICCCheck->isChecked());
      QVERIFY(!ui.resizePanel->isHidden());
      QCOMPARE(ui.resizeWidthSpin->value(), 800);
      QCOMPARE(w.panels()->currentOperations().size(), size_t(1));

      // Default puts every control back and is remembered as the choice.
      w.presets()->applyDefaultPreset();
      QCOMPARE(w.presets()->active(), guiutil::presetID::Default);
      QCOMPARE(comboValue(ui.formatBox), std::string("auto"));
      QVERIFY(ui.resizePanel->isHidden());
      QVERIFY(ui.metaRemoveICCCheck->isChecked());
    }
    {
      // Default selected: the panels stay at their start, the snapshot kept.
      AppWindow w;
      QCOMPARE(w.presets()->active(), guiutil::presetID::Default);
      QCOMPARE(comboValue(w.ui().formatBox), std::string("auto"));
      QVERIFY(loadPrefs().LastUsed.has_value());
      w.presets()->applyLastUsedPreset();
      QCOMPARE(comboValue(w.ui().formatBox), std::string("webp"));
    }
  }

  // Last Used without a snapshot stores the panels as they are.
  void lastUsedWithoutSnapshotStoresThePanels() {
    AppWindow w;
    QVERIFY(!loadPrefs().LastUsed);
    const auto before = w.panels()->panelState();
    w.presets()->applyLastUsedPreset();
    QCOMPARE(w.presets()->active(), guiutil::presetID::LastUsed);
    QCOMPARE(w.panels()->panelState(), before);
    QVERIFY(loadPrefs().LastUsed.has_value());
    QCOMPARE(loadPrefs().SelectedPreset, guiutil::presetID::LastUsed);
  }

  void buttonColours() {
    QCOMPARE(contrastShift(QColor(200, 200, 200), 100), QColor(200, 200, 200));
    QVERIFY(contrastShift(QColor(200, 200, 200), 125).lightness() < 200);  // light: darker
    QVERIFY(contrastShift(QColor(40, 40, 40), 125).lightness() > 40);      // dark: lighter
    const PresetButtonColors none = presetButtonColors(nullptr);
    QCOMPARE(none.fill, QColor(220, 220, 220));
    QCOMPARE(none.text, QColor(32, 32, 32));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    const PresetButtonColors d = presetButtonColors(&dark);
    QVERIFY(d.fill.lightness() > 30);
    QCOMPARE(d.border, d.fill);
    QCOMPARE(d.text, QColor(240, 240, 240));
  }

 private:
  std::unique_ptr<QTemporaryDir> config;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::PresetMenuTest)
#include "preset_menu_test.moc"
