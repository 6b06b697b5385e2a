#pragma once
// SIGINT and SIGTERM end the program through its event loop instead of
// killing it mid-write.
//
// The signals are blocked in main before any thread starts, so every thread
// inherits the mask and no thread is ever interrupted by them; they stay
// pending until QuitSignalNotifier reads them from a signalfd on the GUI
// thread. A child process started with fork/exec inherits the blocked mask:
// call unblockQuitSignals() in the child before exec.
#include <QObject>
#include <functional>
#include <memory>

#include "base/result.h"

class QSocketNotifier;

namespace vesk::gui {

// Blocks SIGINT and SIGTERM for the calling thread. Call first in main.
void blockQuitSignals();

// Unblocks them again; async-signal-safe (usable between fork and exec).
void unblockQuitSignals();

// Reads SIGINT/SIGTERM from a signalfd watched by the GUI thread's event loop
// and calls `onQuit` once, for the first signal (later ones are read and
// dropped). GUI thread only.
class QuitSignalNotifier : public QObject {
 public:
  static Result<std::unique_ptr<QuitSignalNotifier>> create(std::function<void()> onQuit,
                                                            QObject* parent = nullptr);
  ~QuitSignalNotifier() override;

 private:
  QuitSignalNotifier(int fd, std::function<void()> onQuit, QObject* parent);
  void readSignals();

  int fd_ = -1;
  std::function<void()> onQuit_;
  QSocketNotifier* notifier_ = nullptr;  // child of this
};

}  // namespace vesk::gui
