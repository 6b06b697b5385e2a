// The main window's texts: the built-in English equals the English catalog,
// and a catalog reaches every text a user reads or a screen reader announces.
#include "gui/mainwindow/window_texts.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <memory>
#include <set>
#include <vector>

#include "base/version.h"
#include "gui/mainwindow/main_window_ui.h"
#include "i18n/catalog.h"
#include "i18n/i18n.h"

namespace vesk::gui {
namespace {

struct Recorded {
  std::string id;
  std::string english;
  i18n::Data data;
};

// Every text the window asks for, in order.
std::vector<Recorded> recordTexts(MainWindowUi& ui) {
  std::vector<Recorded> out;
  setWindowTexts(ui, [&](const WindowText& t, const i18n::Data& data) {
    out.push_back({std::string(t.id), std::string(t.english), data});
    return QString::fromUtf8(t.english.data(), qsizetype(t.english.size()));
  });
  return out;
}

const QString kMark = QStringLiteral("⟦");

// A text a user reads: one with a letter in it (glyphs such as "?" and ":"
// are the same in every language).
bool isWords(const QString& s) {
  for (QChar c : s)
    if (c.isLetter()) return true;
  return false;
}

// The texts of one object that must come from the catalog.
QStringList shownTexts(QObject* o) {
  QStringList out;
  if (auto* a = qobject_cast<QAction*>(o)) {
    out << a->text() << a->toolTip();
    return out;
  }
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return out;
  out << w->toolTip() << w->accessibleName() << w->accessibleDescription();
  if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
  return out;
}

}  // namespace

class WindowTextsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    window = std::make_unique<QMainWindow>();
    ui = NewMainWindowUi(window.get());
  }
  void cleanup() {
    window.reset();
    i18n::resetForTesting();
  }

  // The built-in texts are the English catalog's, entry for entry, so the
  // window reads the same before and after the catalog is applied.
  void builtInTextsAreTheEnglishCatalogs() {
    QVERIFY(i18n::Init());
    QVERIFY(i18n::SetLanguage("en"));
    const auto texts = recordTexts(ui);
    QVERIFY(texts.size() > 100);
    for (const Recorded& r : texts) {
      auto english = i18n::fillTemplate(r.english, r.data);
      QVERIFY2(english, r.id.c_str());
      const std::string shipped = i18n::localize(r.id, r.data);
      QVERIFY2(shipped == *english, (r.id + ": the catalog has \"" + shipped + "\"").c_str());
    }
    ui.Retranslate();

    const QString before = ui.jpegQualityLabel->text() + ui.strategyInfoBtn->toolTip() + ui.presetBtn->text();
    applyTranslations(ui);
    QCOMPARE(ui.jpegQualityLabel->text() + ui.strategyInfoBtn->toolTip() + ui.presetBtn->text(), before);
    QCOMPARE(ui.presetBtn->text(), QStringLiteral("Preset: Default Settings"));
  }

  // A catalog whose every text is marked: after applyTranslations no text,
  // tool tip, placeholder or accessible name in the window is left unmarked,
  // so none is set outside the catalog and none keeps an old language.
  void catalogReachesEveryText() {
    std::set<std::string> ids;
    for (const Recorded& r : recordTexts(ui)) ids.insert(r.id);
    std::string toml;
    for (const std::string& id : ids) toml += "\"" + id + "\" = \"" + kMark.toStdString() + id + "\"\n";
    const Status loaded = i18n::InitFromFiles({{"active.en.toml", toml}});
    QVERIFY2(loaded, loaded ? "" : loaded.error().text.c_str());
    // Panels hidden at start and Qt's own tool bar buttons are walked too.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    applyTranslations(ui);

    QStringList unmarked;
    int checked = 0;
    for (QObject* o : window->findChildren<QObject*>()) {
      for (const QString& s : shownTexts(o)) {
        if (!isWords(s)) continue;
        ++checked;
        if (!s.startsWith(kMark)) unmarked << o->objectName() + QLatin1String(": ") + s;
      }
    }
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QLatin1String("\n"))));
    QVERIFY2(checked > 150, qPrintable(QString::number(checked)));
    // A spin box beside a slider is announced by its row's label.
    QCOMPARE(ui.webpEffortSpin->accessibleName(), kMark + QStringLiteral("Settings.Encode.WebP.Effort"));
    QCOMPARE(window->windowTitle(), QString::fromUtf8(kProductName));
  }

 private:
  MainWindowUi ui;
  std::unique_ptr<QMainWindow> window;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::WindowTextsTest)
#include "window_texts_test.moc"
