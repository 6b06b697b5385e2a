/*
 * Bridges native progress signals to C++ callbacks through a process-wide id registry guarded by
 * one mutex. attachProgress registers the callback, takes a reference on the image and connects
 * the native handler with the id. The handler reports through deliverProgress, which copies the
 * slot's shared_ptr under the lock and calls back outside it. A delivery that races with
 * unregistration therefore still has a live slot. detach undoes all three steps, and moves
 * transfer ownership.
 */
#include "imaging/progress.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "imaging/native_calls.h"

namespace vesk::imaging {

namespace {

struct ProgressSlot {
  ProgressFunc cb;
  // Starting at -1 lets a first report of 0 through.
  std::atomic<int> last{-1};
};

std::atomic<std::uint64_t> gNextId{1};
std::mutex gRegistryMutex;
std::unordered_map<std::uint64_t, std::shared_ptr<ProgressSlot>>& registry() {
  // The map is never destroyed, so it stays usable even during static destruction.
  static auto* m = new std::unordered_map<std::uint64_t, std::shared_ptr<ProgressSlot>>();
  return *m;
}

}  // namespace

std::uint64_t registerProgress(ProgressFunc cb) {
  auto slot = std::make_shared<ProgressSlot>();
  slot->cb = std::move(cb);
  // Ids start at 1, so 0 can mean "none" in ProgressAttachment.
  std::uint64_t id = gNextId.fetch_add(1);
  std::lock_guard lock(gRegistryMutex);
  registry().emplace(id, std::move(slot));
  return id;
}

void unregisterProgress(std::uint64_t id) {
  std::lock_guard lock(gRegistryMutex);
  registry().erase(id);
}

void deliverProgress(std::uint64_t id, int percent) {
  std::shared_ptr<ProgressSlot> slot;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = registry().find(id);
    if (it == registry().end()) return;
    // The callback runs without the mutex held, so it may register or unregister without
    // deadlocking.
    slot = it->second;
  }
  if (!slot || !slot->cb) return;
  int p = std::clamp(percent, 0, 100);
  int prev = slot->last.load();
  // Only the report that advances `last` calls back, so the callback sees a
  // strictly increasing sequence even when several threads report at once.
  do {
    // With last at 40, concurrent reports of 50 and 45 let only 50 through. A late 45 returns
    // here, and a failed exchange refreshes prev for the next check.
    if (p <= prev) return;
  } while (!slot->last.compare_exchange_weak(prev, p));
  slot->cb(p);
}

ProgressAttachment::ProgressAttachment(ProgressAttachment&& o) noexcept
    : img_(std::exchange(o.img_, nullptr)),
      id_(std::exchange(o.id_, 0)),
      handler_(std::exchange(o.handler_, 0)) {}

ProgressAttachment& ProgressAttachment::operator=(ProgressAttachment&& o) noexcept {
  if (this != &o) {
    // The current attachment is released before o's is taken, so the old handler and reference do
    // not leak.
    detach();
    img_ = std::exchange(o.img_, nullptr);
    id_ = std::exchange(o.id_, 0);
    handler_ = std::exchange(o.handler_, 0);
  }
  return *this;
}

void ProgressAttachment::detach() {
  if (img_ != nullptr) {
    vesk_image_disconnect_progress(img_, handler_);
    vesk_image_unref(img_);
  }
  if (id_ != 0) unregisterProgress(id_);
  img_ = nullptr;
  id_ = 0;
  handler_ = 0;
}

ProgressAttachment attachProgress(VeskImage* img, ProgressFunc cb) {
  ProgressAttachment a;
  // With no image or no callback, every field stays zero, which makes detach a no-op.
  if (img == nullptr || !cb) return a;
  a.id_ = registerProgress(std::move(cb));
  a.img_ = vesk_image_ref(img);
  a.handler_ = vesk_image_connect_progress(img, a.id_);
  return a;
}

}  // namespace vesk::imaging
