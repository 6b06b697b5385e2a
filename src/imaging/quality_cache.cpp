/*
 * Keeps a small least-recently-used map in a list under a mutex, oldest entry at the front.
 * Lookups scan at most kCapacity slots, and splicing a hit to the back marks it most recent.
 * sourceCacheStamp supplies the source-file part of the key.
 */
#include "imaging/quality_cache.h"

#include <sys/stat.h>

#include "imaging/image.h"

namespace vesk::imaging {

std::optional<QCacheEntry> QualityCache::get(const QCacheKey& key) {
  std::lock_guard lk(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->key == key) {
      // splice relinks the node in place without copying the key or entry.
      slots_.splice(slots_.end(), slots_, it);
      return slots_.back().entry;
    }
  }
  return std::nullopt;
}

void QualityCache::put(const QCacheEntry& entry, const QCacheKey& key) {
  std::lock_guard lk(mu_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->key == key) {
      it->entry = entry;
      slots_.splice(slots_.end(), slots_, it);
      return;
    }
  }
  while (slots_.size() >= kCapacity) slots_.pop_front();
  slots_.push_back(Slot{key, entry});
}

std::size_t QualityCache::size() const {
  std::lock_guard lk(mu_);
  return slots_.size();
}

void QualityCache::clear() {
  std::lock_guard lk(mu_);
  slots_.clear();
}

QualityCache& qualityCache() {
  static QualityCache cache;
  return cache;
}

SourceStamp sourceCacheStamp(const Image& im) {
  SourceStamp s{im.SourcePath(), im.sourceBytes(), 0};
  if (s.path.empty()) return s;
  struct stat st {};
  if (::stat(s.path.c_str(), &st) == 0) {
    s.size = static_cast<std::int64_t>(st.st_size);
    // The time is in whole nanoseconds, so 2 s plus 5 ns gives 2000000005.
    s.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  return s;
}

}  // namespace vesk::imaging
