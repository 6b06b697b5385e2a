// The main window's file list: every route files take into the list, what
// a row holds, removal, sorting, copying and the destination row.
#include "gui/mainwindow/app_window.h"

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "gui/filelist/file_table.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/panel_controls.h"
#include "i18n/i18n.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, then writes `bytes` copies of 'x'.
void writeFile(const fs::path& p, size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Names in the Name column, top to bottom.
QStringList names(const QTableWidget* t) {
  QStringList out;
  // Reads column 0 of every row. Every listed row must have an item there.
  for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, 0)->text();
  return out;
}

// What the window asked, and the answers it gets.
struct Asked {
  // How many times the window asked the subfolder question.
  int subfolderQuestions = 0;
  // Answer to the subfolder question. An empty value stands for a closed question.
  std::optional<bool> subfolderAnswer;
  // An empty string stands for a cancelled folder dialog.
  std::string chosenFolder;
  std::vector<std::string> chosenFiles;
  // Each warning as "title: text", in the order shown.
  QStringList warnings;
  // One entry for each finished batch the window reports.
  std::vector<optimizeSummary> summaries;
};

// Every lambda holds a reference to `a`, so changes the test makes to `asked` later still reach
// the window. `asked` must outlive the window, which is why it is a fixture member.
WindowDialogs scripted(Asked& a) {
  WindowDialogs d;
  d.openImages = [&a](const QString&, const QString&, const QString&) { return a.chosenFiles; };
  d.chooseFolder = [&a](const QString&, const QString&) { return a.chosenFolder; };
  d.askIncludeSubfolders = [&a](const std::vector<std::string>&) {
    ++a.subfolderQuestions;
    return a.subfolderAnswer;
  };
  d.warn = [&a](const QString& title, const QString& text) {
    a.warnings << title + QLatin1String(": ") + text;
  };
  // Confirmations are refused by default. batchRun swaps this lambda out to observe the question.
  d.confirmDestructive = [] { return false; };
  d.summary = [&a](const optimizeSummary& s) { a.summaries.push_back(s); };
  return d;
}

}  // namespace

class AppWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The config folder is set once for the whole run and deleted with the fixture.
  void initTestCase() {
    // The window saves folders it was given; never into the user's own file.
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QVERIFY(i18n::Init());
  }
  // Each test gets a new file folder and a new window. `asked` is reset before the dialogs that
  // refer to it are installed.
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    root = fs::path(dir->path().toStdString());
    asked = Asked{};
    w = std::make_unique<AppWindow>();
    w->setDialogs(scripted(asked));
    table = w->ui().fileTable;
  }
  void cleanup() {
    // The window is destroyed before the folder holding the files it lists.
    w.reset();
    dir.reset();
  }

  // Only regular image files enter, once each, however they are spelled.
  void addPathsTakesRegularImagesOnce() {
    writeFile(root / "a.jpg", 2048);
    writeFile(root / "b.PNG", 10);
    writeFile(root / "notes.txt", 10);
    fs::create_directories(root / "folder.png");
    // A FIFO with an image name. It is not a regular file, so it must stay out of the list.
    QCOMPARE(::mkfifo((root / "pipe.jpg").c_str(), 0600), 0);
    const fs::path cwd = fs::current_path();
    // The working directory is switched to root so that the relative "a.jpg" resolves there. It is
    // restored right after.
    fs::current_path(root);
    // The same file is given three times: relative, absolute, and through "sub/..". It yields one
    // row, and the missing, text, folder and pipe entries yield none.
    w->addPaths({"a.jpg", (root / "a.jpg").string(), (root / "sub/../a.jpg").string(), "b.PNG", "notes.txt",
                 "folder.png", "pipe.jpg", "missing.jpg"});
    fs::current_path(cwd);

    QCOMPARE(names(table), QStringList({"a.jpg", "b.PNG"}));
    // Six columns. Name, folder, size and status are checked here; the output size is column 4
    // (see batchRun).
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(rowPath(table, 0), (root / "a.jpg").string());
    QCOMPARE(table->item(0, 1)->text(), QString::fromStdString(root.string()));
    // 2048 bytes is shown as "2 KB", while the exact count is kept under kRoleBytes for sorting
    // and reading.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("2 KB"));
    QCOMPARE(table->item(0, 2)->data(kRoleBytes).toLongLong(), 2048);
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Queued"));
    // The status keeps its translation key beside the shown text, so checks do not depend on the
    // language.
    QCOMPARE(table->item(0, 3)->data(kRoleStatusId).toString(), QStringLiteral("Status.Queued"));
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(w->ui().statusLabel->text(), QStringLiteral("2 files in list."));
    QVERIFY(w->ui().optimizeBtn->isEnabled());

    // Adding again changes nothing.
    w->addPaths({(root / "b.PNG").string()});
    QCOMPARE(table->rowCount(), 2);
  }

  // A name that is not UTF-8 is listed readably and keeps its real bytes.
  void nonUtf8NamesKeepTheirBytes() {
    // \xe9 and \xff are not valid UTF-8 sequences here, so the name cannot be decoded as-is.
    const std::string name = "caf\xe9-\xff.jpg";
    writeFile(root / name, 5);
    w->addPaths({(root / name).string()});
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(table->item(0, 0)->text().contains(QChar(QChar::ReplacementCharacter)));
    // rowPath gives back the original bytes, not the replacement shown in the cell.
    QCOMPARE(rowPath(table, 0), (root / name).string());
  }

  void addFolderAndDialogs() {
    writeFile(root / "f/x.webp", 1);
    writeFile(root / "f/deep/y.gif", 1);
    asked.chosenFolder = (root / "f").string();
    // false adds only the folder's top level. The scan ends later, so QTRY waits for it.
    w->addFolder(false);
    QTRY_COMPARE_WITH_TIMEOUT(names(table), QStringList({"x.webp"}), 2000);
    w->addFolder(true);
    QTRY_COMPARE_WITH_TIMEOUT(names(table), QStringList({"x.webp", "y.gif"}), 2000);
    asked.chosenFiles = {(root / "f/deep/y.gif").string()};
    // The chosen image is already listed, so adding it again leaves two rows.
    w->addImages();
    QCOMPARE(table->rowCount(), 2);
    asked.chosenFolder.clear();
    // The empty chosenFolder makes the folder dialog count as cancelled.
    w->addFolder(true);  // cancelled
    QVERIFY(!w->addingFiles());
    QCOMPARE(table->rowCount(), 2);
    // addFolder takes its depth as an argument and never asks the subfolder question.
    QCOMPARE(asked.subfolderQuestions, 0);
  }

  // A drop is accepted at once; the subfolder question comes afterwards,
  // from the event loop, and a closed question still adds the files.
  void dropAsksAboutSubfoldersAfterTheDrop() {
    QFETCH(std::optional<bool>, answer);
    QFETCH(QStringList, expected);
    writeFile(root / "loose.jpg", 1);
    writeFile(root / "d/top.jpg", 1);
    writeFile(root / "d/sub/inner.jpg", 1);
    asked.subfolderAnswer = answer;

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((root / "loose.jpg").string())),
                  QUrl::fromLocalFile(QString::fromStdString((root / "d").string()))});
    QWidget* target = table->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drop is delivered only after the drag enter has been accepted.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    // At drop time nothing has been asked and nothing added. Both happen later from the event
    // loop.
    QCOMPARE(asked.subfolderQuestions, 0);
    QCOMPARE(table->rowCount(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(asked.subfolderQuestions, 1, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(names(table), expected, 2000);
  }
  void dropAsksAboutSubfoldersAfterTheDrop_data() {
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("this folder only") << std::optional<bool>(false) << QStringList({"loose.jpg", "top.jpg"});
    QTest::newRow("with subfolders") << std::optional<bool>(true)
                                     << QStringList({"loose.jpg", "inner.jpg", "top.jpg"});
    // With the question closed, the folder is skipped but the loose file is still added.
    QTest::newRow("closed") << std::optional<bool>() << QStringList({"loose.jpg"});
  }

  // A long list is examined on a worker and arrives in batches; a clear
  // meanwhile drops what had not arrived; a repeat adds nothing twice.
  void largeAddsArriveLaterAndClearDropsThem() {
    std::vector<std::string> paths;
    // 2500 files, a list long enough to be examined on a worker and delivered in batches.
    for (int i = 0; i < 2500; ++i) {
      paths.push_back((root / ("p" + std::to_string(i) + ".jpg")).string());
      writeFile(paths.back(), 1);
    }
    w->addPaths(paths);
    // addingFiles() is already true when addPaths returns, before any row has arrived.
    QVERIFY(w->addingFiles());
    w->addPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!w->addingFiles(), 10000);
    // Exactly 2500 rows, so the repeat call added no duplicates.
    QCOMPARE(table->rowCount(), 2500);
    QCOMPARE(w->ui().statusLabel->text(), QStringLiteral("2500 files in list."));

    w->clearFiles();
    w->addPaths(paths);
    QCoreApplication::processEvents();  // the worker's rows may be mid-way
    // Clearing while the second add is still running drops every row that had not yet arrived.
    w->clearFiles();
    QTRY_VERIFY_WITH_TIMEOUT(!w->addingFiles(), 10000);
    // Events are processed once more, so any batch still queued would show up in the count.
    QCoreApplication::processEvents();
    QCOMPARE(table->rowCount(), 0);
    w->addPaths({paths[0]});
    // After the clear, a single path is added at once and counts as new.
    QCOMPARE(table->rowCount(), 1);
  }

  void launchArgumentsAddAndReportWhatIsMissing() {
    writeFile(root / "l/one.jpg", 1);
    writeFile(root / "two.png", 1);
    // Braced in field order: folders, recursive folders, images. "two.png" as a folder and
    // "nope.jpg" and the folder "l" as images are all missing, which gives one warning per kind
    // listing every missing path: two warnings in all.
    w->applyLaunchArgs({{(root / "l").string(), (root / "two.png").string()},
                        {},
                        {(root / "two.png").string(), (root / "nope.jpg").string(), (root / "l").string()}});
    QCOMPARE(names(table), QStringList({"one.jpg", "two.png"}));
    QCOMPARE(asked.warnings.size(), 2);
    QVERIFY(asked.warnings[0].startsWith(QLatin1String("Folder not found: ")));
    QVERIFY(asked.warnings[0].contains(QString::fromStdString((root / "two.png").string())));
    QVERIFY(asked.warnings[1].startsWith(QLatin1String("Image not found: ")));
    QVERIFY(asked.warnings[1].contains(QLatin1String("nope.jpg")));
    QVERIFY(asked.warnings[1].contains(QString::fromStdString((root / "l").string())));
    // Several images: nothing selected for a preview.
    QVERIFY(table->selectedItems().isEmpty());

    // One image that exists is selected (and previewed).
    AppWindow other;
    other.setDialogs(scripted(asked));
    other.applyLaunchArgs({{}, {}, {(root / "two.png").string()}});
    // A single existing image becomes the selection.
    QCOMPARE(selectedImagePath(other.ui().fileTable), (root / "two.png").string());
  }

  void removeAndClear() {
    for (const char* n : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) writeFile(root / n, 1);
    w->addPaths({(root / "1.jpg").string(), (root / "2.jpg").string(), (root / "3.jpg").string(),
                 (root / "4.jpg").string()});
    table->selectRow(1);
    // Row 3 is selected through one of its cells with the Rows flag, added to the earlier
    // selection of row 1.
    table->selectionModel()->select(table->model()->index(3, 2),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w->removeSelected();
    QCOMPARE(names(table), QStringList({"1.jpg", "3.jpg"}));
    QCOMPARE(w->ui().statusLabel->text(), QStringLiteral("2 files in list."));
    // With the selection gone after the first removal, this call changes nothing.
    w->removeSelected();  // nothing selected: nothing happens
    QCOMPARE(table->rowCount(), 2);
    w->clearFiles();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(w->ui().statusLabel->text(), QStringLiteral("Add images to begin."));
    QVERIFY(!w->ui().optimizeBtn->isEnabled());
    // Nothing runs: the status line has the bar's room.
    QVERIFY(w->ui().progressBar->isHidden());
  }

  // Header clicks: ascending, descending, ascending; names in natural order.
  void headerClicksSort() {
    for (const char* n : {"img10.jpg", "img2.jpg", "Img1.jpg"}) writeFile(root / n, 1);
    w->addPaths({(root / "img10.jpg").string(), (root / "img2.jpg").string(), (root / "Img1.jpg").string()});
    table->selectRow(0);  // img10
    QHeaderView* header = table->horizontalHeader();
    // Natural, case-insensitive order: Img1, img2, img10, not the plain text order that would put
    // img10 before img2.
    const QStringList up = {"Img1.jpg", "img2.jpg", "img10.jpg"};
    QStringList down = up;
    std::reverse(down.begin(), down.end());
    for (const QStringList& want : {up, down, up}) {
      // The signal is emitted directly, as a click on the Name header would.
      header->sectionClicked(0);
      QCOMPARE(names(table), want);
      QCOMPARE(header->sortIndicatorSection(), 0);
    }
    // The selection stays with img10 through every re-sort.
    QCOMPARE(selectedImagePath(table), (root / "img10.jpg").string());
    // Rows added later take their place in the current order.
    writeFile(root / "img3.jpg", 1);
    w->addPaths({(root / "img3.jpg").string()});
    // img3 is inserted between img2 and img10 in the current ascending order.
    QCOMPARE(names(table), QStringList({"Img1.jpg", "img2.jpg", "img3.jpg", "img10.jpg"}));
  }

  void copyRowsAsCsv() {
    writeFile(root / "a,b.jpg", 1);
    writeFile(root / "c.jpg", 1);
    w->addPaths({(root / "a,b.jpg").string(), (root / "c.jpg").string()});
    // Two cells of one row make one record.
    table->setCurrentCell(0, 0, QItemSelectionModel::Select);
    // Two cells of row 0 are selected; the copy turns them into one CSV record.
    table->setCurrentCell(0, 2, QItemSelectionModel::Select);
    // The standard keys on the focused list: Copy, then Delete.
    w->window()->show();
    // The key sequences below act only once the window is shown and active.
    QVERIFY(QTest::qWaitForWindowActive(w->window()));
    table->setFocus();
    // The clipboard is emptied so that stale text cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    QTest::keySequence(table, QKeySequence::Copy);
    const QString dirText = QString::fromStdString(root.string());
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("\"a,b.jpg\",%1,1 B,Queued,,")
                 .arg(dirText.contains(',') ? '"' + dirText + '"' : dirText));
    // Delete removes the selected row and leaves c.jpg.
    QTest::keySequence(table, QKeySequence::Delete);
    QCOMPARE(names(table), QStringList({"c.jpg"}));
  }

  // In manual JPEG the greyscale check follows the selected file, tested on
  // a worker; the check it writes is no user change.
  void greyscaleFollowsTheSelectedFile() {
    QImage grey(64, 48, QImage::Format_RGB32), colour(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        // Equal red, green and blue make every pixel grey. The colour image's channels differ.
        grey.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
        colour.setPixel(x, y, qRgb(x * 4, 255 - x * 4, y * 5));
      }
    QVERIFY(grey.save(QString::fromStdString((root / "grey.jpg").string()), "JPEG", 95));
    QVERIFY(colour.save(QString::fromStdString((root / "colour.jpg").string()), "JPEG", 95));
    w->addPaths({(root / "grey.jpg").string(), (root / "colour.jpg").string()});
    MainWindowUi& ui = w->ui();
    selectComboValue(ui.formatBox, "jpeg");
    selectComboValue(ui.modeBox, "manual");
    // The spy counts settingsChanged. The check set programmatically below must never emit it.
    QSignalSpy changes(w->panels(), &PanelControls::settingsChanged);

    table->selectRow(0);
    // The first result comes from a worker, so QTRY waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(ui.jpegGreyscaleCheck->isChecked(), 10000);
    table->selectRow(1);
    QTRY_VERIFY_WITH_TIMEOUT(!ui.jpegGreyscaleCheck->isChecked(), 10000);
    // The result for this file is already known, so the check is set without a wait.
    table->selectRow(0);  // remembered: at once
    QVERIFY(ui.jpegGreyscaleCheck->isChecked());
    table->clearSelection();
    // With no selection the check is cleared.
    QVERIFY(!ui.jpegGreyscaleCheck->isChecked());
    QCOMPARE(changes.count(), 0);
  }

  // Optimize runs every row through the pipeline and fills its row; a
  // second press cancels; destructive settings ask first.
  void batchRun() {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
      QImage im(96, 64, QImage::Format_RGB32);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
          im.setPixel(x, y, qRgb((x * 7 + i * 40) % 256, (y * 5) % 256, (x * y) % 256));
      paths.push_back((root / ("b" + std::to_string(i) + ".jpg")).string());
      QVERIFY(im.save(QString::fromStdString(paths.back()), "JPEG", 98));
    }
    fs::create_directories(root / "out");
    w->addPaths(paths);
    MainWindowUi& ui = w->ui();
    ui.destCustomRadio->setChecked(true);
    ui.destEdit->setText(QString::fromStdString((root / "out").string()));
    selectComboValue(ui.strategyBox, "basic");

    ui.optimizeBtn->click();
    // The batch starts on the click itself, so running() is true before any event is processed.
    QVERIFY(w->running());
    QCOMPARE(ui.optimizeBtn->text(), QStringLiteral("Cancel"));
    // Format and Add controls stay disabled for the whole run.
    QVERIFY(!ui.formatBox->isEnabled());
    QVERIFY(!ui.actionAdd->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);
    const AppWindow::BatchCounts& c = w->batchCounts();
    QCOMPARE(c.done, 3);
    // Every finished row falls into exactly one of ok, failed and skipped.
    QCOMPARE(c.ok + c.failed + c.skipped, 3);
    QCOMPARE(c.failed, 0);
    for (int r = 0; r < 3; ++r) {
      const QString status = table->item(r, 3)->data(kRoleStatusId).toString();
      QVERIFY2(status == QLatin1String("Status.Done") || status.startsWith(QLatin1String("Status.Warning")),
               qPrintable(status));
      QVERIFY(table->item(r, 4)->data(kRoleBytes).toLongLong() > 0);
      // The output column's tooltip holds the written file's path.
      QVERIFY(fs::exists(table->item(r, 4)->toolTip().toStdString()));
    }
    QCOMPARE(ui.statusLabel->text(),
             QStringLiteral("Finished: %1 ok, %2 skipped, 0 failed.").arg(c.ok).arg(c.skipped));
    QCOMPARE(ui.optimizeBtn->text(), QStringLiteral("Optimize"));
    QVERIFY(ui.formatBox->isEnabled());
    // One summary for the completed batch.
    QCOMPARE(asked.summaries.size(), size_t(1));
    QCOMPARE(asked.summaries[0].Ok, c.ok);
    QCOMPARE(asked.summaries[0].Total, 3);
    QCOMPARE(asked.summaries[0].OutBytes, c.outBytes);

    // Deleting originals asks; "no" starts nothing.
    bool confirmAsked = false;
    // A fresh set of dialogs in which the confirmation records that it was asked.
    WindowDialogs d = scripted(asked);
    d.confirmDestructive = [&confirmAsked] {
      confirmAsked = true;
      return false;
    };
    w->setDialogs(d);
    ui.fileDeleteOriginalsCheck->setChecked(true);
    ui.optimizeBtn->click();
    QVERIFY(confirmAsked);
    // Refusing the confirmation starts no batch.
    QVERIFY(!w->running());
    ui.fileDeleteOriginalsCheck->setChecked(false);

    // Cancelled at once: every row ends, the sentence says cancelled.
    selectComboValue(ui.fileExistsBox, "unique_name");
    ui.optimizeBtn->click();
    // The second click comes straight after the first and cancels the batch.
    ui.optimizeBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->running(), 60000);
    // A cancelled batch still ends every row, so done reaches 3.
    QCOMPARE(w->batchCounts().done, 3);
    QVERIFY(ui.statusLabel->text().startsWith(QLatin1String("Cancelled: ")));
    QCOMPARE(asked.summaries.size(), size_t(1));  // none for a cancelled batch
  }

  void destinationRow() {
    writeFile(root / "s/pic.jpg", 1);
    w->addPaths({(root / "s/pic.jpg").string()});
    MainWindowUi& ui = w->ui();
    ui.destCustomRadio->setChecked(true);
    ui.destEdit->setText(QStringLiteral("  /out  "));
    // The typed folder is returned trimmed.
    QCOMPARE(w->destinationFolder(), std::string("/out"));
    // The button needs a selected row.
    QVERIFY(!ui.destUseSelectedBtn->isEnabled());
    table->selectRow(0);
    QVERIFY(ui.destUseSelectedBtn->isEnabled());
    QVERIFY(ui.previewBtn->isEnabled());
    w->useSelectedFileFolder();
    // The field takes the folder of the selected file.
    QCOMPARE(ui.destEdit->text(), QString::fromStdString((root / "s").string()));

    ui.destOriginalRadio->setChecked(true);
    // With the original-folder choice, destinationFolder() is empty and the custom-folder controls
    // are disabled.
    QCOMPARE(w->destinationFolder(), std::string());
    QVERIFY(!ui.destEdit->isEnabled());
    QVERIFY(!ui.browseBtn->isEnabled());
    QVERIFY(!ui.destUseSelectedBtn->isEnabled());
    QVERIFY(ui.destOriginalRadio->isEnabled());
  }

 private:
  // A plain member, created with the fixture and kept for the whole run, unlike `dir`, which
  // changes per test.
  QTemporaryDir config;
  std::unique_ptr<QTemporaryDir> dir;
  fs::path root;
  Asked asked;
  std::unique_ptr<AppWindow> w;
  // The window's file table, stored in init for the tests' use.
  QTableWidget* table = nullptr;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::AppWindowTest)
#include "app_window_test.moc"
