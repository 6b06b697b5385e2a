// The main window's placement over synthetic screens (the offscreen
// platform's screen configuration): restored where it was, brought back from
// a screen that is gone, maximised state and normal geometry kept.
#include "gui/services/window_placement.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "gui/prefs/prefs_file.h"

namespace vesk::gui {

namespace {

// A primary screen and a larger one at double pixel ratio to its right.
constexpr const char* kScreens = R"({
  "screens": [
    {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "right", "x": 1280, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}
  ]
})";

// Builds a saved placement from a rectangle and a maximised flag. The last field is always true
// here, so every placement these tests save or expect carries that value.
guiutil::windowPlacement at(int x, int y, int w, int h, bool maximized = false) {
  return {x, y, w, h, maximized, true};
}

struct window {
  // The table becomes the central widget before the tracker is given it. The saved layout is
  // applied before tracking is installed, as in the window's own construction.
  window() : main(std::make_unique<QMainWindow>()), table(new QTableWidget(0, 6, main.get())) {
    main->setCentralWidget(table);
    tracker = new WindowPlacementTracker(main.get(), table);
    tracker->applyInitialWindowLayout();
    tracker->installWindowPlacementTracking();
  }
  std::unique_ptr<QMainWindow> main;
  QTableWidget* table;
  WindowPlacementTracker* tracker;
};

bool frameOnSomeScreen(const QMainWindow& w) {
  // Grows the client geometry by a frame of 8 pixels at the sides and bottom and 40 at the top.
  // For 1500,200 1000x700 that gives 1492..2508 by 160..908, which lies inside the right screen's
  // 1280..3200 by 0..1200.
  const QRect frame = w.geometry().marginsAdded(QMargins(8, 40, 8, 8));
  for (const QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().contains(frame)) return true;
  return false;
}

}  // namespace

class WindowPlacementTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    // Each test gets a fresh config home, so prefs written by one test are gone before the next
    // one starts.
    config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
  }
  void cleanup() { config.reset(); }

  void theScreensAreThere() {
    const auto areas = screenAreas();
    QCOMPARE(areas.size(), size_t(2));
    // The right screen is reported at the offset and size written in kScreens.
    QCOMPARE(areas[1], (guiutil::screenArea{1280, 0, 1920, 1200}));
  }

  void restoredOnTheScreenItWasOn_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("want");
    QTest::newRow("second screen") << 1500 << 200 << 1000 << 700 << QRect(1500, 200, 1000, 700);
    // x=5000 lies past both screens, which end at 3200, so the window goes to the primary. The
    // 1160x740 client plus the 8/40/8/8 frame is 1176x788, centred in 1280x800 at 52,6. Adding the
    // left and top frame gives 60,46.
    QTest::newRow("screen gone: centred on the primary")
        << 5000 << 200 << 1000 << 700 << QRect(60, 46, 1160, 740);
    // The frame's right edge would be 2700+800+8=3508, past 3200, so x becomes 3200-8-800=2392. y
    // is already on screen and keeps its value.
    QTest::newRow("off the right edge: moved left")
        << 2700 << 100 << 800 << 600 << QRect(2392, 100, 800, 600);
  }
  void restoredOnTheScreenItWasOn() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QRect, want);
    saveWindowPlacement(at(x, y, w, h));
    window win;
    win.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.main.get()));
    // Runs only after the window is exposed, so the geometry compared is the one on screen.
    win.tracker->ensureFrameOnScreen();
    QCOMPARE(win.main->geometry(), want);
    QVERIFY(frameOnSomeScreen(*win.main));
  }

  void maximisedKeepsItsNormalGeometry() {
    saveWindowPlacement(at(100, 100, 900, 600));
    {
      window win;
      win.main->show();
      QVERIFY(QTest::qWaitForWindowExposed(win.main.get()));
      win.main->showMaximized();
      QTRY_VERIFY_WITH_TIMEOUT(win.main->isMaximized(), 2000);
      // The window is closed and destroyed inside the block, before loadPrefs reads what it
      // stored.
      win.main->close();
    }
    const guiutil::windowPlacement saved = loadPrefs().Window;
    // The saved rectangle is the pre-maximise one, with only the flag set.
    QCOMPARE(saved, at(100, 100, 900, 600, true));
    window again;
    QVERIFY(again.tracker->restoreMaximized());
    QCOMPARE(again.tracker->normalPlacement(), at(100, 100, 900, 600, true));
  }

  void columnWidthsComeBack() {
    {
      window win;
      win.main->show();
      // Columns 1 to 5 get widths 50, 60, 70, 80 and 90; column 0 keeps its default.
      for (int c = 1; c <= 5; ++c) win.table->setColumnWidth(c, 40 + 10 * c);
      win.main->close();
    }
    window again;
    for (int c = 1; c <= 5; ++c) QCOMPARE(again.table->columnWidth(c), 40 + 10 * c);
  }

 private:
  // Replaced in init and destroyed in cleanup.
  std::unique_ptr<QTemporaryDir> config;
};

}  // namespace vesk::gui

int main(int argc, char** argv) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("screens.json"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(vesk::gui::kScreens) < 0) return 1;
  f.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
  QApplication app(argc, argv);
  vesk::gui::WindowPlacementTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_placement_test.moc"
