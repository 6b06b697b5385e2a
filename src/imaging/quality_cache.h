#pragma once
// The quality cache: the chosen quality, JPEG chroma and score of the last 64
// searches, keyed by everything that could change a search's outcome, least
// recently used dropped first. Lives for the process; thread-safe.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "imaging/options.h"

namespace vesk::imaging {

class Image;

struct QCacheKey {
  std::string path;        // source file; empty for an image without one
  std::int64_t size = 0;   // current file size, else the size recorded at load
  std::int64_t mtime = 0;  // modification time, ns since the epoch; 0 unknown
  int w = 0, h = 0;        // the searched image
  EncodeFormat format = EncodeFormat::JPEG;
  int preset = 0;
  int strategy = 0;
  int q0 = 0;
  bool removeICC = false;
  bool nearLossless = false;
  int effort = 0;
  bool progressive = false;
  int drawing = 0;
  bool greyscale = false;
  int subsample0 = 0;
  bool force444 = false;
  bool jpegAutoHQ = false;
  int transMode = 0;
  int bgR = 255, bgG = 255, bgB = 255;
  std::int64_t colors = 0;
  std::int64_t texture = 0;
  std::int64_t suitability = 0;
  int imageType = 0;
  int nTiles = 0;
  int tile0x = 0, tile0y = 0;
  std::string opKey;  // operations applied before encoding
  bool operator==(const QCacheKey&) const = default;
};

struct QCacheEntry {
  int q = 0;
  JPEGSubsample sub = JPEGSubsample::Auto;
  double score = 0;  // the written file's score, measured
  bool operator==(const QCacheEntry&) const = default;
};

class QualityCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  // The entry for key, which becomes the most recently used; empty on a miss.
  std::optional<QCacheEntry> get(const QCacheKey& key);
  // Stores or refreshes key as the most recently used, dropping the least
  // recently used entry when full.
  void put(const QCacheEntry& entry, const QCacheKey& key);
  std::size_t size() const;
  void clear();

 private:
  struct Slot {
    QCacheKey key;
    QCacheEntry entry;
  };
  mutable std::mutex mu_;
  std::list<Slot> slots_;  // oldest first
};

// The process's cache.
QualityCache& qualityCache();

// Identity of an image's source file version for the cache key.
struct SourceStamp {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const SourceStamp&) const = default;
};

// The source file's current size and modification time; when it cannot be
// examined (or the image has no path), the size recorded at load and time 0.
SourceStamp sourceCacheStamp(const Image& im);

}  // namespace vesk::imaging
