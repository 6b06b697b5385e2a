#include "gui/app/quit_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>

#include "base/log.h"
#include "base/strings.h"

namespace vesk::gui {

namespace {

sigset_t quitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockQuitSignals() {
  const sigset_t set = quitSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockQuitSignals() {
  const sigset_t set = quitSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

Result<std::unique_ptr<QuitSignalNotifier>> QuitSignalNotifier::create(std::function<void()> onQuit,
                                                                       QObject* parent) {
  const sigset_t set = quitSignalSet();
  // Blocking again is harmless and keeps the signals from killing a caller
  // that forgot blockQuitSignals (they would not reach the signalfd).
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return fail(sformat("signalfd: %s", std::strerror(errno)));
  return std::unique_ptr<QuitSignalNotifier>(new QuitSignalNotifier(fd, std::move(onQuit), parent));
}

QuitSignalNotifier::QuitSignalNotifier(int fd, std::function<void()> onQuit, QObject* parent)
    : QObject(parent), fd_(fd), onQuit_(std::move(onQuit)) {
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignals(); });
}

QuitSignalNotifier::~QuitSignalNotifier() {
  delete notifier_;  // before the descriptor it watches is closed
  notifier_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
}

void QuitSignalNotifier::readSignals() {
  signalfd_siginfo info;
  bool got = false;
  int signo = 0;
  while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (!got) signo = int(info.ssi_signo);
    got = true;
  }
  if (!got || !onQuit_) return;
  log::debugf("received signal %d, quitting", signo);
  auto fn = std::exchange(onQuit_, {});
  fn();
}

}  // namespace vesk::gui
