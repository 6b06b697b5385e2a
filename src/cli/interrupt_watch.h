#pragma once
// Ctrl-C for `vesk optimize`: SIGINT and SIGTERM become a stop request, a
// second one ends the process at once.
#include <signal.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace vesk::cli {

// The exit status of a run cancelled by a signal.
inline constexpr int kExitCancelled = 130;

// Turns SIGINT and SIGTERM into a stop request on stop. The signals are
// blocked in every thread (construct it before any thread starts: libvips'
// threads and the PNG recompressor it runs inherit the mask, so a terminal's
// Ctrl-C reaches neither) and received by one thread of its own with
// sigtimedwait. A second signal prints "aborted" and exits with
// kExitCancelled. Constructed and destroyed on the main thread; interrupted()
// from any thread.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::stop_source stop);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // A signal arrived.
  bool interrupted() const { return interrupted_; }

 private:
  void run();

  std::stop_source stop_;
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace vesk::cli
