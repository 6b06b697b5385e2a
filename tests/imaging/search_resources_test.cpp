#include "imaging/search_resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vesk::imaging {
namespace {

using namespace std::chrono_literals;

TEST(SearchResources, ParseMemAvailable) {
  struct Row {
    const char* text;
    std::int64_t want;
  };
  const std::vector<Row> rows = {
      {"MemTotal: 1000 kB\nMemFree: 5 kB\nMemAvailable:   150000 kB\n", 153'600'000},
      {"MemAvailable: 0 kB\n", 0},
      {"MemAvailable: 60000 kB", 61'440'000},
      {"MemTotal: 1000 kB\n", -1},      // no such line
      {"MemAvailable: -5 kB\n", -1},    // negative
      {"MemAvailable: lots kB\n", -1},  // not a number
      {"MemAvailable: 12x kB\n", -1},   // trailing garbage
      {"MemAvailable:\n", -1},          // no value
      {" MemAvailable: 100 kB\n", -1},  // must start the line
      {"MemAvailable: 9007199254740992 kB\n", std::numeric_limits<std::int64_t>::max()},  // 2^53
      {"MemAvailable: 9007199254740991 kB\n", 9007199254740991LL * 1024},
      {"MemAvailable: 10 kB\nMemAvailable: 20 kB\n", 10240},  // first line wins
      {"", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(parseMemAvailable(r.text), r.want) << r.text;
}

TEST(SearchResources, AllowedSlots) {
  struct Row {
    std::int64_t mem;
    int cpus, want;
  };
  const std::vector<Row> rows = {
      {153'600'000, 8, 1},      // 150000 kB: one search at a time
      {61'440'000, 8, 0},       // 60000 kB: below the low-memory line
      {69'905'065, 8, 0},       // one byte short of the line
      {69'905'066, 8, 1},       // on the line: at least one
      {-1, 4, 4},               // unknown memory: processors only
      {-1, 0, 1},               // processor count at least 1
      {2'147'483'648, 8, 8},    // 2 GiB: 10 by memory, capped by processors
      {2'147'483'648, 16, 10},  // 10 by memory
      {419'430'399, 8, 1},      // just under 2 × 200 MiB
      {419'430'400, 8, 2},
      {std::numeric_limits<std::int64_t>::max(), 3, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(allowedSearchSlots(r.mem, r.cpus), r.want) << r.mem << " " << r.cpus;
}

TEST(SearchSlotPool, OneAtATimeWithLittleMemory) {
  SearchSlotPool pool([] { return std::int64_t{153'600'000}; }, [] { return 8; });
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  std::atomic<bool> granted{false};
  std::jthread waiter([&] {
    auto second = pool.acquire();
    granted = second.has_value();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(granted.load());  // still waiting behind the first
  first->release();
  first->release();  // idempotent: must not free a second slot
  waiter.join();
  EXPECT_TRUE(granted.load());
  EXPECT_EQ(pool.active(), 0);
}

TEST(SearchSlotPool, NoMeminfoUsesProcessors) {
  SearchSlotPool pool([] { return std::int64_t{-1}; }, [] { return 4; });
  std::vector<Lease> held;
  for (int i = 0; i < 4; ++i) {
    auto l = pool.acquire();
    ASSERT_TRUE(l);
    held.push_back(std::move(*l));
  }
  EXPECT_EQ(pool.active(), 4);
  // A fifth waits; a stop request while waiting refuses it.
  std::stop_source stop;
  std::atomic<bool> done{false}, granted{true};
  std::jthread waiter([&] {
    granted = pool.acquire(stop.get_token()).has_value();
    done = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load());
  stop.request_stop();
  waiter.join();
  EXPECT_FALSE(granted.load());
  EXPECT_EQ(pool.active(), 4);
  held.clear();
  EXPECT_EQ(pool.active(), 0);

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(pool.acquire(stopped.get_token()));  // already cancelled: refused at once
}

TEST(SearchSlotPool, LowMemoryRefusalLoggedOnce) {
  std::atomic<std::int64_t> mem{61'440'000};
  SearchSlotPool pool([&] { return mem.load(); }, [] { return 4; });
  const std::string line = "quality search: available RAM cannot fit 2 tiles; falling back to basic";
  auto countLines = [&](const std::string& s) {
    size_t n = 0;
    for (size_t p = s.find(line); p != std::string::npos; p = s.find(line, p + 1)) ++n;
    return n;
  };

  testing::internal::CaptureStderr();
  EXPECT_FALSE(pool.acquire());
  EXPECT_FALSE(pool.acquire());
  EXPECT_EQ(countLines(testing::internal::GetCapturedStderr()), 1u);

  // Memory recovers (a grant clears the flag), then runs short again: logged again.
  mem = 1'000'000'000;
  testing::internal::CaptureStderr();
  { EXPECT_TRUE(pool.acquire()); }
  mem = 1000;
  EXPECT_FALSE(pool.acquire());
  EXPECT_EQ(countLines(testing::internal::GetCapturedStderr()), 1u);
}

TEST(SearchSlotPool, LowMemoryWaitsWhileASearchIsActive) {
  std::atomic<std::int64_t> mem{-1};
  SearchSlotPool pool([&] { return mem.load(); }, [] { return 2; });
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  mem = 1000;  // now too little: a second search waits instead of refusing
  std::atomic<bool> granted{false};
  std::jthread waiter([&] { granted = pool.acquire().has_value(); });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(granted.load());
  first->release();  // none active and still short: refused
  waiter.join();
  EXPECT_FALSE(granted.load());
}

// Reservations count against available memory until given back; unknown
// memory grants every one.
TEST(SearchSlotPool, ReservationsAddUp) {
  std::int64_t mem = 1000;
  SearchSlotPool pool([&] { return mem; }, [] { return 2; });
  auto a = pool.reserve(600);
  ASSERT_TRUE(a);
  EXPECT_FALSE(pool.reserve(500));
  auto b = pool.reserve(400);
  EXPECT_TRUE(b);
  a->release();
  EXPECT_TRUE(pool.reserve(600));
  mem = -1;
  EXPECT_TRUE(pool.reserve(std::int64_t{1} << 50));
}

TEST(CpuTokenPool, CancelWhileWaiting) {
  CpuTokenPool pool(1);
  auto held = pool.acquire();
  ASSERT_TRUE(held);
  std::stop_source stop;
  Result<Lease> got = Lease();
  std::jthread waiter([&] { got = pool.acquire(stop.get_token()); });
  std::this_thread::sleep_for(20ms);
  stop.request_stop();
  waiter.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(ErrorKind::Cancelled));
  EXPECT_EQ(pool.held(), 1);
  held->release();
  EXPECT_EQ(pool.held(), 0);
  EXPECT_EQ(CpuTokenPool(0).capacity(), 1);
}

TEST(RunWithCPU, RunsUnderATokenAndHonoursCancel) {
  CpuTokenPool pool(2);
  int seen = -1;
  ASSERT_TRUE(runWithCPU({}, &pool, [&]() -> Status {
    seen = pool.held();
    return ok();
  }));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(pool.held(), 0);

  auto failed = runWithCPU({}, &pool, [] { return Status(fail("boom")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "boom");
  EXPECT_EQ(pool.held(), 0);

  std::stop_source stop;
  stop.request_stop();
  bool ran = false;
  auto r = runWithCPU(stop.get_token(), &pool, [&]() -> Status {
    ran = true;
    return ok();
  });
  EXPECT_FALSE(ran);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled));
  EXPECT_TRUE(runWithCPU({}, nullptr, [] { return ok(); }));  // no pool: granted at once
}

TEST(RunTilesWithPool, TwoProcessorsRunInOrderOnTheCaller) {
  CpuTokenPool pool(2);
  std::vector<int> order;
  std::set<std::thread::id> threads;
  ASSERT_TRUE(runTilesWithPool({}, 6, &pool, [&](int i) -> Status {
    order.push_back(i);
    threads.insert(std::this_thread::get_id());
    return ok();
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(threads, (std::set<std::thread::id>{std::this_thread::get_id()}));

  // Stops at the first error.
  order.clear();
  auto r = runTilesWithPool({}, 6, &pool, [&](int i) -> Status {
    order.push_back(i);
    if (i == 2) return fail("tile 2 failed");
    return ok();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "tile 2 failed");
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(runTilesWithPool({}, 0, &pool, [](int) { return Status(fail("never")); }));

  // An exception that escapes a step, on one thread or several, is the
  // search's error, never the end of the process.
  for (int cpus : {1, 4}) {
    CpuTokenPool tokens(cpus);
    auto thrown = runTilesWithPool({}, 6, &tokens, [](int i) -> Status {
      if (i == 3) throw std::runtime_error("tile 3 threw");
      return ok();
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().text, "internal error: tile 3 threw");
  }
}

TEST(RunTilesWithPool, WorkersCoverEveryIndexOnce) {
  CpuTokenPool pool(4);
  std::vector<std::atomic<int>> hits(37);
  ASSERT_TRUE(runTilesWithPool({}, 37, &pool, [&](int i) -> Status {
    hits[static_cast<size_t>(i)]++;
    return ok();
  }));
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_EQ(pool.held(), 0);
}

TEST(RunTilesWithPool, FirstErrorStopsTheOtherWorkers) {
  CpuTokenPool pool(4);
  std::atomic<int> ran{0};
  auto r = runTilesWithPool({}, 10000, &pool, [&](int i) -> Status {
    ran++;
    if (i == 3) return fail("tile 3 failed");
    std::this_thread::sleep_for(100us);
    return ok();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "tile 3 failed");
  EXPECT_LT(ran.load(), 10000);
  EXPECT_EQ(pool.held(), 0);
}

TEST(RunTilesWithPool, ParentCancellationStopsWorkers) {
  CpuTokenPool pool(4);
  std::stop_source stop;
  std::atomic<int> ran{0};
  auto r = runTilesWithPool(stop.get_token(), 10000, &pool, [&](int) -> Status {
    if (++ran == 5) stop.request_stop();
    return ok();
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Cancelled));
  EXPECT_LT(ran.load(), 10000);
}

// Eight searches' worth of steps at once: whole-image steps and tile steps
// of every search draw on one token pool, whose bound must hold throughout.
TEST(SearchResourcesConcurrency, TokensNeverExceedCapacity) {
  for (int capacity : {2, 3}) {  // 2: tiles on the caller; 3: tile workers
    CpuTokenPool pool(capacity);
    SearchSlotPool slots([] { return std::int64_t{-1}; }, [] { return 8; });
    std::atomic<int> running{0}, peak{0}, steps{0};
    auto step = [&]() -> Status {
      int now = ++running;
      for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
      }
      std::this_thread::sleep_for(200us);
      --running;
      ++steps;
      return ok();
    };
    {
      std::vector<std::jthread> searches;
      for (int s = 0; s < 8; ++s) {
        searches.emplace_back([&] {
          auto slot = slots.acquire();
          ASSERT_TRUE(slot);
          for (int pass = 0; pass < 3; ++pass) {
            ASSERT_TRUE(runWithCPU({}, &pool, step));                                  // a whole-image step
            ASSERT_TRUE(runTilesWithPool({}, 6, &pool, [&](int) { return step(); }));  // tiles
          }
        });
      }
    }
    EXPECT_EQ(steps.load(), 8 * 3 * 7);
    EXPECT_LE(peak.load(), capacity);
    EXPECT_GE(peak.load(), 1);
    EXPECT_EQ(pool.held(), 0);
    EXPECT_EQ(slots.active(), 0);
  }
}

}  // namespace
}  // namespace vesk::imaging
