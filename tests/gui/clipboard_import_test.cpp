// Pasting into the file list: which clipboard representation becomes which
// file, the private folder the files live in, and the action's state.
#include "gui/services/clipboard_import.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "gui/filelist/file_table.h"
#include "gui/mainwindow/app_window.h"
#include "i18n/i18n.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, format);
  return out;
}

// A small picture with distinct corners, so a conversion that flips or
// shifts rows shows.
QImage sample() {
  QImage im(7, 5, QImage::Format_RGB32);
  im.fill(qRgb(10, 20, 30));
  im.setPixel(0, 0, qRgb(255, 0, 0));
  im.setPixel(6, 4, qRgb(0, 0, 255));
  return im;
}

void putOnClipboard(const std::vector<std::pair<QString, QByteArray>>& entries) {
  auto* md = new QMimeData;
  for (const auto& [format, data] : entries) md->setData(format, data);
  QApplication::clipboard()->setMimeData(md);
}

QByteArray fileBytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class ClipboardImportTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(config.isValid() && tmp.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The run's folder is made in the system temporary folder: ours here.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    QVERIFY(i18n::Init());
  }
  void init() {
    warnings.clear();
    w = std::make_unique<AppWindow>();
    WindowDialogs d = w->dialogs();
    d.warn = [this](const QString& title, const QString& text) { warnings << title + ": " + text; };
    d.askIncludeSubfolders = [](const std::vector<std::string>&) { return std::optional<bool>(true); };
    w->setDialogs(d);
    import = w->clipboardImport();
    QVERIFY(import != nullptr);
  }
  void cleanup() {
    w.reset();
    QApplication::clipboard()->clear();
    // The window took its folder with it.
    QCOMPARE(clipboardFolders(), std::vector<fs::path>{});
  }

  // The action sits in the Add menu with the Paste key, window-wide.
  void actionInTheAddMenu() {
    QAction* a = import->action();
    QCOMPARE(a->text(), QStringLiteral("Import from clipboard"));
    QCOMPARE(a->shortcut(), QKeySequence(QKeySequence::Paste));
    QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
    QVERIFY(w->window()->actions().contains(a));
    QVERIFY(w->ui().actionAdd->menu()->actions().contains(a));
  }

  // Encoded data is written as it is, under the name of the moment; the
  // row enters the list and the window learns the folder.
  void encodedDataIsWrittenUnchanged_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("ext");
    const QByteArray png = encoded(sample(), "PNG");
    QTest::newRow("png beside a bmp") << "image/png" << png << ".png";
    QTest::newRow("jpeg type holding png") << "image/jpeg" << png << ".png";
    // A 1 x 1 GIF; the toolkit writes none.
    static const char kGif[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;";
    QTest::newRow("gif") << "image/gif" << QByteArray(kGif, sizeof kGif - 1) << ".gif";
  }
  void encodedDataIsWrittenUnchanged() {
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    QFETCH(QString, ext);
    putOnClipboard({{"image/bmp", encoded(sample(), "BMP")}, {format, data}});
    QVERIFY(import->action()->isEnabled());
    import->action()->trigger();

    QCOMPARE(w->ui().fileTable->rowCount(), 1);
    const std::string path = rowPath(w->ui().fileTable, 0);
    const QString name = QString::fromStdString(fs::path(path).filename().string());
    QVERIFY2(QRegularExpression("^Clipboard image \\d{6}-\\d{6}\\" + ext + "$").match(name).hasMatch(),
             qPrintable(name));
    QCOMPARE(fileBytes(path), data);
    QCOMPARE(modeOf(path), 0600u);
    const std::string dir = fs::path(path).parent_path().string();
    QCOMPARE(import->files().root(), dir);
    QVERIFY(fs::path(dir).filename().string().starts_with("vesk-gui-clipboard-"));
    QCOMPARE(modeOf(dir), 0700u);
    QCOMPARE(warnings, QStringList());
  }

  // Only a bitmap: a PNG of the same pixels, from a bare DIB (no file header)
  // or from the toolkit's image.
  void bitmapsBecomePNG_data() {
    QTest::addColumn<bool>("toolkitImage");
    QTest::newRow("dib") << false;
    QTest::newRow("toolkit image") << true;
  }
  void bitmapsBecomePNG() {
    QFETCH(bool, toolkitImage);
    if (toolkitImage) {
      auto* md = new QMimeData;
      md->setImageData(sample());
      QApplication::clipboard()->setMimeData(md);
    } else {
      putOnClipboard({{"image/x-dib", encoded(sample(), "BMP").mid(14)}});
    }
    import->action()->trigger();
    QCOMPARE(w->ui().fileTable->rowCount(), 1);
    const std::string path = rowPath(w->ui().fileTable, 0);
    QVERIFY(path.ends_with(".png"));
    QCOMPARE(fileBytes(path).left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    QImage got(QString::fromStdString(path));
    QCOMPARE(got.convertToFormat(QImage::Format_RGB32), sample());
    QCOMPARE(modeOf(path), 0600u);
  }

  // Text leaves the action off, and an import then does nothing at all.
  void textIsNotImported() {
    QApplication::clipboard()->setText(QStringLiteral("just words"));
    import->updateEnabled();
    QVERIFY(!import->action()->isEnabled());
    import->importClipboard();
    QCOMPARE(w->ui().fileTable->rowCount(), 0);
    QCOMPARE(warnings, QStringList());
    QCOMPARE(clipboardFolders(), std::vector<fs::path>{});
    // It follows the clipboard by itself.
    putOnClipboard({{"image/png", encoded(sample(), "PNG")}});
    QVERIFY(import->action()->isEnabled());
  }

  // Held controls turn the action off and make an import a no-op.
  void heldControlsBlockTheImport() {
    putOnClipboard({{"image/png", encoded(sample(), "PNG")}});
    w->setCompareHeld(true);
    import->updateEnabled();
    QVERIFY(!import->action()->isEnabled());
    import->importClipboard();
    QCOMPARE(w->ui().fileTable->rowCount(), 0);
    w->setCompareHeld(false);
    import->updateEnabled();
    QVERIFY(import->action()->isEnabled());
  }

  // A toolkit image that cannot be had: a warning, and no file left behind.
  void failureWarnsAndLeavesNoFile() {
    auto* md = new QMimeData;
    md->setImageData(QImage());
    QApplication::clipboard()->setMimeData(md);
    import->importClipboard();
    QCOMPARE(w->ui().fileTable->rowCount(), 0);
    QCOMPARE(warnings, QStringList({"Import from clipboard: Could not import the clipboard image."}));
    const std::string dir = import->files().root();
    QVERIFY(!dir.empty());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    QCOMPARE(left, std::vector<std::string>{std::string(kRunLockName)});
  }

  // Copied files are added as a drop of them would be: folders with their
  // images (the subfolder question asked), other files skipped silently.
  void copiedFilesAreAddedAsADrop() {
    QTemporaryDir src;
    const fs::path root(src.path().toStdString());
    fs::create_directories(root / "folder/sub");
    for (const char* f : {"a.png", "notes.txt", "folder/b.jpg", "folder/sub/c.gif"})
      std::ofstream(root / f) << "x";
    auto* md = new QMimeData;
    md->setUrls({QUrl::fromLocalFile(QString::fromStdString((root / "a.png").string())),
                 QUrl::fromLocalFile(QString::fromStdString((root / "notes.txt").string())),
                 QUrl::fromLocalFile(QString::fromStdString((root / "folder").string())),
                 QUrl(QStringLiteral("https://example.org/d.png"))});
    QApplication::clipboard()->setMimeData(md);
    QVERIFY(import->action()->isEnabled());
    import->importClipboard();
    QTRY_COMPARE_WITH_TIMEOUT(w->ui().fileTable->rowCount(), 3, 2000);
    QCOMPARE(rowPath(w->ui().fileTable, 0), (root / "a.png").string());
    QCOMPARE(clipboardFolders(), std::vector<fs::path>{});  // nothing copied
    QCOMPARE(warnings, QStringList());
  }

  // A web address alone is no file: the image beside it is imported.
  void remoteAddressesFallBackToTheImage() {
    auto* md = new QMimeData;
    md->setUrls({QUrl(QStringLiteral("https://example.org/d.png"))});
    md->setData(QStringLiteral("image/png"), encoded(sample(), "PNG"));
    QApplication::clipboard()->setMimeData(md);
    import->importClipboard();
    QCOMPARE(w->ui().fileTable->rowCount(), 1);
    QVERIFY(rowPath(w->ui().fileTable, 0).ends_with(".png"));
  }

  // Ctrl+V anywhere in the window imports.
  void pasteKeyImports() {
    putOnClipboard({{"image/png", encoded(sample(), "PNG")}});
    w->window()->show();
    w->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->window()));
    QTest::keyClick(w->ui().fileTable, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->ui().fileTable->rowCount(), 1);
  }

  // The same second twice: the second name gets "-2"; a failing writer
  // leaves nothing; the folder is private, locked against other instances'
  // sweeps, and cleanup removes it for good.
  void folderAndNames() {
    QTemporaryDir parent;
    std::string told;
    ClipboardFiles files(parent.path().toStdString(), [&told](const std::string& d) { told = d; });
    QCOMPARE(files.root(), std::string());
    const auto t = std::chrono::system_clock::now();
    const auto fill = [](const std::string& path) {
      return writeClipboardBytes(path, std::vector<std::uint8_t>{1, 2});
    };
    const auto first = files.write(".png", t, fill);
    const auto second = files.write(".png", t, fill);
    QVERIFY(first && second);
    const fs::path a(*first), b(*second);
    QCOMPARE(b.parent_path(), a.parent_path());
    QCOMPARE(b.stem().string(), a.stem().string() + "-2");
    QCOMPARE(b.extension().string(), std::string(".png"));
    QCOMPARE(told, a.parent_path().string());
    QCOMPARE(fileBytes(*second), QByteArray("\x01\x02", 2));

    const auto failed =
        files.write(".png", t, [](const std::string&) -> Status { return fail("disk full"); });
    QVERIFY(!failed);
    QCOMPARE(failed.error().text, std::string("disk full"));
    QVERIFY(!fs::exists(a.parent_path() / (a.stem().string() + "-3.png")));

    const fs::path dir = a.parent_path();
    QCOMPARE(modeOf(dir.string()), 0700u);
    removeStalePrefixedDirs(dir.parent_path(), kClipboardDirPrefix,
                            std::chrono::system_clock::now() + std::chrono::hours(1));
    QVERIFY(fs::exists(*first));

    files.cleanup();
    QVERIFY(!fs::exists(dir));
    QCOMPARE(files.root(), std::string());
    QVERIFY(!files.write(".png", t, fill));
    QVERIFY(fs::is_empty(parent.path().toStdString()));
  }

  // The decoder's 128 MiB default would refuse a large screenshot; the
  // limit is raised for that decode only.
  void largeBitmapConverts() {
    constexpr int width = 5800, height = 5800;  // 32-bit pixels: 134.6 MB decoded
    std::vector<std::uint8_t> dib(40 + size_t(width) * height * 3, 0);
    const auto put = [&dib](size_t at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) dib[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, width, 4);
    put(8, height, 4);
    put(12, 1, 2);
    put(14, 24, 2);
    const int limit = QImageReader::allocationLimit();
    QTemporaryDir dir;
    const std::string path = dir.filePath("big.png").toStdString();
    QVERIFY(saveClipboardPNG(path, dib, {}));
    QCOMPARE(QImageReader::allocationLimit(), limit);
    QCOMPARE(QImageReader(QString::fromStdString(path)).size(), QSize(width, height));
  }

 private:
  std::vector<fs::path> clipboardFolders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp.path().toStdString()))
      if (e.path().filename().string().starts_with("vesk-gui-clipboard-")) out.push_back(e.path());
    return out;
  }

  QTemporaryDir config;
  QTemporaryDir tmp;
  std::unique_ptr<AppWindow> w;
  ClipboardImport* import = nullptr;
  QStringList warnings;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::ClipboardImportTest)
#include "clipboard_import_test.moc"
