// The compare view in the real window with the real pipeline on small
// generated images: opening and closing, which settings changes re-make the
// pixels and which only the size, a close while a preview runs, and failures.
#include "gui/compare/compare_pane.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_info_bar.h"
#include "gui/compare/image_info_dialog.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/panel_controls.h"
#include "gui/panels/preset_menu.h"
#include "i18n/i18n.h"
#include "imaging/file_info.h"
#include "support/small_fs.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// A photo-like picture: smooth gradients with some detail.
void writeImage(const fs::path& p, const char* format, int w = 240, int h = 160) {
  QImage im(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, (x * y / 7) % 256));
  QVERIFY(im.save(QString::fromStdString(p.string()), format));
}

// A new content for a file, with a modification time of its own.
void rewrite(const fs::path& p, int seed) {
  QImage im(240, 160, QImage::Format_RGB32);
  im.fill(qRgb(seed * 40 % 256, 90, 200 - seed * 30 % 200));
  const fs::path tmp = p.string() + ".new.png";
  QVERIFY(im.save(QString::fromStdString(tmp.string()), "PNG"));
  fs::rename(tmp, p);
  const auto when = fs::last_write_time(p) + std::chrono::seconds(seed + 1);
  fs::last_write_time(p, when);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, pos, w.mapToGlobal(pos), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

WindowDialogs quietDialogs() {
  WindowDialogs d;
  d.openImages = [](const QString&, const QString&, const QString&) { return std::vector<std::string>{}; };
  d.chooseFolder = [](const QString&, const QString&) { return std::string(); };
  d.askIncludeSubfolders = [](const std::vector<std::string>&) { return std::optional<bool>(false); };
  d.warn = [](const QString&, const QString&) {};
  d.confirmDestructive = [] { return false; };
  d.summary = [](const optimizeSummary&) {};
  d.saveFile = [](const QString&, const std::string&, const QString&, const QString&) {
    return std::string();
  };
  return d;
}

// A stand-in pipeline that waits at a gate, then writes `bytes` as the output.
struct GatedPipeline {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started = 0, finished = 0;
  std::string bytes = "not an image";

  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  previewRunner::RunFunc func() {
    return [this](std::stop_token, const std::vector<pipeline::Item>& items, int,
                  const pipeline::ResultFunc& onResult, const pipeline::ItemProgressFunc&,
                  const imaging::PreviewReadyFunc&) {
      {
        std::unique_lock lock(mu);
        ++started;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
      }
      const pipeline::Item& item = items.at(0);
      const fs::path out = fs::path(item.Variants.at(0).Settings.Destination) / "out.png";
      std::ofstream(out, std::ios::binary) << bytes;
      pipeline::Result r;
      r.Index = item.Index;
      r.Source = item.Source;
      r.OutputPath = out.string();
      r.OutputSize = std::int64_t(bytes.size());
      onResult(r);
      ++finished;
    };
  }
};

}  // namespace

class ComparePaneTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    root = fs::path(dir->path().toStdString());
    w = std::make_unique<AppWindow>();
    w->setDialogs(quietDialogs());
    w->presets()->applyDefaultPreset();
    QVERIFY(selectComboValue(w->ui().strategyBox, "basic"));
    w->window()->resize(1000, 700);
    w->window()->show();
    pane = w->comparePane();
  }
  void cleanup() {
    w.reset();
    dir.reset();
  }

  // Opening shows both sides, the sizes and the compare chrome; Back
  // restores the list.
  void opensAndCloses() {
    writeImage(root / "a.png", "PNG");
    w->addPaths({(root / "a.png").string()});
    QSignalSpy shown(pane, &ComparePane::resultShown);
    pane->preview((root / "a.png").string());
    MainWindowUi& ui = w->ui();
    QCOMPARE(ui.viewStack->currentWidget(), ui.comparePage);
    QVERIFY(pane->controlsHeld());
    QVERIFY(!ui.formatBox->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(pane->canvas()->ready() && !pane->controlsHeld(), 30000);
    QVERIFY(shown.count() >= 1);
    QVERIFY(ui.formatBox->isEnabled());
    QVERIFY(!pane->infoBar()->optSize()->isHidden());
    QCOMPARE(pane->infoBar()->origFormat()->text(), QStringLiteral("PNG"));
    QVERIFY(ui.optimizeBtn->isHidden());
    QVERIFY(!ui.saveBtn->isHidden());
    QVERIFY(ui.fileHandlingPanel->isHidden());
    QVERIFY(pane->shownOutputPath().has_value());
    QVERIFY(fs::exists(*pane->shownOutputPath()));
    QVERIFY(!ui.progressBar->isVisible());

    ui.actionBack->trigger();
    QCOMPARE(ui.viewStack->currentWidget(), ui.listPage);
    QVERIFY(!pane->isOpen());
    QVERIFY(!pane->canvas()->ready());
    QVERIFY(!ui.optimizeBtn->isHidden());
    QVERIFY(!ui.fileHandlingPanel->isHidden());
  }

  // Only the PNG compressor changed: the pixels and the view stay, the
  // controls stay free and only the size is made again. The JPEG quality
  // changes pixels: held controls, a new display, the same view.
  void sizeOnlyAgainstDisplayJobs() {
    writeImage(root / "b.png", "PNG");
    w->addPaths({(root / "b.png").string()});
    MainWindowUi& ui = w->ui();
    QVERIFY(selectComboValue(ui.formatBox, "png"));
    QVERIFY(selectComboValue(ui.modeBox, "manual"));
    pane->preview((root / "b.png").string());
    QTRY_VERIFY_WITH_TIMEOUT(pane->canvas()->ready() && !pane->controlsHeld() && pane->shownOutputPath(),
                             30000);
    pane->canvas()->zoomAt(100, 100, 2.0);
    const guiutil::View zoomed = pane->canvas()->view();
    const std::string firstOut = *pane->shownOutputPath();

    QSignalSpy shown(pane, &ComparePane::resultShown);
    QVERIFY(selectComboValue(ui.pngCompressorBox, "standard"));
    QVERIFY(!pane->controlsHeld());
    QVERIFY(ui.formatBox->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(
        shown.count() >= 1 && pane->shownOutputPath() && *pane->shownOutputPath() != firstOut, 30000);
    QVERIFY(pane->canvas()->ready());
    QCOMPARE(pane->canvas()->view().scale, zoomed.scale);

    QVERIFY(selectComboValue(ui.formatBox, "jpeg"));
    QVERIFY(selectComboValue(ui.modeBox, "manual"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->canvas()->ready() && !pane->controlsHeld(), 30000);
    pane->canvas()->zoomAt(100, 100, 2.0);
    const guiutil::View before = pane->canvas()->view();
    shown.clear();
    ui.jpegQualitySpin->setValue(40);
    QVERIFY(pane->controlsHeld());
    QVERIFY(!ui.jpegQualitySpin->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !pane->controlsHeld(), 30000);
    QCOMPARE(pane->canvas()->view().scale, before.scale);
    QCOMPARE(pane->canvas()->view().centerX, before.centerX);
    QVERIFY(ui.jpegQualitySpin->isEnabled());
  }

  // Closing while a preview runs: nothing of it reaches the screen later,
  // and the controls come back.
  void closeWhileRunning() {
    writeImage(root / "c.png", "PNG");
    w->addPaths({(root / "c.png").string()});
    GatedPipeline gate;
    gate.bytes = "";  // unused: the preview never gets that far
    pane->setRunFunc(gate.func());
    QSignalSpy shown(pane, &ComparePane::resultShown);
    QSignalSpy failed(pane, &ComparePane::failureShown);
    pane->preview((root / "c.png").string());
    QTRY_VERIFY_WITH_TIMEOUT(gate.started == 1, 10000);
    pane->close();
    QVERIFY(w->ui().formatBox->isEnabled());
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(gate.finished == 1, 10000);
    QCoreApplication::processEvents();  // anything it posted has arrived
    QCOMPARE(shown.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!pane->canvas()->ready());
    QCOMPARE(w->ui().viewStack->currentWidget(), w->ui().listPage);
  }

  // An output that cannot be decoded: the message names the side.
  void undecodableOutput() {
    writeImage(root / "d.png", "PNG");
    w->addPaths({(root / "d.png").string()});
    GatedPipeline gate;
    gate.release();
    pane->setRunFunc(gate.func());
    QSignalSpy failed(pane, &ComparePane::failureShown);
    pane->preview((root / "d.png").string());
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() == 1, 30000);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QLatin1String("Preview failed: optimized: ")), qPrintable(message));
    QCOMPARE(pane->canvas()->message(), message);
    QVERIFY(!pane->controlsHeld());
    QVERIFY(w->ui().formatBox->isEnabled());
  }

  // A source changed on disk (several quick writes, then a replacement by
  // rename) is reloaded once per burst with the notice; the user's own save
  // over it reloads without one.
  void sourceChangesReload() {
    const fs::path src = root / "w.png";
    writeImage(src, "PNG");
    w->addPaths({src.string()});
    pane->preview(src.string());
    QTRY_VERIFY_WITH_TIMEOUT(pane->canvas()->ready() && !pane->controlsHeld() && pane->shownOutputPath(),
                             30000);
    const QString notice = i18n::qlocalize("Compare.SourceChanged");

    QSignalSpy shown(pane, &ComparePane::resultShown);
    for (int i = 0; i < 3; ++i) rewrite(src, i);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !pane->controlsHeld(), 30000);
    QVERIFY2(pane->canvas()->snackbarText().contains(notice), qPrintable(pane->canvas()->snackbarText()));
    QCOMPARE(shown.count(), 1);

    // Replaced by rename again: still watched.
    shown.clear();
    pane->canvas()->clearSnackbar();
    rewrite(src, 7);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && pane->canvas()->snackbarText().contains(notice), 30000);

    // Saved over by the user: reloaded, no notice.
    QTRY_VERIFY_WITH_TIMEOUT(!pane->controlsHeld() && pane->previewReadyToSave(), 30000);
    WindowDialogs d = quietDialogs();
    d.saveFile = [&src](const QString&, const std::string&, const QString&, const QString&) {
      return src.string();
    };
    w->setDialogs(d);
    shown.clear();
    pane->canvas()->clearSnackbar();
    pane->saveOptimized();
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !pane->controlsHeld(), 30000);
    QVERIFY2(!pane->canvas()->snackbarText().contains(notice), qPrintable(pane->canvas()->snackbarText()));
  }

  // Save copies the shown output, completely, to the chosen file; onto the
  // output itself it writes nothing; a press before the matching output
  // exists opens the dialog once it does.
  void save() {
    const fs::path src = root / "s.png";
    writeImage(src, "PNG");
    w->addPaths({src.string()});
    pane->preview(src.string());
    QTRY_VERIFY_WITH_TIMEOUT(pane->previewReadyToSave() && !pane->controlsHeld(), 30000);
    const std::string out = *pane->shownOutputPath();

    std::string answer = (root / "saved-copy").string();
    int asked = 0;
    QString suggestedFilter, suffix;
    std::string suggested;
    WindowDialogs d = quietDialogs();
    d.saveFile = [&](const QString&, const std::string& s, const QString& filter, const QString& suf) {
      ++asked;
      suggested = s;
      suggestedFilter = filter;
      suffix = suf;
      return answer;
    };
    w->setDialogs(d);
    pane->saveOptimized();
    QTRY_COMPARE(asked, 1);
    QCOMPARE(suggested, (root / fs::path(out).filename()).string());
    QCOMPARE(suffix, QString::fromStdString(fs::path(out).extension().string().substr(1)));
    QVERIFY(suggestedFilter.endsWith(QLatin1String(";;All files (*)")));
    QCOMPARE(readAll(answer), readAll(out));

    answer = out;  // onto the output itself
    const auto before = fs::last_write_time(out);
    pane->saveOptimized();
    QTRY_COMPARE(asked, 2);
    QCOMPARE(fs::last_write_time(out), before);

    // Pressed while the matching output is still being made.
    answer = (root / "later").string();
    QVERIFY(selectComboValue(w->ui().modeBox, "auto_hq"));
    pane->saveOptimized();
    QCOMPARE(asked, 2);
    QTRY_VERIFY_WITH_TIMEOUT(asked == 3, 30000);
    QCOMPARE(readAll(answer), readAll(*pane->shownOutputPath()));

    // Onto a file of a full disk: a warning, the file as it was.
    test::SmallFileSystem full(256 * 1024);
    if (!full.mounted())
      QSKIP(qPrintable(QString::fromStdString("cannot mount a small file system: " + full.why())));
    answer = (full.root() / "kept.png").string();
    std::ofstream(answer, std::ios::binary) << "the user's own file";
    QVERIFY(full.fill());
    QStringList warnings;
    d.warn = [&warnings](const QString& title, const QString& text) { warnings << title + ": " + text; };
    w->setDialogs(d);
    pane->saveOptimized();
    QTRY_COMPARE(asked, 4);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(QLatin1String("Save failed: Could not save the file: ")),
             qPrintable(warnings[0]));
    QCOMPARE(readAll(answer), std::string("the user's own file"));
    QCOMPARE(std::distance(fs::directory_iterator(full.root()), fs::directory_iterator()),
             2);  // no leftovers
  }

  // The information dialog measures a lossy output's similarity in the
  // background and remembers it: the next opening shows it at once.
  void imageInformation() {
    const fs::path src = root / "i.png";
    writeImage(src, "PNG");
    w->addPaths({src.string()});
    MainWindowUi& ui = w->ui();
    QVERIFY(selectComboValue(ui.formatBox, "webp"));
    QVERIFY(selectComboValue(ui.modeBox, "manual"));
    ui.webpQualitySpin->setValue(30);
    pane->preview(src.string());
    QTRY_VERIFY_WITH_TIMEOUT(pane->previewReadyToSave() && !pane->controlsHeld(), 30000);

    ImageInfoDialog* dialog = pane->infoDialog();
    connect(dialog, &ImageInfoDialog::visualScored, dialog, &QDialog::accept);
    QTimer::singleShot(30000, dialog, &QDialog::reject);  // never hang the suite
    pane->showImageInfo();
    const QString measured = dialog->visualText();
    const QRegularExpression score(QStringLiteral("^(\\d+\\.\\d) / 100$"));
    const QRegularExpressionMatch m = score.match(measured);
    QVERIFY2(m.hasMatch(), qPrintable(measured));
    QVERIFY(m.captured(1).toDouble() > 0 && m.captured(1).toDouble() < 100);
    QCOMPARE(dialog->table()->item(0, 2)->text(), QStringLiteral("WEBP"));

    disconnect(dialog, &ImageInfoDialog::visualScored, dialog, &QDialog::accept);
    QTimer::singleShot(0, dialog, &QDialog::accept);
    pane->showImageInfo();
    QVERIFY(!dialog->scoring());
    QCOMPARE(dialog->visualText(), measured);

    // Lossless WebP: 100 by rule, nothing measured.
    QVERIFY(selectComboValue(ui.webpModeBox, "lossless"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->previewReadyToSave() && !pane->controlsHeld(), 30000);
    QTimer::singleShot(0, dialog, &QDialog::accept);
    pane->showImageInfo();
    QVERIFY(!dialog->scoring());
    QCOMPARE(dialog->visualText(), QStringLiteral("100"));
  }

  // With the crop on, the preview shows the whole image under a frame;
  // dragging the frame's edge writes an area into the crop panel, and the
  // output is cut to it. Switching the crop off takes the frame away.
  void cropFrameDrivesThePanel() {
    writeImage(root / "e.png", "PNG");
    w->addPaths({(root / "e.png").string()});
    MainWindowUi& ui = w->ui();
    w->panels()->showExtraOp(PanelControls::OpCrop);  // centred, square
    pane->preview((root / "e.png").string());
    CompareCanvas* c = pane->canvas();
    QTRY_VERIFY_WITH_TIMEOUT(c->ready() && c->cropShown() && pane->shownOutputPath(), 30000);
    QCOMPARE(c->refPixels(), QSize(240, 160));
    QCOMPARE(c->cropFrame(), (guiutil::CropFrame{40, 0, 160, 160}));
    QCOMPARE(outputSize(), QSize(160, 160));

    // The right edge (image x 200) dragged 40 view pixels to the left.
    const QPointF edge = viewOf(*c, 200, 80), to = edge - QPointF(40 * c->view().scale, 0);
    mouse(*c, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    mouse(*c, QEvent::MouseMove, (edge + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(*c, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    QVERIFY(ui.cropAreaBtn->isChecked());  // followed during the drag
    QCOMPARE(ui.cropWidthSpin->value(), 120);
    mouse(*c, QEvent::MouseButtonRelease, to, Qt::LeftButton, {});
    QCOMPARE(ui.cropLeftSpin->value(), 40);
    QCOMPARE(ui.cropTopSpin->value(), 0);
    QCOMPARE(ui.cropWidthSpin->value(), 120);
    QCOMPARE(ui.cropHeightSpin->value(), 160);
    QCOMPARE(c->cropFrame(), (guiutil::CropFrame{40, 0, 120, 160}));
    QTRY_COMPARE_WITH_TIMEOUT(outputSize(), QSize(120, 160), 30000);
    QCOMPARE(c->refPixels(), QSize(240, 160));  // still the whole image

    ui.cropPanel->setChecked(false);
    QVERIFY(!c->cropShown());
  }

  // Crop and resize together: the cropped, resized pair fills the frame at
  // full resolution. Another resize width holds it until the size-only job
  // brings one that matches.
  void cropInsetFollowsTheResize() {
    writeImage(root / "f.png", "PNG");
    w->addPaths({(root / "f.png").string()});
    MainWindowUi& ui = w->ui();
    w->panels()->showExtraOp(PanelControls::OpCrop);
    w->panels()->showExtraOp(PanelControls::OpResize);
    ui.resizeWidthSpin->setValue(60);
    pane->preview((root / "f.png").string());
    CompareCanvas* c = pane->canvas();
    QTRY_VERIFY_WITH_TIMEOUT(c->hasCropInset() && !c->cropInsetHeld(), 30000);
    QVERIFY(c->cropInsetSignature().find("Width:60 ") != std::string::npos);
    QCOMPARE(c->cropInsetFrame(), c->cropFrame());
    QCOMPARE(c->refPixels(), QSize(240, 160));  // neither crop nor resize on screen

    ui.resizeWidthSpin->setValue(50);
    QVERIFY(c->cropInsetHeld());
    QTRY_VERIFY_WITH_TIMEOUT(c->hasCropInset() && !c->cropInsetHeld() &&
                                 c->cropInsetSignature().find("Width:50 ") != std::string::npos,
                             30000);
    QCOMPARE(outputSize(), QSize(50, 50));
  }

  // The differences view: its map made in the background for the pair on
  // screen, painted instead of the sides while on.
  void differences() {
    const fs::path src = root / "d.png";
    writeImage(src, "PNG");
    w->addPaths({src.string()});
    QVERIFY(selectComboValue(w->ui().formatBox, "jpeg"));
    QVERIFY(selectComboValue(w->ui().modeBox, "manual"));
    w->ui().jpegQualitySpin->setValue(20);
    pane->preview(src.string());
    QTRY_VERIFY_WITH_TIMEOUT(pane->previewReadyToSave() && !pane->controlsHeld(), 30000);
    QSignalSpy made(pane, &ComparePane::differencesShown);
    const QImage sides = pane->canvas()->grab().toImage();
    pane->infoBar()->differencesButton()->setChecked(true);
    QVERIFY(pane->canvas()->showingDifferences());
    QTRY_VERIFY_WITH_TIMEOUT(made.count() == 1 && pane->canvas()->hasDifferences(), 30000);
    QVERIFY(pane->canvas()->grab().toImage() != sides);
    pane->infoBar()->differencesButton()->setChecked(false);
    QVERIFY(!pane->canvas()->showingDifferences());

    // A new pair drops the map; with the view on, the next one is made.
    pane->infoBar()->differencesButton()->setChecked(true);
    made.clear();
    w->ui().jpegQualitySpin->setValue(60);
    QTRY_VERIFY_WITH_TIMEOUT(made.count() == 1 && pane->canvas()->hasDifferences() && !pane->controlsHeld(),
                             30000);
  }

 private:
  QSize outputSize() const {
    const std::optional<std::string> out = pane->shownOutputPath();
    if (!out) return {};
    auto info = imaging::Inspect(*out);
    return info ? QSize(info->Width, info->Height) : QSize();
  }
  // Where crop image pixel (x, y) shows, with the image space at the
  // reference's size.
  static QPointF viewOf(const CompareCanvas& c, double x, double y) {
    const guiutil::View v = c.view();
    return {(x - v.centerX) * v.scale + c.width() / 2.0, (y - v.centerY) * v.scale + c.height() / 2.0};
  }

  std::unique_ptr<QTemporaryDir> dir;
  fs::path root;
  std::unique_ptr<AppWindow> w;
  ComparePane* pane = nullptr;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::ComparePaneTest)
#include "compare_pane_test.moc"
