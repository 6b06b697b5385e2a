/*
 * Provides the admission controls of the search. A slot pool caps concurrent searches by available
 * memory and processor count, and also keeps a ledger of reserved bytes. A token pool caps
 * concurrent steps. Runners execute one step, or a set of tile steps, under tokens with
 * cancellation and exception capture. Each grant is a Lease built around the callback that gives
 * it back, and the process-wide pools are created on first use.
 */
#include "imaging/search_resources.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/strings.h"

namespace vesk::imaging {

namespace {
constexpr std::string_view kCancelledText = "quality search: cancelled";
}  // namespace

Error cancelledError() { return Error(ErrorKind::Cancelled, std::string(kCancelledText)); }

// Returns the available bytes, or -1 when no MemAvailable line exists or its value is malformed or
// negative. Only the first such line is read.
std::int64_t parseMemAvailable(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.starts_with("MemAvailable:")) continue;
    // Fields: "MemAvailable:", the count, the unit ("kB").
    std::istringstream fields{std::string(line)};
    std::string name, value;
    if (!(fields >> name >> value)) return -1;
    std::int64_t kib = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kib);
    if (ec != std::errc() || end != value.data() + value.size() || kib < 0) return -1;
    // Values of 2^53 KiB or more saturate to the largest int64, because multiplying them by 1024
    // would overflow.
    if (kib >= (std::int64_t{1} << 53)) return std::numeric_limits<std::int64_t>::max();
    return kib * 1024;
  }
  return -1;
}

std::int64_t memAvailable() {
  std::ifstream in("/proc/meminfo");
  if (!in) return -1;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return -1;
  return parseMemAvailable(ss.str());
}

int logicalProcessors() {
  unsigned n = std::thread::hardware_concurrency();
  // A zero from hardware_concurrency means unknown and is treated as 1. The count is capped at
  // 65536.
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, 1 << 16));
}

// Unknown memory (negative m) allows one slot per processor. Memory below the low mark allows
// none. Otherwise there is one slot per kBytesPerSearch bytes, at least 1 and at most c.
int allowedSearchSlots(std::int64_t m, int c) {
  c = std::max(c, 1);
  if (m < 0) return c;
  if (m < kLowMemoryBytes) return 0;
  return static_cast<int>(std::min<std::int64_t>(c, std::max<std::int64_t>(1, m / kBytesPerSearch)));
}

// ---- search slots -------------------------------------------------------

std::optional<Lease> SearchSlotPool::acquire(std::stop_token st) {
  if (st.stop_requested()) return std::nullopt;
  std::unique_lock lk(mu_);
  while (!st.stop_requested()) {
    // The limit is recomputed on every wake, since free memory changes while searches run.
    const int allowed = allowedSearchSlots(memFn_ ? memFn_() : -1, cpusFn_ ? cpusFn_() : 1);
    if (allowed > 0) loggedLowRAM_ = false;
    // With no slot allowed and none active, no release could ever come, so the call returns at
    // once. The low-RAM message is logged once per episode, and the flag resets when slots become
    // allowed again.
    if (allowed == 0 && active_ == 0) {
      const bool first = !std::exchange(loggedLowRAM_, true);
      lk.unlock();
      if (first) log::line("quality search: available RAM cannot fit 2 tiles; falling back to basic");
      return std::nullopt;
    }
    if (active_ < allowed) {
      ++active_;
      return Lease([this] { releaseOne(); });
    }
    // The wait watches the release count rather than active_, so every release wakes the waiters
    // to re-evaluate. A stop request ends the wait and the loop, returning nullopt.
    const std::uint64_t seen = releases_;
    cond_.wait(lk, st, [&] { return releases_ != seen; });
  }
  return std::nullopt;
}

std::optional<Lease> SearchSlotPool::reserve(std::int64_t bytes) {
  std::lock_guard lk(mu_);
  const std::int64_t m = memFn_ ? memFn_() : -1;
  // Reservations add up against available memory. When memory is unknown, every reservation is
  // granted.
  if (m >= 0 && m - reserved_ < bytes) return std::nullopt;
  reserved_ += bytes;
  return Lease([this, bytes] {
    std::lock_guard g(mu_);
    reserved_ -= bytes;
  });
}

void SearchSlotPool::releaseOne() {
  {
    std::lock_guard lk(mu_);
    if (active_ > 0) --active_;
    ++releases_;
  }
  cond_.notify_all();
}

int SearchSlotPool::active() const {
  std::lock_guard lk(mu_);
  return active_;
}

// ---- processor tokens ---------------------------------------------------

Result<Lease> CpuTokenPool::acquire(std::stop_token st) {
  if (st.stop_requested()) return fail(cancelledError());
  std::unique_lock lk(mu_);
  // The stop-aware wait returns false when stopped with no token free, which becomes a
  // cancellation.
  if (!cond_.wait(lk, st, [&] { return held_ < capacity_; })) return fail(cancelledError());
  ++held_;
  return Lease([this] {
    {
      std::lock_guard g(mu_);
      --held_;
    }
    cond_.notify_one();
  });
}

int CpuTokenPool::held() const {
  std::lock_guard lk(mu_);
  return held_;
}

SearchSlotPool& searchSlots() {
  static SearchSlotPool pool(&memAvailable, &logicalProcessors);
  return pool;
}

CpuTokenPool& cpuTokens() {
  static CpuTokenPool pool(logicalProcessors());
  return pool;
}

// ---- runners ------------------------------------------------------------

Status runWithCPU(std::stop_token st, CpuTokenPool* pool, const std::function<Status()>& step) {
  if (st.stop_requested()) return fail(cancelledError());
  Lease token;
  if (pool != nullptr) {
    auto got = pool->acquire(st);
    if (!got) return fail(got.error());
    token = std::move(*got);
  }
  if (st.stop_requested()) return fail(cancelledError());
  // Steps run on the search's own threads: an exception that escapes one (an
  // allocation failure, a fault of ours) fails the search instead of ending
  // the process.
  Status r = ok();
  try {
    r = step();
  } catch (const std::exception& e) {
    r = fail(sformat("internal error: %s", e.what()));
  } catch (...) {
    r = fail("internal error");
  }
  token.release();
  return r;
}

Status runTilesWithPool(std::stop_token st, int count, CpuTokenPool* pool,
                        const std::function<Status(int)>& step) {
  if (count <= 0) return ok();
  if (st.stop_requested()) return fail(cancelledError());
  const int cpus = pool != nullptr ? pool->capacity() : logicalProcessors();
  // With two processors or fewer, tiles run one after another on the calling thread.
  const int workers = cpus <= 2 ? 1 : std::min(count, cpus);
  if (workers == 1) {
    for (int i = 0; i < count; ++i) VESK_TRY(runWithCPU(st, pool, [&] { return step(i); }));
    return ok();
  }

  // The derived source follows the caller's stop and lets a failing worker stop the others.
  std::stop_source derived;
  std::stop_callback follow(st, [&derived] { derived.request_stop(); });
  std::mutex errMu;
  std::optional<Error> firstErr;
  auto record = [&](Error e) {
    std::lock_guard g(errMu);
    if (!firstErr) firstErr = std::move(e);
  };
  std::atomic<int> next{0};
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        const std::stop_token dt = derived.get_token();
        for (;;) {
          if (dt.stop_requested()) {
            record(cancelledError());
            return;
          }
          const int i = next.fetch_add(1);
          if (i >= count) return;
          Status r = runWithCPU(dt, pool, [&] { return step(i); });
          if (!r) {
            // The failing worker records its error before requesting stop, so its error, not the
            // others' cancellation, is the one kept.
            record(r.error());
            derived.request_stop();
            return;
          }
        }
      });
    }
  }  // joins every worker
  derived.request_stop();
  if (firstErr) return fail(*firstErr);
  // This catches a caller stop that arrived after the last tile had finished without error.
  if (st.stop_requested()) return fail(cancelledError());
  return ok();
}

}  // namespace vesk::imaging
