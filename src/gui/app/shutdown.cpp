#include "gui/app/shutdown.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <utility>

namespace vesk::gui {

WriteGuard::Ticket::Ticket(Ticket&& o) noexcept
    : guard_(std::exchange(o.guard_, nullptr)), id_(std::exchange(o.id_, 0)) {}

WriteGuard::Ticket& WriteGuard::Ticket::operator=(Ticket&& o) noexcept {
  if (this != &o) {
    leave();
    guard_ = std::exchange(o.guard_, nullptr);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

void WriteGuard::Ticket::leave() {
  if (guard_) std::exchange(guard_, nullptr)->leave(id_);
}

WriteGuard& WriteGuard::process() {
  static WriteGuard g;
  return g;
}

WriteGuard::Ticket WriteGuard::enter(std::function<void()> cancel) {
  uint64_t id;
  bool cancelNow;
  {
    std::lock_guard lock(mu_);
    id = nextId_++;
    cancelNow = quitting_;
    writers_.emplace(id, cancelNow ? std::function<void()>() : std::move(cancel));
  }
  // Outside the lock: the writer's cancel may take its own locks.
  if (cancelNow && cancel) cancel();
  return Ticket(this, id);
}

bool WriteGuard::busy() const {
  std::lock_guard lock(mu_);
  return !writers_.empty() || firing_ > 0;
}

bool WriteGuard::quitting() const {
  std::lock_guard lock(mu_);
  return quitting_;
}

void WriteGuard::requestQuit(std::function<void()> onIdle) {
  std::vector<std::function<void()>> cancels;
  std::function<void()> runNow;
  {
    std::lock_guard lock(mu_);
    const bool first = !quitting_;
    quitting_ = true;
    for (auto& [id, c] : writers_) {
      if (c) cancels.push_back(std::exchange(c, {}));  // each cancel runs once
    }
    if (first) {
      if (writers_.empty()) {
        runNow = std::move(onIdle);
      } else {
        onIdle_ = std::move(onIdle);
      }
    }
  }
  for (auto& c : cancels) c();
  if (runNow) runNow();
}

bool WriteGuard::waitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, timeout, [&] { return writers_.empty() && firing_ == 0; });
}

void WriteGuard::leave(uint64_t id) {
  std::function<void()> fire;
  {
    std::lock_guard lock(mu_);
    writers_.erase(id);
    if (!writers_.empty()) return;
    fire = std::exchange(onIdle_, {});
    if (fire) ++firing_;
  }
  if (fire) {
    // Outside the lock (it may take others); waitIdle() holds off until it is
    // done, so a waiter never tears down what `fire` still uses.
    fire();
    std::lock_guard lock(mu_);
    --firing_;
  }
  idle_.notify_all();
}

void exitProcess(int code, std::unique_ptr<QApplication> app) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  app.reset();
  std::fflush(nullptr);
  // _exit cannot fail, so the normal-exit fallback is never needed here. It
  // skips atexit handlers (vips_shutdown) on purpose: background threads may
  // still be inside libvips.
  ::_exit(code);
}

}  // namespace vesk::gui
