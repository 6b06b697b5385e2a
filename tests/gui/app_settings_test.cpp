// The theme service and the application settings dialog against a real
// preferences file: palettes, following the desktop, and choices that take
// effect and are stored at once (and nothing written when nothing changed).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QProxyStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/mainwindow/app_window.h"
#include "gui/prefs/prefs_file.h"
#include "gui/services/app_settings_dialog.h"
#include "gui/services/theme.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// The active Window colour is the value each theme check reads.
QColor windowColour() { return QApplication::palette().color(QPalette::Active, QPalette::Window); }

// Returns -1 when no item carries `value`. setCurrentIndex(-1) would clear the box instead of
// choosing a theme.
int indexOfData(QComboBox* box, const QString& value) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i).toString() == value) return i;
  return -1;
}

}  // namespace

class AppSettingsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The theme guard is installed once for the whole run, on the application that QTEST_MAIN
  // created.
  void initTestCase() { installThemeGuard(qobject_cast<QApplication*>(QCoreApplication::instance())); }
  // Each test gets a new config folder, so the preferences file starts out absent. It also gets
  // the same two languages, with English active, and the system theme over a light desktop. In
  // these tests, desktop scheme 0 means no portal answer, 1 dark and 2 light.
  void init() {
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
    QVERIFY(i18n::InitFromFiles({{"active.en.toml",
                                  "\"AppSettings.Title\" = \"Settings\"\n"
                                  "\"AppSettings.Theme.Dark\" = \"Dark\"\n"},
                                 {"active.de.toml",
                                  "\"AppSettings.Title\" = \"Einstellungen\"\n"
                                  "\"AppSettings.Theme.Dark\" = \"Dunkel\"\n"}}));
    QVERIFY(i18n::SetLanguage("en"));
    setDesktopColorScheme(0);
    rememberOSAppearance(lightPalette());
    applyTheme("system");
  }
  // Deleting the temporary folder removes the preferences file this test wrote.
  void cleanup() { config.reset(); }

  void palettesAndTheDesktopSwitch() {
    applyTheme("fusion-dark");
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(style);
    // The application style is a proxy whose base style is Fusion.
    QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    QCOMPARE(windowColour(), QColor(53, 53, 53));
    // The dark palette also sets disabled colours, here for Highlight.
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Highlight), QColor(80, 80, 80));
    QVERIFY(uiLooksDark());
    // The desktop turning light does not touch a chosen dark theme.
    setDesktopColorScheme(2);
    // The chosen dark theme keeps its colour after the desktop switches to light.
    QCOMPARE(windowColour(), QColor(53, 53, 53));

    applyTheme("system");
    QCOMPARE(windowColour(), QColor(239, 239, 239));
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Text), QColor(120, 120, 120));
    setDesktopColorScheme(1);
    // The system theme follows each desktop switch, yet currentTheme() still reports "system".
    QCOMPARE(windowColour(), QColor(53, 53, 53));
    QCOMPARE(currentTheme(), std::string("system"));
    setDesktopColorScheme(2);
    QCOMPARE(windowColour(), QColor(239, 239, 239));
    QVERIFY(!uiLooksDark());

    // Without a portal's answer, a dark palette set by the system is
    // followed with our own dark palette.
    setDesktopColorScheme(0);
    QPalette systemDark;
    systemDark.setColor(QPalette::Window, QColor(20, 20, 30));
    QApplication::setPalette(systemDark);
    // A dark Window colour set on the application is answered with the dark palette, (53, 53, 53),
    // not with the colour that was set.
    QCOMPARE(windowColour(), QColor(53, 53, 53));
    // Theme names are compared after lower-casing and trimming, so "FUSION-light " becomes
    // "fusion-light".
    applyTheme("FUSION-light ");
    QCOMPARE(currentTheme(), std::string("fusion-light"));
    QCOMPARE(windowColour(), QColor(239, 239, 239));
  }

  void themeChoiceAppliesAndStoresOnce() {
    std::vector<guiutil::Theme> applied;
    // The third argument is called with each theme the user picks. Here it records the theme and
    // applies it.
    AppSettingsDialog d(nullptr, {}, [&](const guiutil::Theme& t) {
      applied.push_back(t);
      applyTheme(t);
    });
    QCOMPARE(d.themeBox()->count(), 3);
    QCOMPARE(d.themeBox()->currentData().toString(), QStringLiteral("system"));
    QCOMPARE(d.themeBox()->itemText(2), QStringLiteral("Fusion Dark"));

    // prefsWriteCount counts writes to the preferences file, so the checks below can tell one
    // write from none.
    const int before = prefsWriteCount();
    d.themeBox()->setCurrentIndex(indexOfData(d.themeBox(), QStringLiteral("fusion-dark")));
    QCOMPARE(applied, std::vector<guiutil::Theme>{"fusion-dark"});
    QCOMPARE(loadPrefs().Theme, std::string("fusion-dark"));
    // Exactly one write for one choice.
    QCOMPARE(prefsWriteCount(), before + 1);
    QVERIFY(uiLooksDark());

    // Refilling shows the stored choice and runs nothing.
    d.themeBox()->setCurrentIndex(0);
    // Choosing "system" again is a user change, so the callback runs a second time.
    QCOMPARE(applied.size(), size_t(2));
    saveTheme("fusion-light");
    const int afterSave = prefsWriteCount();
    // accept is queued to run as soon as exec's loop starts, so exec opens the dialog, refills it
    // from the file and returns.
    QTimer::singleShot(0, d.dialog(), &QDialog::accept);
    d.exec();
    QCOMPARE(d.themeBox()->currentData().toString(), QStringLiteral("fusion-light"));
    // Refilling does not write, even though the box's index changes.
    QCOMPARE(prefsWriteCount(), afterSave);
    QCOMPARE(applied.size(), size_t(2));
  }

  void languageChoiceRetranslatesAndStores() {
    std::vector<std::string> changes;
    // The second argument is called with each language tag the user picks.
    AppSettingsDialog d(nullptr, [&](const std::string& tag) { changes.push_back(tag); }, {});
    QCOMPARE(d.languageBox()->count(), 2);
    QCOMPARE(d.languageBox()->itemText(1), QStringLiteral("Deutsch"));
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Settings"));

    // The language already current: nothing re-translated, nothing written.
    const int before = prefsWriteCount();
    d.languageBox()->setCurrentIndex(1);
    d.languageBox()->setCurrentIndex(0);
    // Each switch, from en to de and back to en, calls the callback once and writes once.
    QCOMPARE(changes, (std::vector<std::string>{"de", "en"}));
    QCOMPARE(prefsWriteCount(), before + 2);
    changes.clear();
    QTimer::singleShot(0, d.dialog(), &QDialog::accept);
    d.exec();
    QVERIFY(changes.empty());
    QCOMPARE(prefsWriteCount(), before + 2);

    d.languageBox()->setCurrentIndex(1);
    QCOMPARE(changes, std::vector<std::string>{"de"});
    // The switch also changes the active i18n language, not only the stored one.
    QCOMPARE(i18n::Tag(), std::string("de"));
    QCOMPARE(loadPrefs().Locale, std::string("de"));
    QCOMPARE(d.dialog()->windowTitle(), QStringLiteral("Einstellungen"));
    // The theme list's labels follow the language, the choice kept.
    QCOMPARE(d.themeBox()->itemText(2), QStringLiteral("Fusion Dunkel"));
    QCOMPARE(d.themeBox()->currentData().toString(), QStringLiteral("system"));
  }

  // The window re-translates inside the dialog's loop: its panels are
  // refilled without counting as the user's changes (no Last Used write).
  void languageSwitchInTheWindowWritesOnlyTheLocale() {
    // The window owns its settings dialog, reached through appSettings().
    AppWindow w;
    const int before = prefsWriteCount();
    w.appSettings()->languageBox()->setCurrentIndex(1);
    QCOMPARE(i18n::Tag(), std::string("de"));
    QCOMPARE(prefsWriteCount(), before + 1);
    QCOMPARE(loadPrefs().Locale, std::string("de"));
    // The refill caused by re-translation does not save a Last Used entry.
    QVERIFY(!loadPrefs().LastUsed.has_value());
  }

  void updateCheckShowsTheFileAndStores() {
    AppSettingsDialog d(nullptr, {}, {});
    // With no preferences file, update checks default to on.
    QVERIFY(d.checkUpdatesBox()->isChecked());
    d.checkUpdatesBox()->setChecked(false);
    // Unticking the box stores false at once.
    QCOMPARE(loadPrefs().CheckUpdates, false);
    // Changed elsewhere: the next opening shows the file's state.
    saveCheckUpdates(true);
    QTimer::singleShot(0, d.dialog(), &QDialog::accept);
    d.exec();
    // Reopening the dialog reads the box's state from the file.
    QVERIFY(d.checkUpdatesBox()->isChecked());
  }

 private:
  // Recreated in each init and dropped in each cleanup, so the XDG_CONFIG_HOME folder changes for
  // every test.
  std::unique_ptr<QTemporaryDir> config;
};

}  // namespace vesk::gui

// QTEST_MAIN creates the QApplication the theme functions act on. The .moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(vesk::gui::AppSettingsTest)
#include "app_settings_test.moc"
