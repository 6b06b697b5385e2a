#include "pipeline/pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "imaging/cache_control.h"
#include "pipeline/item.h"

namespace vesk::pipeline {
namespace {

// An unbuffered queue: put waits until a worker has taken the item (or the
// stop is requested, in which case the item stays with the feeder).
class Handoff {
 public:
  // True when a worker took the item; false when stopped first.
  bool put(const Item* item, std::stop_token stop) {
    std::unique_lock lock(mu_);
    slot_ = item;
    changed_.notify_all();
    // Wakes the wait when the stop is requested (condition_variable_any
    // registers the callback under our mutex, so no wake-up is lost).
    changed_.wait(lock, stop, [&] { return slot_ == nullptr; });
    if (slot_ != nullptr) {
      slot_ = nullptr;
      return false;
    }
    return true;
  }

  // The next item, or nullptr once the queue is closed and empty.
  const Item* take() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return slot_ != nullptr || closed_; });
    const Item* item = std::exchange(slot_, nullptr);
    if (item != nullptr) changed_.notify_all();
    return item;
  }

  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  const Item* slot_ = nullptr;
  bool closed_ = false;
};

Result cancelledResult(const Item& item) {
  Result r;
  r.Index = item.Index;
  r.Source = item.Source;
  r.Err = cancelledError();
  return r;
}

void report(const ResultFunc& onResult, const Result& r) {
  if (onResult) onResult(r);
}

// processItem on a worker thread, with a last resort: an exception that
// escapes (an allocation failure, a fault of ours) fails this item's
// variants instead of ending the process and the batch with it.
std::vector<Result> processItemGuarded(const Item& item, const imaging::ProgressFunc& progress,
                                       const imaging::PreviewReadyFunc& previewReady) {
  try {
    return processItem(item.Index, item.Source, item.Variants, progress, previewReady);
  } catch (const std::exception& e) {
    return failedResults(item.Index, item.Source, item.Variants.size(),
                         Error(sformat("internal error: %s", e.what())));
  } catch (...) {
    return failedResults(item.Index, item.Source, item.Variants.size(), Error("internal error"));
  }
}

}  // namespace

Error cancelledError() { return Error(ErrorKind::Cancelled, std::string(kCancelledText)); }

bool isCancelledError(const Error& e) { return e.is(ErrorKind::Cancelled); }

int DefaultWorkers() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void RunProgress(std::stop_token stop, const std::vector<Item>& items, int workers,
                 const ResultFunc& onResult, const ItemProgressFunc& onProgress) {
  imaging::SuspendOperationCache();
  RunPreview(std::move(stop), items, workers, onResult, onProgress, nullptr);
  imaging::ResumeOperationCache();
}

void RunPreview(std::stop_token stop, const std::vector<Item>& items, int workers, const ResultFunc& onResult,
                const ItemProgressFunc& onProgress, const imaging::PreviewReadyFunc& previewReady) {
  if (workers <= 0) workers = DefaultWorkers();
  if (items.empty()) return;

  Handoff queue;
  auto work = [&] {
    while (const Item* item = queue.take()) {
      if (stop.stop_requested()) {
        report(onResult, cancelledResult(*item));
        continue;
      }
      imaging::ProgressFunc progress;
      if (onProgress) {
        progress = [&onProgress, item](int percent) {
          onProgress(item->Index, item->Source, item->Variants, percent);
        };
      }
      for (const Result& r : processItemGuarded(*item, progress, previewReady)) report(onResult, r);
    }
  };
  {
    // Joined at the end of this block: the workers first (they drain the
    // queue until the feeder closes it), then the feeder.
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) pool.emplace_back(work);
    std::jthread feeder([&] {
      for (const Item& item : items) {
        if (!queue.put(&item, stop)) report(onResult, cancelledResult(item));
      }
      queue.close();
    });
    feeder.join();
  }
}

}  // namespace vesk::pipeline
