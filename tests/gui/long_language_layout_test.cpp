// The window and its dialogs in every language, German and Russian with the
// longest words among them: no label, check box or button is narrower than its
// text needs, in every settings panel.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "gui/batch/optimize_summary.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/panel_controls.h"
#include "gui/services/app_settings_dialog.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

bool shownOnScreen(const QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0; }

// How wide the widget shows: its own width, cut by every ancestor up to the
// window (a fixed-width column or a scroll area's viewport hides the rest;
// rows scrolled out of view vertically still count).
int visibleWidth(const QWidget* w) {
  const QWidget* top = w->window();
  int left = w->mapTo(top, QPoint(0, 0)).x();
  int right = left + w->width();
  for (const QWidget* a = w->parentWidget(); a && a != top; a = a->parentWidget()) {
    const int aLeft = a->mapTo(top, QPoint(0, 0)).x();
    left = std::max(left, aLeft);
    right = std::min(right, aLeft + a->width());
  }
  left = std::max(left, 0);
  right = std::min(right, top->width());
  return std::max(0, right - left);
}

// "objectName (class): text needs W x H, has w x h" for every visible text
// widget under root that its geometry cuts.
QStringList clippedTexts(QWidget* root) {
  QStringList out;
  const auto report = [&](QWidget* w, const QString& text, QSize need) {
    out << QStringLiteral("%1 (%2) %3: needs %4x%5, has %6x%7, %8 wide in view")
               .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), text)
               .arg(need.width())
               .arg(need.height())
               .arg(w->width())
               .arg(w->height())
               .arg(visibleWidth(w));
  };
  constexpr int kSlack = 1;
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!shownOnScreen(l) || l->text().isEmpty() || !l->pixmap().isNull()) continue;
    if (l->wordWrap()) {
      const int h = l->heightForWidth(l->width());
      if (h > l->height() + kSlack || l->width() > visibleWidth(l) + kSlack)
        report(l, l->text(), QSize(l->width(), h));
    } else if (l->sizeHint().width() > std::min(l->width(), visibleWidth(l)) + kSlack) {
      report(l, l->text(), l->sizeHint());
    }
  }
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    if (!shownOnScreen(b) || b->text().isEmpty()) continue;
    // An icon-only tool button shows no text to cut.
    if (auto* t = qobject_cast<QToolButton*>(b);
        t && t->toolButtonStyle() == Qt::ToolButtonIconOnly && !t->icon().isNull())
      continue;
    QSize need = b->sizeHint();
    if (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) {
      // Push buttons ask for a minimum width whatever their text; what
      // matters is the text with a little room on each side.
      QString text = b->text();
      text.replace(QLatin1String("&&"), QLatin1String("\x01"))
          .remove(QLatin1Char('&'))
          .replace(QLatin1String("\x01"), QLatin1String("&"));
      int w = b->fontMetrics().horizontalAdvance(text) + 8;
      if (!b->icon().isNull()) w += b->iconSize().width() + 4;
      need.setWidth(w);
    }
    if (need.width() > std::min(b->width(), visibleWidth(b)) + kSlack) report(b, b->text(), need);
  }
  return out;
}

}  // namespace

class LongLanguageLayoutTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
  }
  void cleanupTestCase() { QVERIFY(i18n::SetLanguage("en")); }

  void mainWindowAndPanels_data() {
    QTest::addColumn<QString>("tag");
    // German and Russian have the longest words; every other language too.
    QVERIFY(i18n::Init());
    for (const std::string& tag : i18n::Languages())
      QTest::newRow(tag.c_str()) << QString::fromStdString(tag);
  }
  void mainWindowAndPanels() {
    QFETCH(QString, tag);
    QVERIFY(i18n::SetLanguage(tag.toStdString()));
    AppWindow w;
    MainWindowUi& ui = w.ui();
    w.window()->resize(1160, 740);
    w.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window()));
    for (int op = 0; op < PanelControls::kExtraOps; ++op) w.panels()->showExtraOp(op);

    QStringList clipped;
    const auto check = [&](const QString& where) {
      QApplication::processEvents();
      for (const QString& c : clippedTexts(w.window())) clipped << where + QStringLiteral(": ") + c;
    };
    check(QStringLiteral("automatic"));
    selectComboValue(ui.modeBox, "manual");
    for (const char* format : {"jpeg", "png", "webp", "avif", "gif"}) {
      selectComboValue(ui.formatBox, format);
      check(QString::fromLatin1(format));
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
  }

  void dialogs_data() { mainWindowAndPanels_data(); }
  void dialogs() {
    QFETCH(QString, tag);
    QVERIFY(i18n::SetLanguage(tag.toStdString()));
    QStringList clipped;
    const auto check = [&](QDialog* d, const char* name) {
      d->show();
      QVERIFY(QTest::qWaitForWindowExposed(d));
      for (const QString& c : clippedTexts(d))
        clipped << QString::fromLatin1(name) + QStringLiteral(": ") + c;
      d->hide();
    };

    AppSettingsDialog settings(nullptr, {}, {});
    settings.retranslate();
    check(settings.dialog(), "settings");

    using namespace std::chrono;
    const optimizeSummary mixed{6, 1, 2, 3, 12, 2, 1, 0, 40'000'000, 31'000'000, seconds(3725)};
    std::unique_ptr<QDialog> summary(buildOptimizeSummary(nullptr, mixed));
    check(summary.get(), "summary");
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
  }

 private:
  std::unique_ptr<QTemporaryDir> config;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::LongLanguageLayoutTest)
#include "long_language_layout_test.moc"
