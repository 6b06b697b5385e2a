// The icon set: every drawing renders, icons are sharp at every pixel ratio,
// line icons take their colour from the palette of the moment, and no button
// of the main window is left blank.
#include "gui/chrome/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "i18n/i18n.h"

namespace vesk::gui {
namespace {

QPalette paletteWith(const QColor& window, const QColor& text) {
  QPalette p(window);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(role, text);
  return p;
}

// The colour of the most opaque pixel, and how many pixels are drawn at all.
struct Ink {
  QColor strongest;
  int covered = 0;
};
Ink inkOf(const QImage& image) {
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  Ink ink;
  int best = -1;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.alpha() > 0) ++ink.covered;
      if (c.alpha() > best) best = c.alpha(), ink.strongest = c;
    }
  }
  return ink;
}

}  // namespace

class IconsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { original = QApplication::palette(); }
  void cleanup() { QApplication::setPalette(original); }

  // A drawing the renderer cannot read, or draws nothing of, would leave a
  // blank button; every one in the set must show ink inside its box.
  void everyDrawingRenders() {
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    QVERIFY(files.size() > 30);
    for (const QString& file : files) {
      const QString name = file.chopped(4);
      QVERIFY2(hasIcon(name), qPrintable(name));
      const Ink ink = inkOf(renderIcon(name, QSize(24, 24)));
      // At least a few percent of the box: a thin mark, not a stray pixel.
      QVERIFY2(ink.covered > 24 * 24 / 30, qPrintable(name));
    }
    // The application icon, also as the bitmap start-up loads.
    const QPixmap app(QStringLiteral(":/icons/vesk-icon.png"));
    QCOMPARE(app.size(), QSize(256, 256));
  }

  void unknownNamesGiveNullIcons() {
    QVERIFY(!hasIcon(QStringLiteral("no-such-icon")));
    QVERIFY(themedIcon(QStringLiteral("no-such-icon")).isNull());
    QVERIFY(colourIcon(QString()).isNull());
    QVERIFY(renderIcon(QStringLiteral("no-such-icon"), QSize(16, 16)).isNull());
    QVERIFY(renderIcon(QStringLiteral("eye"), QSize()).isNull());
    QCOMPARE(themedIcon(QStringLiteral("eye")).name(), QStringLiteral("eye"));
  }

  // Rendered for the device's pixels, not scaled from a smaller bitmap: the
  // pixmap at ratio r is the drawing rendered at r times the size, both
  // through QIcon::pixmap and when painted.
  void sharpAtEveryPixelRatio_data() {
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.25") << 1.25;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
    QTest::newRow("3") << 3.0;
  }
  void sharpAtEveryPixelRatio() {
    QFETCH(qreal, dpr);
    const QIcon icon = themedIcon(QStringLiteral("settings"));
    const QSize device = (QSizeF(20, 20) * dpr).toSize();
    const QImage direct = icon.pixmap(device, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);

    const QPixmap pm = icon.pixmap(QSize(20, 20), dpr);
    QCOMPARE(pm.size(), device);
    QCOMPARE(pm.devicePixelRatio(), dpr);
    QImage got = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    got.setDevicePixelRatio(1);
    QCOMPARE(got, direct);

    QImage canvas(device, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    {
      QPainter p(&canvas);
      icon.paint(&p, QRect(0, 0, 20, 20));
    }
    canvas.setDevicePixelRatio(1);
    QCOMPARE(canvas, direct);
  }

  // One icon object, set once, follows the palette: what a theme change does.
  void lineIconsFollowThePalette_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::newRow("light, button text")
        << paletteWith(QColor(240, 240, 240), QColor(20, 20, 20)) << QPalette::ButtonText;
    QTest::newRow("dark, button text")
        << paletteWith(QColor(40, 40, 40), QColor(235, 235, 235)) << QPalette::ButtonText;
    QPalette placeholder = paletteWith(QColor(40, 40, 40), QColor(235, 235, 235));
    placeholder.setColor(QPalette::PlaceholderText, QColor(130, 140, 150));
    QTest::newRow("dark, placeholder") << placeholder << QPalette::PlaceholderText;
  }
  void lineIconsFollowThePalette() {
    QFETCH(QPalette, palette);
    QFETCH(QPalette::ColorRole, role);
    static const QIcon icon = themedIcon(QStringLiteral("trash"));
    static const QIcon placeholderIcon = themedIcon(QStringLiteral("search"), QPalette::PlaceholderText);
    QApplication::setPalette(palette);
    const QIcon& shown = role == QPalette::PlaceholderText ? placeholderIcon : icon;
    const QColor ink = inkOf(shown.pixmap(QSize(24, 24)).toImage()).strongest;
    QCOMPARE(ink.rgb(), palette.color(role).rgb());
    QCOMPARE(ink.alpha(), 255);
  }

  // Disabled icons are greyed: the palette's disabled colour, or the normal
  // one faded when the palette has none of its own.
  void disabledIconsAreGreyed() {
    QPalette p = paletteWith(QColor(240, 240, 240), QColor(20, 20, 20));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    QApplication::setPalette(p);
    const QIcon icon = themedIcon(QStringLiteral("trash"));
    QCOMPARE(inkOf(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage()).strongest.rgb(),
             QColor(150, 150, 150).rgb());

    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(20, 20, 20));
    QApplication::setPalette(p);
    const QColor faded = inkOf(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage()).strongest;
    QCOMPARE(faded.rgb(), QColor(20, 20, 20).rgb());
    QVERIFY(faded.alpha() < 128);
    const QColor own =
        inkOf(colourIcon(QStringLiteral("status-error")).pixmap(QSize(24, 24), QIcon::Disabled).toImage())
            .strongest;
    QVERIFY(own.alpha() < 128);
  }

  // Status marks keep their colours and fixed tints ignore the palette: both
  // sit on surfaces of their own.
  void ownAndFixedColoursIgnoreThePalette() {
    QApplication::setPalette(paletteWith(QColor(40, 40, 40), QColor(235, 235, 235)));
    const QImage error = colourIcon(QStringLiteral("status-error")).pixmap(QSize(24, 24)).toImage();
    const QColor edge = error.pixelColor(12, 3);  // inside the disc, off the cross
    QVERIFY2(edge.red() > 180 && edge.green() < 80 && edge.blue() < 80, qPrintable(edge.name()));
    const QIcon chip = tintedIcon(QStringLiteral("fit-window"), QColor(0, 128, 255));
    QCOMPARE(inkOf(chip.pixmap(QSize(20, 20)).toImage()).strongest.rgb(), QColor(0, 128, 255).rgb());
  }

  // Every tool bar and operations menu entry has an icon of the set, a
  // button without text has an icon, and the settings and help buttons show
  // just their icons.
  void noButtonOfTheWindowIsBlank() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QVERIFY(i18n::Init());
    auto w = std::make_unique<AppWindow>();
    const MainWindowUi& ui = w->ui();
    for (QAction* a : w->panels()->operationsMenu()->actions())
      QVERIFY2(hasIcon(a->icon().name()), qPrintable(a->text()));
    for (QToolBar* bar : {ui.listToolBar, ui.compareToolBar}) {
      for (QAction* a : bar->actions()) {
        if (a->isSeparator() || bar->widgetForAction(a) == nullptr || a->objectName().isEmpty()) continue;
        QVERIFY2(hasIcon(a->icon().name()), qPrintable(a->objectName()));
      }
    }
    for (QAbstractButton* b : ui.MainWindow->findChildren<QAbstractButton*>()) {
      if (!qobject_cast<QToolButton*>(b) && !qobject_cast<QPushButton*>(b)) continue;
      if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_"))) continue;
      if (b == ui.transparencyBGBtn) continue;  // a swatch: it shows its colour
      if (b->text().isEmpty()) QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
    }
    for (QAction* a : {ui.actionAppSettings, ui.actionHelp}) {
      auto* b = qobject_cast<QToolButton*>(ui.listToolBar->widgetForAction(a));
      QVERIFY(b);
      QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
  }

 private:
  QPalette original;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::IconsTest)
#include "icons_test.moc"
