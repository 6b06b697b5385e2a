#include "gui/services/update_checker.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>

#include "base/log.h"
#include "gui/prefs/prefs_file.h"
#include "gui/services/update_dialog.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// One check at a time in the whole process, whichever window asked.
std::atomic<bool> g_checkRunning{false};

// How often a deferred release dialog looks again for a free screen.
constexpr auto kModalRetry = std::chrono::milliseconds(500);

}  // namespace

UpdatePrompts standardUpdatePrompts(QWidget* parent) {
  UpdatePrompts p;
  p.info = [parent](const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
  };
  p.warn = [parent](const QString& title, const QString& text) { QMessageBox::warning(parent, title, text); };
  p.releases = [parent](const std::vector<guiutil::guiRelease>& r, const guiutil::updateSite& site) {
    return showUpdateAvailableDialog(parent, r, site);
  };
  p.open = [](const QString& url) { openExternalURL(url); };
  return p;
}

UpdateChecker::UpdateChecker(QWidget* window)
    : QObject(window), window_(window), prompts_(standardUpdatePrompts(window)) {}

UpdateChecker::~UpdateChecker() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
  // Its answer will never be handled now.
  if (ownsCheck_) g_checkRunning = false;
}

bool UpdateChecker::checkRunning() { return g_checkRunning.load(); }

void UpdateChecker::maybeAutoCheckUpdates() {
  if (!available()) return;
  const guiutil::prefs p = loadPrefs();
  if (guiutil::shouldAutoCheck(p.CheckUpdates, p.LastUpdateCheck, std::chrono::system_clock::now()))
    startUpdateCheck(false);
}

bool UpdateChecker::startUpdateCheck(bool manual) {
  const updateService service = currentUpdateService();
  if (service.site.host.empty()) return false;
  bool expected = false;
  if (!g_checkRunning.compare_exchange_strong(expected, true)) return false;
  // The previous worker has delivered its answer, so this join is immediate.
  if (worker_.joinable()) worker_.join();
  ownsCheck_ = true;
  worker_ = std::jthread([this, manual, service](std::stop_token stop) {
    auto result = checkForNewerReleases(service, stop);
    // The network objects' deferred deletions: this thread runs no event
    // loop after the check, so they would never happen otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (stop.stop_requested()) return;  // the checker is going; it clears the flag
    QMetaObject::invokeMethod(
        this,
        [this, manual, result = std::move(result)] {
          ownsCheck_ = false;
          g_checkRunning = false;
          handleUpdateCheckResult(manual, result);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void UpdateChecker::handleUpdateCheckResult(bool manual,
                                            const Result<std::vector<guiutil::guiRelease>>& result) {
  const QString title = i18n::qlocalize("Help.CheckForUpdates");
  if (!result) {
    log::printf("update check: %s", result.error().text.c_str());
    if (manual) prompts_.warn(title, i18n::qlocalize("Help.UpdateError"));
    Q_EMIT checkHandled(manual, false);
    return;
  }
  saveLastUpdateCheck(std::chrono::system_clock::now());
  if (!result->empty()) {
    offerReleases(*result, currentUpdateService().site, !manual);
  } else if (manual) {
    prompts_.info(title, i18n::qlocalize("Help.UpdateLatest"));
  }
  Q_EMIT checkHandled(manual, true);
}

void UpdateChecker::offerReleases(const std::vector<guiutil::guiRelease>& releases,
                                  const guiutil::updateSite& site, bool deferIfModal) {
  // An automatic answer never stacks its dialog on one the user is busy
  // with; it waits until that one is closed.
  if (deferIfModal && QApplication::activeModalWidget()) {
    QTimer::singleShot(kModalRetry, this, [this, releases, site] { offerReleases(releases, site, true); });
    return;
  }
  if (prompts_.releases(releases, site) == 1)
    prompts_.open(QString::fromStdString(guiutil::updateSiteURL(site) + "/download"));
}

}  // namespace vesk::gui
