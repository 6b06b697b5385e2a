#pragma once
// The update check as the main window runs it: when to start, one check at
// a time on a worker thread, and what the user sees of the answer. Only
// the worker touches the network; the answer, the preference write and
// the clearing of the running flag happen on the GUI thread. GUI thread
// only (the worker is private).
#include <QObject>
#include <QString>
#include <functional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "gui/services/update_check.h"

class QWidget;

namespace vesk::gui {

// What the user is shown; tests replace them.
struct UpdatePrompts {
  std::function<void(const QString& title, const QString& text)> info;
  std::function<void(const QString& title, const QString& text)> warn;
  // The release dialog: 1 when the user chose Download.
  std::function<int(const std::vector<guiutil::guiRelease>&, const guiutil::updateSite&)> releases;
  std::function<void(const QString& url)> open;
};
// The real ones, parented to `parent`.
UpdatePrompts standardUpdatePrompts(QWidget* parent);

class UpdateChecker : public QObject {
  Q_OBJECT
 public:
  explicit UpdateChecker(QWidget* window);
  // Stops a running check and waits for its worker (the network request is
  // aborted, so this is quick).
  ~UpdateChecker() override;

  void setPrompts(UpdatePrompts p) { prompts_ = std::move(p); }

  // Whether this build knows an update service.
  static bool available() { return updateCheckAvailable(); }

  // Once after start-up: a silent check when the preferences allow it and
  // one is due.
  void maybeAutoCheckUpdates();
  // Starts a check unless one is already running anywhere in the process
  // (false then, or without a service).
  bool startUpdateCheck(bool manual);
  // Whether a check is running in this process.
  static bool checkRunning();

  // The answer of a check, on the GUI thread: records the time of a
  // successful check and shows what the user asked for or needs to know.
  void handleUpdateCheckResult(bool manual, const Result<std::vector<guiutil::guiRelease>>& result);

 Q_SIGNALS:
  // A check's answer has been handled (tests).
  void checkHandled(bool manual, bool ok);

 private:
  void offerReleases(const std::vector<guiutil::guiRelease>& releases, const guiutil::updateSite& site,
                     bool deferIfModal);

  QWidget* window_;
  UpdatePrompts prompts_;
  // This checker set the process-wide flag and has not answered yet.
  bool ownsCheck_ = false;
  std::jthread worker_;
};

}  // namespace vesk::gui
