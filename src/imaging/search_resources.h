#pragma once
// Process-wide resources of the perceptual quality search: search slots
// (bounded by processor count and available memory), processor tokens (one
// per logical processor, held by every encode or score step of any search)
// and the runners that spread a step's work over them.
//
// Lock order: a search takes a slot first, then a token per step; nothing
// waits for a token while holding a lock. All types here are thread-safe.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace vesk::imaging {

// The error of a search step whose stop token was triggered (kind Cancelled).
Error cancelledError();

// Below this much available memory no search starts unless one is already
// running (a third of 200 MiB).
inline constexpr std::int64_t kLowMemoryBytes = 69'905'066;
// Memory set aside per concurrent search: 200 MiB.
inline constexpr std::int64_t kBytesPerSearch = 209'715'200;

// "MemAvailable:" of a /proc/meminfo text in bytes; -1 when missing,
// negative or unparsable; INT64_MAX when the kibibyte count is 2^53 or more.
std::int64_t parseMemAvailable(std::string_view meminfo);
// parseMemAvailable of "/proc/meminfo"; -1 when it cannot be read.
std::int64_t memAvailable();
// Logical processors, at least 1.
int logicalProcessors();

// Searches allowed at once for available memory m (bytes, -1 unknown) and c
// processors: c when unknown, 0 below kLowMemoryBytes, else one per 200 MiB,
// at least 1 and at most c.
int allowedSearchSlots(std::int64_t m, int c);

// A held resource, given back by release() or destruction; only the first
// release counts. Move-only.
class Lease {
 public:
  Lease() = default;
  explicit Lease(std::function<void()> release) : release_(std::move(release)) {}
  ~Lease() { release(); }
  Lease(Lease&& o) noexcept : release_(std::exchange(o.release_, nullptr)) {}
  Lease& operator=(Lease&& o) noexcept {
    if (this != &o) {
      release();
      release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  void release() {
    if (auto fn = std::exchange(release_, nullptr)) fn();
  }

 private:
  std::function<void()> release_;
};

// Bounds concurrent searches. The memory and processor readings are
// functions so tests can inject them; both are called under the pool's lock.
class SearchSlotPool {
 public:
  using MemFn = std::function<std::int64_t()>;
  using CpusFn = std::function<int()>;
  SearchSlotPool(MemFn mem, CpusFn cpus) : memFn_(std::move(mem)), cpusFn_(std::move(cpus)) {}

  // Waits for a slot. Refused (empty) when the token is stopped before or
  // while waiting, or at once when memory allows no search and none is
  // active; that refusal logs "quality search: available RAM cannot fit 2
  // tiles; falling back to basic" once until memory is sufficient again.
  // A sufficient reading also wakes nobody by itself: waiters re-check when
  // a slot is released.
  std::optional<Lease> acquire(std::stop_token st = {});

  // Sets aside bytes for a step that needs memory in proportion to the
  // whole image (beyond the slot's share): granted while available memory
  // less what is already set aside covers it, or when memory is unknown;
  // empty otherwise. Never waits.
  std::optional<Lease> reserve(std::int64_t bytes);

  int active() const;

 private:
  void releaseOne();

  mutable std::mutex mu_;
  std::condition_variable_any cond_;
  int active_ = 0;
  std::uint64_t releases_ = 0;  // wakes waiters after each release
  std::int64_t reserved_ = 0;
  bool loggedLowRAM_ = false;
  MemFn memFn_;
  CpusFn cpusFn_;
};

// Processor tokens: at most capacity() steps hold one at a time.
class CpuTokenPool {
 public:
  explicit CpuTokenPool(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Waits for a token; the stop token's cancellation while waiting gives
  // cancelledError().
  Result<Lease> acquire(std::stop_token st = {});

  int capacity() const { return capacity_; }
  int held() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cond_;
  int held_ = 0;
  int capacity_;
};

// The process's pools, made on first use: slots from memAvailable and
// logicalProcessors, tokens one per logical processor.
SearchSlotPool& searchSlots();
CpuTokenPool& cpuTokens();

// Runs step while holding one token of pool (a null pool grants at once).
// A stopped token gives cancelledError() without running the step.
Status runWithCPU(std::stop_token st, CpuTokenPool* pool, const std::function<Status()>& step);

// Runs step(i) for i = 0 … count-1, each under runWithCPU. With a pool of 2
// or fewer tokens the steps run in order on the calling thread; otherwise on
// min(count, capacity) worker threads claiming indexes in increasing order.
// The first error stops the others from claiming more and is returned; all
// workers are joined before returning. step must write only its own index's
// results.
Status runTilesWithPool(std::stop_token st, int count, CpuTokenPool* pool,
                        const std::function<Status(int)>& step);

}  // namespace vesk::imaging
