// The update check against a loopback HTTPS service: what the client asks,
// each way an answer can fail, the dialog that shows releases, and how the
// window runs a check and answers the user.
#include "gui/services/update_check.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <chrono>
#include <memory>

#include "gui/mainwindow/app_window.h"
#include "gui/prefs/prefs_file.h"
#include "gui/services/update_checker.h"
#include "gui/services/update_dialog.h"
#include "guiutil/update_text.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

using guiutil::guiRelease;
// The version the client reports in every scenario; for example, a latest of "2.0" must not count
// as newer than this.
constexpr const char* kRunning = "2.0.0";

// Records the links handed to the desktop.
class LinkRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url.toString(); }
};

// Runs openssl in dir with merged output; it succeeds only on a normal exit with code 0 within 30
// s, and logs the arguments and output otherwise.
bool run(const QString& dir, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!ok) qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
  return ok;
}

// A CA and a certificate it signs for localhost and 127.0.0.1 (prefix
// "server"), and an unrelated CA.
bool makeCertificates(const QString& dir) {
  // A P-256 key with -nodes, so no key has a passphrase and the server can read its key.
  const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  QFile ext(dir + "/ext.cnf");
  if (!ext.open(QIODevice::WriteOnly)) return false;
  ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ext.close();
  // The order is the CA, then the unrelated CA, then the server request, then the server
  // certificate signed by the CA with ext.cnf; && stops at the first failure.
  return run(dir,
             QStringList{"req", "-x509"} + ec +
                 QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}) &&
         run(dir, QStringList{"req", "-x509"} + ec +
                      QStringList{"-keyout", "other.key", "-out", "other.pem", "-days", "2", "-subj",
                                  "/CN=Other"}) &&
         run(dir, QStringList{"req"} + ec +
                      QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) &&
         run(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                   "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"});
}

// One scripted answer for the test server: an HTTP status, a body, and a mode that the server acts
// on ("plain", "redirect", "endless", "trickle").
QJsonObject step(int status, const QString& body, const QString& mode = "plain") {
  return {{"status", status}, {"body", body}, {"mode", mode}};
}

// insert replaces existing keys, so extra can override a base field such as date or title as well
// as add new ones.
QJsonObject release(const QString& version, const QJsonObject& extra = {}) {
  QJsonObject r{{"version", version}, {"date", "2026-01-15"}, {"title", "Release " + version}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r.insert(it.key(), it.value());
  return r;
}

QString json(const QJsonArray& a) {
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Keeps the order of rs, so comparisons also check the order releases are offered in.
QStringList versions(const std::vector<guiRelease>& rs) {
  QStringList out;
  for (const auto& r : rs) out << QString::fromStdString(r.Version);
  return out;
}

}  // namespace

class UpdateCheckTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(config.isValid() && certs.isValid());
    // Points the config directory at a temporary one before i18n and the prefs are used, so stored
    // check times go there.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QVERIFY(i18n::Init());
    QVERIFY(makeCertificates(certs.path()));
    ca = QSslCertificate::fromPath(certs.path() + "/ca.pem");
    otherCa = QSslCertificate::fromPath(certs.path() + "/other.pem");
    QCOMPARE(ca.size(), 1);
    QCOMPARE(otherCa.size(), 1);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server gets the certificate, the key and the certs directory, where scenario.json and
    // requests.log live; its stderr is forwarded and its stdout is kept for the port line.
    server.start(QStringLiteral("python3"), {QStringLiteral(VESK_UPDATE_SERVER), certs.path() + "/server.pem",
                                             certs.path() + "/server.key", certs.path()});
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(server.waitForReadyRead(20000));
    const QByteArray line = server.readLine().trimmed();
    QVERIFY2(line.startsWith("port "), line.constData());
    // The first line is expected to read "port N"; mid(5) skips "port " to parse N.
    port = line.mid(5).toInt();
    QVERIFY(port > 0);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
  }
  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Clears the installed service before stopping the server; the server gets 5 s after its stdin
    // closes, then is killed.
    setUpdateServiceForTesting(std::nullopt);
    server.closeWriteChannel();
    if (!server.waitForFinished(5000)) server.kill();
  }
  void init() {
    // A fresh request log per test, so requestLog() counts only this test's requests.
    QFile::remove(certs.path() + "/requests.log");
    links.opened.clear();
  }

  // Each answer the service can give and what the check makes of it: the
  // releases offered, or the error that ends the check.
  void check_data() {
    QTest::addColumn<QJsonObject>("versionStep");
    QTest::addColumn<QJsonObject>("changelogStep");
    // An empty error means the check must succeed with exactly the offered versions.
    QTest::addColumn<QString>("error");  // empty: success
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("requests");

    // Against a latest of 2.1.0, the expected offer drops 2.1.0 (listed only for mac) and 1.9.0
    // (not newer than 2.0.0), keeps 2.0.2 and 2.0.1 (empty platforms list), and puts 2.0.2 first.
    const QJsonArray three = {release("2.1.0", {{"platforms", QJsonArray{"mac"}}}),
                              release("2.0.1", {{"platforms", QJsonArray{}}}), release("1.9.0"),
                              release("2.0.2", {{"platforms", QJsonArray{"linux", "win"}}})};
    const QJsonObject good = step(200, json(three));
    // When the latest is not newer, the changelog is never fetched, so only one request is logged.
    QTest::newRow("2.0 is not newer than 2.0.0") << step(200, "2.0\n") << good << "" << QStringList{} << 1;
    QTest::newRow("platforms, newest first")
        << step(200, "2.1.0") << good << "" << QStringList{"2.0.2", "2.0.1"} << 2;
    // "2.0.0" plus 59 spaces is 64 bytes and accepted, then not newer; one more space makes 65
    // bytes and is rejected as too large.
    QTest::newRow("64-byte version") << step(200, "2.0.0" + QString(59, ' ')) << good << "" << QStringList{}
                                     << 1;
    QTest::newRow("65-byte version") << step(200, "2.0.0" + QString(60, ' ')) << good
                                     << "update response too large" << QStringList{} << 1;
    QTest::newRow("no dotted version")
        << step(200, "latest") << good << "invalid latest version \"latest\"" << QStringList{} << 1;
    // A redirect ends the check with its status, and only one request reaches the server.
    QTest::newRow("301 not followed")
        << step(301, "", "redirect") << good << "update HTTP 301" << QStringList{} << 1;
    QTest::newRow("404") << step(404, "nothing here") << good << "update HTTP 404" << QStringList{} << 1;
    // A newer latest leads to a changelog request, so failures from here on log two requests.
    QTest::newRow("changelog 500") << step(200, "3.0") << step(500, "oops") << "update HTTP 500"
                                   << QStringList{} << 2;
    QTest::newRow("endless changelog stops at the cap")
        << step(200, "3.0") << step(200, "", "endless") << "update response too large" << QStringList{} << 2;
    QTest::newRow("trailing JSON") << step(200, "3.0") << step(200, json({release("3.0")}) + " []")
                                   << "changelog json has trailing data" << QStringList{} << 2;
    QJsonArray many;
    for (int i = 0; i < 41; ++i) many.append(release(QStringLiteral("3.0.%1").arg(i)));
    // A changelog of 41 entries is expected to be rejected as a whole.
    QTest::newRow("41 entries") << step(200, "3.0") << step(200, json(many))
                                << "changelog has too many versions" << QStringList{} << 2;
    // Override of the second entry's date; one malformed date rejects the whole changelog, not
    // only that entry.
    QTest::newRow("a bad date anywhere rejects all")
        << step(200, "3.0") << step(200, json({release("3.0"), release("2.5", {{"date", "2026-1-05"}})}))
        << "invalid changelog date \"2026-1-05\"" << QStringList{} << 2;
    // An invisible zero-width character inside a title is expected to fail text checks.
    QTest::newRow("zero-width space in a title")
        << step(200, "3.0")
        << step(200, json({release("3.0", {{"title", QString::fromUtf8("Fix\u200bed")}})}))
        << "invalid update text" << QStringList{} << 2;
  }
  void check() {
    QFETCH(QJsonObject, versionStep);
    QFETCH(QJsonObject, changelogStep);
    QFETCH(QString, error);
    QFETCH(QStringList, offered);
    QFETCH(int, requests);
    writeScenario(versionStep, changelogStep);
    // The check runs synchronously here, so its result and the server's log can be examined at
    // once.
    auto result = checkForNewerReleases(service());
    if (error.isEmpty()) {
      QVERIFY2(result, result ? "" : result.error().text.c_str());
      QCOMPARE(versions(*result), offered);
    } else {
      QVERIFY(!result);
      QCOMPARE(QString::fromStdString(result.error().text), error);
    }
    QCOMPARE(requestLog().size(), requests);
  }

  // The service's checks of the request bite: every other case passing
  // means the headers and the query were as required.
  void serviceChecksTheRequest() {
    // The server is told to expect 1.9.9 while the client names 2.0.0, so it answers 400; this
    // shows the server's request checks actually reject.
    writeScenario(step(200, "2.0"), {}, "1.9.9");
    auto result = checkForNewerReleases(service());
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.error().text), QStringLiteral("update HTTP 400"));
  }

  // A body that trickles in never ends the wall-clock limit's count.
  void trickleTimesOut() {
    // A 35-byte body, under the 64-byte cap, sent slowly; the 1000 ms limit must end the whole
    // request, not reset on each chunk.
    writeScenario(step(200, "2.0.0" + QString(30, ' '), "trickle"), {});
    updateService s = service();
    s.timeout = std::chrono::milliseconds(1000);
    QElapsedTimer clock;
    clock.start();
    auto result = checkForNewerReleases(s);
    QVERIFY(!result);
    QCOMPARE(QString::fromStdString(result.error().text), QStringLiteral("update request timed out"));
    QVERIFY(clock.elapsed() < 4000);
  }

  // The server's certificate is checked against the given authority only.
  void untrustedCertificateFails() {
    writeScenario(step(200, "2.0"), {});
    updateService s = service();
    // With only the unrelated CA trusted, the handshake fails before any request is logged.
    s.caCertificates = otherCa;
    auto result = checkForNewerReleases(s);
    QVERIFY(!result);
    QVERIFY2(result.error().text.starts_with("update request: "), result.error().text.c_str());
    QVERIFY(requestLog().isEmpty());
    // A fresh manager per check: the right authority works at once after.
    auto again = checkForNewerReleases(service());
    QVERIFY2(again, again ? "" : again.error().text.c_str());
  }

  void testsReachOnlyThisMachine() {
    updateService s = service();
    // With loopbackOnly set, a non-loopback host is expected to fail with an error mentioning
    // "refused".
    s.site.host = "example.com";
    auto result = checkForNewerReleases(s);
    QVERIFY(!result);
    QVERIFY2(result.error().text.find("refused") != std::string::npos, result.error().text.c_str());
  }

  // The dialog: one entry per release, newest selected, its notes shown;
  // Download answers 1.
  void dialogShowsReleases() {
    const std::vector<guiRelease> rs = {
        rel("2.1.0", "Faster", "# Speed\nAll of it.", "https://127.0.0.1/news"),
        rel("2.0.1", "", "Fixes.", "")};
    std::unique_ptr<QDialog> d = buildUpdateDialog(nullptr, rs, site());
    QCOMPARE(d->windowTitle(), QStringLiteral("Software Update"));
    QVERIFY(d->minimumWidth() >= 760 && d->minimumHeight() >= 480);
    auto* list = d->findChild<QListWidget*>("updateVersions");
    QCOMPARE(list->count(), 2);
    // The version list is fixed at 104 pixels wide, with no horizontal scroll bar.
    QCOMPARE(list->minimumWidth(), 104);
    QCOMPARE(list->maximumWidth(), 104);
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(!list->accessibleName().isEmpty());
    // The ready line and notes heading name the selected release, the newest at row 0.
    QCOMPARE(d->findChild<QLabel*>("updateReady")->text(), QStringLiteral("VESK 2.1.0 is ready to install."));
    QCOMPARE(d->findChild<QLabel*>("updateNotesHeading")->text(), QStringLiteral("What's new in 2.1.0"));
    auto* notes = d->findChild<ReleaseNotesView*>("updateNotes");
    // The title is the largest heading; the notes' own first level comes second.
    const QTextBlock first = notes->document()->firstBlock();
    QCOMPARE(first.text(), QStringLiteral("Faster"));
    QCOMPARE(first.blockFormat().headingLevel(), 2);
    QCOMPARE(first.next().text(), QStringLiteral("Speed"));
    QCOMPARE(first.next().blockFormat().headingLevel(), 2);
    // The announcement link is shown only for a release with a URL; 2.0.1 has none, so it hides
    // after switching rows.
    auto* announcement = d->findChild<QLabel*>("updateAnnouncement");
    QVERIFY(!announcement->isHidden());
    QVERIFY(announcement->text().contains("href=\"https://127.0.0.1/news\""));
    list->setCurrentRow(1);
    QCOMPARE(d->findChild<QLabel*>("updateNotesHeading")->text(), QStringLiteral("What's new in 2.0.1"));
    QCOMPARE(notes->toPlainText(), QStringLiteral("Fixes."));
    QVERIFY(announcement->isHidden());
    auto* download = d->findChild<QPushButton*>("updateDownload");
    QVERIFY(download->isDefault());
    // The zero-delay timer fires inside exec()'s event loop, clicking Download so exec returns 1;
    // Not now gives 0.
    QTimer::singleShot(0, download, &QPushButton::click);
    QCOMPARE(d->exec(), 1);
    QTimer::singleShot(0, d->findChild<QPushButton*>("updateNotNow"), &QPushButton::click);
    QCOMPARE(d->exec(), 0);
  }

  // Links reach the desktop only on the vendor's site over HTTPS; a path
  // is taken on that site.
  void dialogOpensOnlyVendorLinks() {
    std::unique_ptr<QDialog> d = buildUpdateDialog(nullptr, {rel("2.1.0", "t", "n", "")}, site());
    auto* notes = d->findChild<ReleaseNotesView*>("updateNotes");
    // Only the relative path is opened, resolved against the site with its port; other hosts,
    // plain http, user info, scheme-relative and file links are all dropped.
    for (const char* link : {"/help/page", "https://evil.example/x", "http://127.0.0.1/x",
                             "https://user@127.0.0.1/x", "//evil.example/x", "file:///etc/passwd"})
      Q_EMIT notes->anchorClicked(QUrl(QString::fromLatin1(link)));
    auto* announcement = d->findChild<QLabel*>("updateAnnouncement");
    Q_EMIT announcement->linkActivated(QStringLiteral("https://127.0.0.1/news"));
    // The announcement's link is opened as given, without the port added.
    QCOMPARE(links.opened, (QStringList{QStringLiteral("https://127.0.0.1:%1/help/page").arg(port),
                                        QStringLiteral("https://127.0.0.1/news")}));
  }

  // Images never load: not from the title, not by reference, not from a
  // device that never ends.
  void dialogLoadsNoImage() {
    // Image syntax in the title and in the notes (a reference image and an img tag) points at
    // endless devices; the dialog must ask for them yet never read them.
    const std::string title = "## x ![z](/dev/zero)";
    QVERIFY(guiutil::sanitizeUpdateLine(title, guiutil::kTitleLimit));
    auto notes =
        guiutil::sanitizeChangelogMarkdown("Look: ![y][r]\n\n[r]: /dev/urandom\n\n<img src=\"/dev/zero\">");
    QVERIFY(notes);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QDialog> d = buildUpdateDialog(nullptr, {rel("2.1.0", title, *notes, "")}, site());
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    auto* view = d->findChild<ReleaseNotesView*>("updateNotes");
    // At least two resource requests must arrive within 5 s, which a read of an endless device
    // would prevent.
    QTRY_VERIFY(view->resourceRequests() >= 2);
    QVERIFY(clock.elapsed() < 5000);
    // Any image request returns a 1x1 transparent placeholder instead of file contents.
    const QVariant pixel = view->loadResource(QTextDocument::ImageResource, QUrl("file:///dev/zero"));
    const QImage image = pixel.value<QImage>();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
  }

  // The dialog as a check fills it: the 1-pixel separator between list and
  // notes is drawn. With VESK_SHOT_DIR set, the picture is saved there.
  void dialogFromTheService() {
    // Notes with a heading, a list, a relative link and a code block whose "#" line must stay
    // code.
    const QString notes =
        "# Highlights\n\n- **Faster** AVIF encoding\n- Smaller PNG output, see "
        "[the notes](/blog/2.1)\n\n```\n# unchanged\n```";
    // The changelog lists 2.0.1 before 2.1.0; the result is expected newest first.
    writeScenario(
        step(200, "2.1.0"),
        step(200, json({release("2.0.1", {{"changelog", "Fixes a crash."}}),
                        release("2.1.0", {{"title", "Faster encoding"},
                                          {"changelog", notes},
                                          {"url", QStringLiteral("https://127.0.0.1/news/2.1")}})})));
    auto result = checkForNewerReleases(service());
    QVERIFY2(result, result ? "" : result.error().text.c_str());
    QCOMPARE(versions(*result), (QStringList{"2.1.0", "2.0.1"}));
    std::unique_ptr<QDialog> d = buildUpdateDialog(nullptr, *result, site());
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QImage shot = d->grab().toImage();
    auto* separator = d->findChild<QWidget*>("updateSeparator");
    QCOMPARE(separator->width(), 1);
    const QPoint at = separator->mapTo(d.get(), QPoint(0, separator->height() / 2));
    // grab() is in device pixels, so the separator's position in the dialog is scaled by the
    // device pixel ratio before sampling; it must match the palette's Mid colour.
    const qreal dpr = shot.devicePixelRatio();
    QCOMPARE(shot.pixel(int(at.x() * dpr), int(at.y() * dpr)), d->palette().color(QPalette::Mid).rgb());
    if (const QByteArray dir = qgetenv("VESK_SHOT_DIR"); !dir.isEmpty())
      QVERIFY(shot.save(QString::fromLocal8Bit(dir) + "/software-update.png"));
  }

  // The window's side: a manual check with newer releases offers them, and
  // Download opens the download page; the check time is stored.
  void manualCheckOffersReleases() {
    // A manual check with the prompt answering 1 (Download) is expected to open the site's
    // download page with its port.
    writeScenario(step(200, "2.1.0"), step(200, json({release("2.1.0")})));
    Prompted p;
    auto w = std::make_unique<QWidget>();
    UpdateChecker checker(w.get());
    checker.setPrompts(prompts(p, 1));
    QSignalSpy handled(&checker, &UpdateChecker::checkHandled);
    // 2 s of slack before the start, for comparing against the stored check time.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    QVERIFY(checker.startUpdateCheck(true));
    // checkRunning is static, shared by all checkers; while one check runs, a second start is
    // refused.
    QVERIFY(UpdateChecker::checkRunning());
    QVERIFY(!checker.startUpdateCheck(true));  // one at a time
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QVERIFY(!UpdateChecker::checkRunning());
    QCOMPARE(p.offered, QStringList{"2.1.0"});
    QCOMPARE(p.opened, QStringList{QStringLiteral("https://127.0.0.1:%1/download").arg(port)});
    QVERIFY(p.messages.isEmpty());
    const auto last = loadPrefs().LastUpdateCheck;
    QVERIFY(last && *last >= before);
  }

  // What each kind of answer shows: only a manual check speaks when there
  // is nothing new or the check failed; a failure keeps the old check time.
  void answers_data() {
    // "junk" is not a dotted version, so those rows end in a failure.
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("stored");
    QTest::newRow("manual, nothing newer")
        << true << "2.0"
        << "info:Check for updates:You are already using the latest version" << true;
    QTest::newRow("automatic, nothing newer") << false << "2.0"
                                              << "" << true;
    QTest::newRow("manual, failure")
        << true << "junk"
        << "warn:Check for updates:There was an error checking for updates. Try again later." << false;
    QTest::newRow("automatic, failure") << false << "junk"
                                        << "" << false;
  }
  void answers() {
    QFETCH(bool, manual);
    QFETCH(QString, latest);
    QFETCH(QString, shown);
    QFETCH(bool, stored);
    // The check time is reset to a default TimePoint, so a stored result shows up as any other
    // value.
    saveLastUpdateCheck(guiutil::TimePoint{});
    writeScenario(step(200, latest), {});
    Prompted p;
    UpdateChecker checker(nullptr);
    checker.setPrompts(prompts(p, 0));
    QSignalSpy handled(&checker, &UpdateChecker::checkHandled);
    QVERIFY(checker.startUpdateCheck(manual));
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QCOMPARE(p.messages.join('\n'), shown);
    QVERIFY(p.offered.isEmpty());
    // The time was saved just above, so dereferencing LastUpdateCheck is safe here.
    QCOMPARE(*loadPrefs().LastUpdateCheck != guiutil::TimePoint{}, stored);
  }

  // An automatic answer waits while another modal dialog is open.
  void automaticDialogWaitsForModal() {
    Prompted p;
    UpdateChecker checker(nullptr);
    checker.setPrompts(prompts(p, 0));
    QDialog busy;
    busy.setWindowModality(Qt::ApplicationModal);
    busy.show();
    // Waits until the modal dialog is really active before handing over an automatic result.
    QTRY_VERIFY(QApplication::activeModalWidget() == &busy);
    checker.handleUpdateCheckResult(false, std::vector<guiRelease>{rel("2.1.0", "t", "n", "")});
    // 700 ms with the modal open must pass with nothing offered; closing it must let the offer
    // through.
    QTest::qWait(700);
    QVERIFY(p.offered.isEmpty());
    busy.close();
    QTRY_COMPARE(p.offered, QStringList{"2.1.0"});
  }

  // Start-up checks only when allowed and due.
  void autoCheckWhenDue_data() {
    QTest::addColumn<bool>("enabled");
    // 14 days is due and 13 days 23 hours is not; -1 leaves no check time at all.
    QTest::addColumn<int>("hoursAgo");  // -1: never checked
    QTest::addColumn<bool>("started");
    QTest::newRow("never checked") << true << -1 << true;
    QTest::newRow("13 days 23 hours") << true << 13 * 24 + 23 << false;
    QTest::newRow("14 days") << true << 14 * 24 << true;
    QTest::newRow("turned off") << false << -1 << false;
  }
  void autoCheckWhenDue() {
    QFETCH(bool, enabled);
    QFETCH(int, hoursAgo);
    QFETCH(bool, started);
    writeScenario(step(200, "2.0"), {});
    // Clears the last check time before setting it, so "never checked" really has none stored.
    updatePrefs("test", [&](guiutil::prefs& pr) {
      pr.CheckUpdates = enabled;
      pr.LastUpdateCheck.reset();
      if (hoursAgo >= 0) pr.LastUpdateCheck = std::chrono::system_clock::now() - std::chrono::hours(hoursAgo);
    });
    Prompted p;
    UpdateChecker checker(nullptr);
    checker.setPrompts(prompts(p, 0));
    QSignalSpy handled(&checker, &UpdateChecker::checkHandled);
    checker.maybeAutoCheckUpdates();
    // Read right after maybeAutoCheckUpdates, so it shows whether that call began a check.
    QCOMPARE(UpdateChecker::checkRunning(), started);
    if (started) QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QCOMPARE(requestLog().size(), started ? 1 : 0);
  }

  // The Help menu entry: off, and saying so, in a build without a service.
  void helpMenuEntry() {
    setUpdateServiceForTesting(std::nullopt);
    QVERIFY(!updateCheckAvailable());
    {
      AppWindow w;
      QAction* entry = helpEntry(w);
      QVERIFY(!entry->isEnabled());
      QCOMPARE(entry->text(), QStringLiteral("Check for updates (not available in this build)"));
    }
    // Called only to install the loopback service for the window's checker.
    service();
    AppWindow w;
    QAction* entry = helpEntry(w);
    QVERIFY(entry->isEnabled());
    QCOMPARE(entry->text(), QStringLiteral("Check for updates"));
    writeScenario(step(200, "2.0"), {});
    Prompted p;
    // Replaces the window checker's prompts so the manual check's one info message is captured,
    // not shown.
    w.updateChecker()->setPrompts(prompts(p, 0));
    QSignalSpy handled(w.updateChecker(), &UpdateChecker::checkHandled);
    entry->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, 20000);
    QCOMPARE(p.messages.size(), 1);
  }

  // A window closed during a check stops it and frees the flag.
  void closingDuringACheck() {
    // The trickled body keeps the request open; the test waits until the server has logged it
    // before destroying the checker.
    writeScenario(step(200, "2.0.0" + QString(30, ' '), "trickle"), {});
    auto checker = std::make_unique<UpdateChecker>(nullptr);
    QVERIFY(checker->startUpdateCheck(false));
    QTRY_COMPARE(requestLog().size(), 1);
    QElapsedTimer clock;
    clock.start();
    checker.reset();
    // Destroying the checker mid-request must stop it within 2 s and clear the shared running
    // flag.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(!UpdateChecker::checkRunning());
  }

 private:
  struct Prompted {
    QStringList messages, offered, opened;
  };
  // The lambdas hold p by reference, so p must outlive any check that uses these prompts; answer
  // is what the releases prompt returns.
  static UpdatePrompts prompts(Prompted& p, int answer) {
    UpdatePrompts u;
    u.info = [&p](const QString& t, const QString& s) { p.messages << "info:" + t + ":" + s; };
    u.warn = [&p](const QString& t, const QString& s) { p.messages << "warn:" + t + ":" + s; };
    u.releases = [&p, answer](const std::vector<guiRelease>& rs, const guiutil::updateSite&) {
      p.offered = versions(rs);
      return answer;
    };
    u.open = [&p](const QString& url) { p.opened << url; };
    return u;
  }
  static guiRelease rel(std::string v, std::string title, std::string notes, std::string url) {
    guiRelease r;
    r.Version = std::move(v);
    r.Date = "2026-02-03";
    r.Title = std::move(title);
    r.Changelog = std::move(notes);
    r.URL = std::move(url);
    return r;
  }
  // The update entry is expected at index 1 of the Help menu's actions.
  static QAction* helpEntry(AppWindow& w) { return w.ui().actionHelp->menu()->actions().at(1); }

  guiutil::updateSite site() const { return {"127.0.0.1", port}; }
  // The loopback service, also installed for the window's checker.
  updateService service() const {
    updateService s;
    s.site = site();
    s.caCertificates = ca;
    s.version = kRunning;
    s.loopbackOnly = true;
    setUpdateServiceForTesting(s);
    return s;
  }
  // What the service answers; `running` is the version the client must
  // name in its User-Agent and query.
  void writeScenario(const QJsonObject& version, const QJsonObject& changelog,
                     const QString& running = kRunning) {
    // service() comes first so checkers made later in the test use this server; the file is
    // truncated and rewritten each time.
    service();
    QFile f(certs.path() + "/scenario.json");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"running", running}, {"version", version}, {"changelog", changelog}})
                .toJson());
  }
  // One line per request the server received; no file means no requests.
  QStringList requestLog() const {
    QFile f(certs.path() + "/requests.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // certs holds the keys and certificates as well as the scenario and the request log for the
  // server.
  QTemporaryDir config, certs;
  QList<QSslCertificate> ca, otherCa;
  QProcess server;
  int port = 0;
  LinkRecorder links;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::UpdateCheckTest)
#include "update_check_test.moc"
