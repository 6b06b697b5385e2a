// The About dialog and the version report it copies.
#include "gui/services/about_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QClipboard>
#include <QDate>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>

#include "base/version.h"
#include "gui/services/version_info.h"
#include "i18n/i18n.h"

namespace vesk::gui {

// Checks the About dialog's texts, layout and modal sizing, the copy button, the structure of the
// version report, and how the window-manager name is picked from environment variables.
class AboutDialogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every later test builds the dialog and compares its strings, so translation setup has to
  // succeed first.
  void initTestCase() { QVERIFY(i18n::Init()); }

  void layoutAndTexts() {
    AboutDialog d;
    QCOMPARE(d.windowTitle(), QStringLiteral("About VESK"));
    QCOMPARE(d.nameLbl->text(), QStringLiteral("VESK"));
    QCOMPARE(d.versionLbl->text(), QStringLiteral("Version ") + QString::fromLatin1(kVersion));
    QVERIFY(d.versionLbl->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(d.copyrightLbl->text().contains(QString::number(QDate::currentDate().year())));
    QVERIFY(d.nameLbl->font().bold());
    QVERIFY(d.nameLbl->font().pointSizeF() > d.font().pointSizeF());
    QCOMPARE(d.copyBtn->text(), QStringLiteral("Copy version info"));
    QCOMPARE(d.closeBtn->text(), QStringLiteral("Close"));
    QVERIFY(d.closeBtn->isDefault());
    QVERIFY(!d.copyBtn->autoDefault());
    QCOMPARE(d.layout()->contentsMargins(), QMargins(28, 24, 28, 16));
    QCOMPARE(d.layout()->spacing(), 10);
    // The context-help title button is removed from the window flags.
    QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
    // The built-in application icon, 128 pixels whatever the pixel ratio.
    QVERIFY(!d.iconLbl->isHidden());
    // Checking the device-independent size makes the test hold on high-density screens, where the
    // pixmap has more pixels.
    QCOMPARE(d.iconLbl->pixmap().deviceIndependentSize(), QSizeF(128, 128));
  }

  // Run modally: fixed at its hint, at least 420 wide; Close accepts.
  void execFixesTheSizeAndCloseAccepts() {
    AboutDialog d;
    QSize shown;
    QWidget* modal = nullptr;
    // A zero-delay timer fires only once exec's event loop runs, so the size and the active modal
    // widget are read while the dialog is actually shown.
    QTimer::singleShot(0, &d, [&] {
      shown = d.size();
      modal = QApplication::activeModalWidget();
      d.closeBtn->click();
    });
    QCOMPARE(d.exec(), int(QDialog::Accepted));
    QCOMPARE(modal, &d);
    QVERIFY(shown.width() >= 420);
    // Equal minimum and maximum sizes prove the dialog is fixed at the size it was shown with.
    QCOMPARE(d.minimumSize(), shown);
    QCOMPARE(d.maximumSize(), shown);
  }

  void copyPutsTheReportOnTheClipboard() {
    // Clearing the clipboard first means a stale report left by an earlier run cannot pass the
    // check.
    QApplication::clipboard()->clear();
    AboutDialog d;
    d.copyBtn->click();
    const QString text = QApplication::clipboard()->text();
    QVERIFY(text.startsWith(QStringLiteral("vesk: ") + QString::fromLatin1(kVersion) + "\n"));
    QCOMPARE(text, collectVersionInfo());
  }

  // The report of this very process: the imaging library, the toolkit, the
  // C library and codec libraries the toolkit loaded, each with a version.
  void reportOfThisProcess() {
    // The toolkit's JPEG plug-in brings the system's JPEG library in.
    QByteArray jpeg;
    // Encoding a small JPEG into memory makes the toolkit load its JPEG plug-in, so the JPEG
    // library can appear among the loaded libraries.
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const bool jpegLoaded = image.save(&buf, "JPG");
    const QStringList lines = collectVersionInfo().split('\n');
    QStringList names;
    for (const QString& l : lines) {
      // Every report line must be "name: value" with a non-empty name and value.
      const qsizetype colon = l.indexOf(QStringLiteral(": "));
      QVERIFY2(colon > 0 && colon + 2 < l.size(), qPrintable(l));
      names << l.left(colon);
    }
    // The value is the rest of the line after the name and the two-character ": " separator.
    const auto value = [&](const QString& name) { return lines[names.indexOf(name)].mid(name.size() + 2); };
    QCOMPARE(names.mid(0, 3), QStringList({"vesk", "libvips", "qt"}));
    QCOMPARE(names.mid(names.size() - 4), QStringList({"os", "glibc", "kernel", "window manager"}));
    const QRegularExpression dotted(QStringLiteral("^\\d+\\.\\d+"));
    QVERIFY2(dotted.match(value("libvips")).hasMatch(), qPrintable(value("libvips")));
    QCOMPARE(value("qt"), QString::fromLatin1(qVersion()));
    QVERIFY(dotted.match(value("glibc")).hasMatch());
    QVERIFY(value("kernel").startsWith(QStringLiteral("linux ")));

    // The codec libraries lie between the three leading lines and the four trailing ones, hence
    // size minus 7.
    const QStringList libs = names.mid(3, names.size() - 7);
    QVERIFY2(!libs.isEmpty(), qPrintable(lines.join('\n')));
    QStringList sorted = libs;
    // Sorting by UTF-8 bytes checks plain byte order rather than any locale collation.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QCOMPARE(libs, sorted);
    QVERIFY2(libs.contains(QStringLiteral("libpng16")), qPrintable(libs.join(' ')));
    // The libjpeg entry is required only when the JPEG encode above succeeded.
    if (jpegLoaded) {
      QVERIFY2(libs.contains(QStringLiteral("libjpeg (libjpeg-turbo)")), qPrintable(libs.join(' ')));
      QVERIFY(dotted.match(value("libjpeg (libjpeg-turbo)")).hasMatch());
    }
  }

  void windowManagerName_data() {
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("want");
    // The rows fix the precedence: XDG_CURRENT_DESKTOP over DESKTOP_SESSION over GDMSESSION over
    // XDG_SESSION_DESKTOP, and "unknown" when none is set.
    QTest::newRow("desktop") << "XDG_CURRENT_DESKTOP=GNOME DESKTOP_SESSION=ubuntu"
                             << "GNOME";
    QTest::newRow("session") << "DESKTOP_SESSION=plasma GDMSESSION=x"
                             << "plasma";
    QTest::newRow("gdm") << "GDMSESSION=xfce XDG_SESSION_DESKTOP=y"
                         << "xfce";
    QTest::newRow("last") << "XDG_SESSION_DESKTOP=sway"
                          << "sway";
    QTest::newRow("none") << ""
                          << "unknown";
  }
  void windowManagerName() {
    QFETCH(QString, env);
    QFETCH(QString, want);
    std::map<std::string, std::string> vars;
    for (const QString& kv : env.split(' ', Qt::SkipEmptyParts))
      vars[kv.section('=', 0, 0).toStdString()] = kv.section('=', 1).toStdString();
    // The lookup is passed in, so the test controls the variables without touching the real
    // environment; unset names read as empty strings.
    const std::string got = gui::windowManagerName([&](const char* name) {
      const auto it = vars.find(name);
      return it == vars.end() ? std::string() : it->second;
    });
    QCOMPARE(QString::fromStdString(got), want);
  }
};

}  // namespace vesk::gui

// QTEST_MAIN builds the application object the widgets and the clipboard need, then runs every
// private slot in order.
QTEST_MAIN(vesk::gui::AboutDialogTest)
#include "about_dialog_test.moc"
