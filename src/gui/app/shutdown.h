#pragma once
// Ending the process: the registry that keeps a quit from cutting writes into
// users' folders in half, and the final exit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QApplication;

namespace vesk::gui {

// Work that writes into users' folders (a batch run) registers here for as
// long as it runs. A quit request cancels every registered writer and is
// carried out only after the last one has left, so no placeholder, half-copied
// backup or temporary file is left behind. Thread-safe.
class WriteGuard {
 public:
  // Held by a writer while it runs; leaving happens on destruction. Move-only.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& o) noexcept;
    Ticket& operator=(Ticket&& o) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { leave(); }
    // Leaves the registry now; idempotent.
    void leave();

   private:
    friend class WriteGuard;
    Ticket(WriteGuard* g, uint64_t id) : guard_(g), id_(id) {}
    WriteGuard* guard_ = nullptr;
    uint64_t id_ = 0;
  };

  // The process-wide registry the batch run uses.
  static WriteGuard& process();

  WriteGuard() = default;
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

  // Registers a writer. `cancel` asks it to stop after the items in progress;
  // it must only signal, never block, and may run on any thread (at most
  // once). When a quit is already under way, `cancel` runs at once, before
  // enter() returns.
  Ticket enter(std::function<void()> cancel);

  // True while any writer is registered (or the quit's onIdle still runs).
  bool busy() const;
  // True once requestQuit() was called.
  bool quitting() const;

  // Cancels every registered writer and runs `onIdle` once none is left: at
  // once on this thread when none is registered, otherwise on the thread whose
  // ticket leaves last. Later calls only cancel (the first `onIdle` stands).
  void requestQuit(std::function<void()> onIdle);

  // Blocks until no writer is registered and a pending onIdle has returned,
  // or `timeout` passes; true when idle. A writer must not wait for the
  // caller's thread after it was cancelled.
  bool waitIdle(std::chrono::milliseconds timeout) const;

 private:
  void leave(uint64_t id);

  mutable std::mutex mu_;
  mutable std::condition_variable idle_;
  std::map<uint64_t, std::function<void()>> writers_;
  uint64_t nextId_ = 1;
  int firing_ = 0;  // onIdle calls under way
  bool quitting_ = false;
  std::function<void()> onIdle_;
};

// Ends the process with `code` at once: flushes standard streams, destroys the
// application (the toolkit hands the clipboard over to the clipboard manager
// only then) and terminates without running exit handlers or waiting for
// background threads. Every top-level widget must be gone before. Main thread.
[[noreturn]] void exitProcess(int code, std::unique_ptr<QApplication> app);

}  // namespace vesk::gui
