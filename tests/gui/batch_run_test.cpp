// The batch from the window against real files: cancelling part-way, a batch
// with a damaged, an unreadable and a skipped file, closing the window while
// it runs, the clipboard folder as destination, and the same bytes as the
// command line for the same choices.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/filelist/file_table.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/preset_menu.h"
#include "i18n/i18n.h"
#include "support/testdata.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// A busy photo-like JPEG, big enough that encoding it takes a moment.
void writeJPEG(const fs::path& p, int seed, int w = 640, int h = 480) {
  fs::create_directories(p.parent_path());
  QImage im(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.setPixel(x, y, qRgb((x * 7 + seed * 40 + y) % 256, (y * 5 + x / 3) % 256, (x * y + seed) % 256));
  QVERIFY(im.save(QString::fromStdString(p.string()), "JPEG", 97));
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files under `dir` whose name holds `part`.
int countNamed(const fs::path& dir, std::string_view part) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().filename().string().find(part) != std::string::npos) ++n;
  return n;
}

struct Asked {
  QStringList warnings;
  std::vector<optimizeSummary> summaries;
};

WindowDialogs scripted(Asked& a) {
  WindowDialogs d;
  d.openImages = [](const QString&, const QString&, const QString&) { return std::vector<std::string>{}; };
  d.chooseFolder = [](const QString&, const QString&) { return std::string(); };
  d.askIncludeSubfolders = [](const std::vector<std::string>&) { return std::optional<bool>(false); };
  d.warn = [&a](const QString& title, const QString&) { a.warnings << title; };
  d.confirmDestructive = [] { return false; };
  d.summary = [&a](const optimizeSummary& s) { a.summaries.push_back(s); };
  return d;
}

QString statusOf(QTableWidget* t, int row) { return t->item(row, 3)->data(kRoleStatusId).toString(); }

}  // namespace

class BatchRunTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    root = fs::path(dir->path().toStdString());
    fs::create_directories(root / "out");
    asked = Asked{};
    w = std::make_unique<AppWindow>();
    w->setDialogs(scripted(asked));
    // Each case from the Default settings, whatever the last one chose.
    w->presets()->applyDefaultPreset();
    w->window()->show();
  }
  void cleanup() {
    w.reset();
    dir.reset();
  }

  // Cancelled once three results are in: the items not yet started end
  // Cancelled, the sentence says so and no summary opens.
  void cancelAfterThree() {
    constexpr int kImages = 16;
    listNewJPEGs(kImages);
    connect(w.get(), &AppWindow::resultApplied, this, [this](int done, int) {
      if (done == 3) w->ui().optimizeBtn->click();
    });
    w->ui().optimizeBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 120000);

    // Items start in row order, so the cancelled rows are the last ones.
    QTableWidget* t = w->ui().fileTable;
    int done = 0, cancelled = 0;
    for (int r = 0; r < t->rowCount(); ++r) {
      const QString s = statusOf(t, r);
      if (s == QLatin1String("Status.Cancelled")) {
        ++cancelled;
      } else {
        QVERIFY2(s == QLatin1String("Status.Done") || s.startsWith(QLatin1String("Status.Warning")),
                 qPrintable(s));
        QVERIFY2(cancelled == 0, "a finished row after a cancelled one");
        ++done;
      }
    }
    QVERIFY(done >= 3);
    QVERIFY(cancelled >= 1);
    QCOMPARE(w->batchCounts().done, kImages);
    QCOMPARE(w->batchCounts().failed, cancelled);
    QVERIFY(w->ui().statusLabel->text().startsWith(QLatin1String("Cancelled: ")));
    QVERIFY(asked.summaries.empty());
    QCOMPARE(countNamed(root, ".vesk-tmp-"), 0);
  }

  // An unreadable file, a damaged one and one whose output exists under
  // "skip": each in its row and in the summary's breakdown.
  void errorsSkipsAndWarningsInTheSummary() {
    writeJPEG(root / "good.jpg", 1, 96, 64);
    writeJPEG(root / "skip.jpg", 2, 96, 64);
    writeJPEG(root / "damaged.jpg", 3, 320, 240);
    const std::string whole = readAll(root / "damaged.jpg");
    std::ofstream(root / "damaged.jpg", std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.size() / 2);
    std::ofstream(root / "broken.jpg", std::ios::binary) << std::string(300, 'x');
    std::ofstream(root / "out/skip.jpg", std::ios::binary) << "kept";
    w->addPaths({(root / "good.jpg").string(), (root / "skip.jpg").string(), (root / "damaged.jpg").string(),
                 (root / "broken.jpg").string()});
    useFolder(root / "out", "basic");
    QVERIFY(selectComboValue(w->ui().formatBox, "original"));
    QVERIFY(selectComboValue(w->ui().fileExistsBox, "dont_replace"));
    w->ui().optimizeBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);

    QTableWidget* t = w->ui().fileTable;
    QCOMPARE(statusOf(t, 0), QStringLiteral("Status.Done"));
    QCOMPARE(statusOf(t, 1), QStringLiteral("Status.Skipped"));
    QCOMPARE(statusOf(t, 2), QStringLiteral("Status.WarningDamaged"));
    QCOMPARE(t->item(2, 3)->text(), QStringLiteral("Warning"));
    QCOMPARE(statusOf(t, 3), QStringLiteral("Status.Error"));
    QVERIFY(t->item(3, 3)->toolTip().startsWith(QLatin1String("Error: ")));
    QVERIFY(t->item(1, 4)->text().isEmpty() && t->item(3, 4)->text().isEmpty());
    QCOMPARE(readAll(root / "out/skip.jpg"), std::string("kept"));

    QCOMPARE(asked.summaries.size(), size_t(1));
    const optimizeSummary& s = asked.summaries[0];
    QCOMPARE(s.Total, 4);
    QCOMPARE(s.Ok, 2);
    QCOMPARE(s.Failed, 1);
    QCOMPARE(s.Skipped, 1);
    QCOMPARE(s.Warnings, 1);
    QCOMPARE(s.OtherWarnings, 1);
    QVERIFY(s.hadProblems());
  }

  // A close while the batch runs cancels it and waits; the window closes
  // when the items in progress have ended, without a summary, and nothing
  // half-written stays behind.
  void closeWhileRunningWaitsForTheBatch() {
    listNewJPEGs(8);
    w->ui().optimizeBtn->click();
    QVERIFY(w->running());
    QVERIFY(!w->window()->close());
    QVERIFY(w->window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);
    QTRY_VERIFY(!w->window()->isVisible());
    QVERIFY(asked.summaries.empty());
    QCOMPARE(countNamed(root, ".vesk-tmp-"), 0);
    for (const auto& e : fs::directory_iterator(root / "out"))
      QVERIFY2(!QImage(QString::fromStdString(e.path().string())).isNull(), e.path().c_str());
  }

  // With "next to the original", images from this run's clipboard folder
  // (removed at exit) need a destination: the batch does not start.
  void clipboardImagesNeedADestination() {
    writeJPEG(root / "clip/pasted.png.jpg", 1, 32, 32);
    writeJPEG(root / "clipboard-other.jpg", 2, 32, 32);
    w->setClipboardImportDir((root / "clip").string());
    w->addPaths({(root / "clipboard-other.jpg").string()});
    w->ui().destOriginalRadio->setChecked(true);
    selectComboValue(w->ui().strategyBox, "basic");
    // A folder that merely starts with the same letters is another folder.
    w->ui().optimizeBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);
    QVERIFY(asked.warnings.isEmpty());

    w->addPaths({(root / "clip/pasted.png.jpg").string()});
    asked.summaries.clear();
    w->ui().optimizeBtn->click();
    QVERIFY(!w->running());
    QCOMPARE(asked.warnings, QStringList({QStringLiteral("No destination folder")}));
    QCOMPARE(countNamed(root / "clip", "pasted"), 1);
  }

  // The window and `vesk optimize` write the same bytes for the same
  // choices; an enhanced search answered from the quality cache too.
  void sameBytesAsTheCommandLine() {
    const std::vector<fs::path> basic = {test::corpusFile("photo-thumb-canon40d-exif-icc-100x68.jpg"),
                                         test::corpusFile("alpha-semi-dice-200x150.png"),
                                         test::corpusFile("webp-lossy-photo-128x128.webp")};
    const fs::path enhanced = test::corpusFile("photo-progressive-cat-320x240.jpg");
    for (const fs::path& p : basic)
      if (p.empty()) QSKIP("shared corpus not found (set VESK_TEST_DATA or place ../shared)");
    if (enhanced.empty()) QSKIP("shared corpus not found (set VESK_TEST_DATA or place ../shared)");

    const auto compare = [this](const std::vector<fs::path>& files, const char* strategy, const fs::path& gui,
                                const fs::path& cli) {
      fs::create_directories(gui);
      fs::create_directories(cli);
      w->clearFiles();
      std::vector<std::string> paths;
      for (const fs::path& f : files) paths.push_back(f.string());
      w->addPaths(paths);
      useFolder(gui, strategy);
      w->ui().optimizeBtn->click();
      QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 120000);
      QCOMPARE(w->batchCounts().ok, int(files.size()));

      QStringList args = {"optimize", "--strategy", strategy, "--out", QString::fromStdString(cli.string())};
      for (const std::string& p : paths) args << QString::fromStdString(p);
      QProcess vesk;
      vesk.start(QStringLiteral(VESK_BIN_DIR "/vesk"), args);
      QVERIFY(vesk.waitForFinished(120000));
      QCOMPARE(vesk.exitCode(), 0);

      int compared = 0;
      for (const auto& e : fs::directory_iterator(cli)) {
        const fs::path mine = gui / e.path().filename();
        QVERIFY2(fs::exists(mine), mine.c_str());
        QVERIFY2(readAll(mine) == readAll(e.path()), mine.c_str());
        ++compared;
      }
      QCOMPARE(compared, int(files.size()));
    };
    compare(basic, "basic", root / "gui-basic", root / "cli-basic");
    compare({enhanced}, "enhanced", root / "gui-enhanced", root / "cli-enhanced");
    // Again in the same process: the search's answer now comes from the cache.
    compare({enhanced}, "enhanced", root / "gui-enhanced-cached", root / "cli-enhanced-cached");
  }

 private:
  // `n` new photo-like JPEGs in the list, the batch writing into "out".
  void listNewJPEGs(int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back((root / ("p" + std::to_string(i) + ".jpg")).string());
      writeJPEG(paths.back(), i, 800, 600);
    }
    w->addPaths(paths);
    useFolder(root / "out", "basic");
  }

  void useFolder(const fs::path& out, const char* strategy) {
    w->ui().destCustomRadio->setChecked(true);
    w->ui().destEdit->setText(QString::fromStdString(out.string()));
    QVERIFY(selectComboValue(w->ui().strategyBox, strategy));
  }

  std::unique_ptr<QTemporaryDir> dir;
  fs::path root;
  Asked asked;
  std::unique_ptr<AppWindow> w;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::BatchRunTest)
#include "batch_run_test.moc"
