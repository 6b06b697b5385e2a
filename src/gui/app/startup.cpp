#include "gui/app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QMainWindow>
#include <QMetaObject>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "base/log.h"
#include "base/version.h"
#include "gui/app/quit_signals.h"
#include "gui/app/shutdown.h"
#include "gui/app/tempdirs.h"
#include "gui/chrome/repaint_hooks.h"
#include "gui/chrome/tooltip_card.h"
#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"
#include "gui/prefs/prefs_file.h"
#include "gui/services/clipboard_import.h"
#include "gui/services/theme.h"
#include "gui/services/window_placement.h"
#include "i18n/i18n.h"
#include "i18n/qt_translator.h"
#include "imaging/image.h"

namespace vesk::gui {

namespace {

// argc/argv for QApplication, which keeps references to both for its whole
// life: this must outlive the application object.
struct QtArgv {
  explicit QtArgv(std::vector<std::string> args) : storage(std::move(args)) {
    for (std::string& s : storage) ptrs.push_back(s.data());
    argc = int(storage.size());
    ptrs.push_back(nullptr);
  }
  std::vector<std::string> storage;
  std::vector<char*> ptrs;
  int argc = 0;
};

// Asks the GUI thread to quit once no batch is writing into users' folders;
// a running batch is cancelled first and finishes its items in progress.
// Any thread.
void requestQuit() {
  WriteGuard::process().requestQuit([] {
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
}

}  // namespace

LaunchFiles launchFilesOf(const launchArgs& args) {
  return {args.folders, args.recursiveFolders, args.images};
}

int runApplication(int argc, char** argv) {
  QElapsedTimer startClock;
  startClock.start();

  // 1. Message catalogs and the starting language from the environment.
  if (Status st = i18n::Init(); !st) {
    std::fprintf(stderr, "%s\n", st.error().text.c_str());  // the text starts with "i18n: "
    return kExitInitFailed;
  }

  // 2-3. Launch arguments.
  auto parsed = parseLaunchArgs(std::vector<std::string>(argv, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().text.c_str());
    return kExitBadCommandLine;
  }
  if (parsed->help) {
    std::fwrite(kUsageText.data(), 1, kUsageText.size(), stdout);
    return kExitOK;
  }
  if (parsed->version) {
    std::printf("vesk-gui %s\n", kVersion);
    return kExitOK;
  }

  // 4-5. Imaging library, single-threaded per call: the pipeline's pool is ours.
  if (Status st = imaging::Init(); !st) {
    std::fprintf(stderr, "vesk_init: %s\n", st.error().text.c_str());
    return kExitInitFailed;
  }
  imaging::SetConcurrency(1);

  // 6. Folders earlier runs left behind; before the toolkit exists.
  sweepStaleTempDirs();
  sweepStaleClipboardDirs();

  // 7. The toolkit, with its own options only.
  QtArgv qtArgv(parsed->qtArgs);
  auto app = std::make_unique<QApplication>(qtArgv.argc, qtArgv.ptrs.data());
  // Desktop shells match the window to the installed launcher and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("vesk-gui"));

  // 8. Qt's own dialog texts through the catalogs.
  i18n::installQtTranslator();

  // 9. The application icon; Qt's default stays when it is missing or broken.
  if (QPixmap icon; icon.load(QStringLiteral(":/icons/vesk-icon.png"))) app->setWindowIcon(QIcon(icon));

  // 10-11. Whether the system palette is dark, before any theme applies; then
  // follow the desktop's light/dark switch.
  captureSystemAppearance();
  installThemeGuard(app.get());

  // 12-13. The preferences; a stored language that parses wins over the
  // environment's (one that does not is ignored without a word).
  const guiutil::prefs startPrefs = loadPrefs();
  if (!startPrefs.Locale.empty() && i18n::parseTag(startPrefs.Locale)) {
    if (auto set = i18n::SetLanguage(startPrefs.Locale); !set)
      log::printf("i18n locale: %s", set.error().text.c_str());
  }

  // 14. The theme.
  applyTheme(startPrefs.Theme);

  // 15. The main window in the current language, where it was left
  // (maximised, or normal with its frame on a screen).
  auto appWindow = std::make_unique<AppWindow>();
  appWindow->window()->show();
  if (!appWindow->placement()->restoreMaximized())
    QTimer::singleShot(0, appWindow->placement(), [p = appWindow->placement()] { p->ensureFrameOnScreen(); });

  // 16. Files and folders named on the command line.
  if (const LaunchFiles launch = launchFilesOf(*parsed); !launch.empty())
    appWindow->applyLaunchArgs({launch.folders, launch.recursiveFolders, launch.images});

  // 17. Top-level windows repaint after screen, scale, application-state and
  // font changes; tooltips show as cards.
  installRepaintHooks(app.get());
  installTooltipCards(app.get());

  // 18. The update check, when the preferences allow and it is due.
  appWindow->maybeAutoCheckUpdates();

  // 19. SIGINT/SIGTERM quit through the event loop.
  auto quitSignals = QuitSignalNotifier::create(&requestQuit);
  if (!quitSignals) log::printf("signal handling: %s", quitSignals.error().text.c_str());

  // 20. The event loop.
  QTimer::singleShot(0, [&startClock] { log::debugf("start-up complete in %lld ms", startClock.elapsed()); });
  // For the start-up benchmark only: leave as soon as the window is up.
  if (qEnvironmentVariableIsSet("VESK_QUIT_WHEN_SHOWN")) QTimer::singleShot(0, &requestQuit);
  const int code = app->exec();

  // 21. Shut-down. A batch still writing (a close that was not deferred)
  // finishes its items in progress first.
  WriteGuard::process().requestQuit({});
  WriteGuard::process().waitIdle(std::chrono::minutes(5));
  // The window's clipboard-import action goes, and this run's clipboard
  // folder. Previews stop and their folder goes without waiting for a job
  // still encoding.
  if (ClipboardImport* clipboard = appWindow->clipboardImport()) clipboard->cleanup();
  appWindow->comparePane()->cleanup();
  if (quitSignals) quitSignals->reset();
  appWindow.reset();
  exitProcess(code, std::move(app));
}

}  // namespace vesk::gui
