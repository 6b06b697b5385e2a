#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/app/shutdown.h"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;

TEST(WriteGuard, QuitWhenIdleRunsAtOnce) {
  WriteGuard g;
  int quits = 0;
  g.requestQuit([&] { ++quits; });
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(g.quitting());
  EXPECT_TRUE(g.waitIdle(0ms));
}

TEST(WriteGuard, QuitCancelsWritersAndWaitsForTheLast) {
  WriteGuard g;
  std::atomic<int> cancels{0}, quits{0};
  std::atomic<bool> stop{false};
  WriteGuard::Ticket a = g.enter([&] {
    ++cancels;
    stop = true;
  });
  WriteGuard::Ticket b = g.enter([&] { ++cancels; });
  // A writer on its own thread that finishes its item once asked to stop.
  std::thread worker([&, t = std::move(a)]() mutable {
    while (!stop) std::this_thread::sleep_for(1ms);
    t.leave();
  });

  g.requestQuit([&] { ++quits; });
  g.requestQuit([&] { quits += 100; });  // a second signal: cancels no one twice, replaces nothing
  EXPECT_EQ(cancels, 2);
  worker.join();
  EXPECT_EQ(quits, 0) << "one writer is still registered";
  EXPECT_TRUE(g.busy());
  EXPECT_FALSE(g.waitIdle(10ms));

  b.leave();
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(g.busy());
  EXPECT_TRUE(g.waitIdle(0ms));
}

TEST(WriteGuard, WriterStartingDuringQuitIsCancelledAtOnce) {
  WriteGuard g;
  int quits = 0;
  WriteGuard::Ticket running = g.enter([] {});
  g.requestQuit([&] { ++quits; });
  bool cancelled = false;
  {
    WriteGuard::Ticket late = g.enter([&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    running.leave();
    EXPECT_EQ(quits, 0) << "the late writer still holds its ticket";
  }
  EXPECT_EQ(quits, 1);
}

TEST(WriteGuard, WaitIdleOutlastsTheQuitCallback) {
  // The shut-down waits and then destroys what the callback uses (the
  // application), so the wait must not end while the callback still runs.
  WriteGuard g;
  std::atomic<bool> callbackDone{false};
  WriteGuard::Ticket t = g.enter([] {});
  g.requestQuit([&] {
    std::this_thread::sleep_for(50ms);
    callbackDone = true;
  });
  std::thread worker([t = std::move(t)]() mutable {
    std::this_thread::sleep_for(5ms);
    t.leave();
  });
  EXPECT_TRUE(g.waitIdle(10s));
  EXPECT_TRUE(callbackDone);
  worker.join();
}

}  // namespace
}  // namespace vesk::gui
