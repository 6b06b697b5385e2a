/*
 * Tests the bounded quality cache and the source stamp that goes into its keys. The cache tests
 * store entries with put and read them with get, showing that it holds 64 entries, drops the least
 * recently used one, refreshes a key that is stored again, and misses when any single key field
 * differs. The stamp test writes a real PNG and loads it. It then changes the file's modification
 * time and finally deletes the file, checking that sourceCacheStamp follows the file on disk each
 * time.
 */
#include "imaging/quality_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

// Keys for one file, size and dimensions that differ only in q0, so distinct i give distinct
// entries; every other field keeps its default.
QCacheKey keyFor(int i) {
  QCacheKey k;
  k.path = "/photos/a.jpg";
  k.size = 1000;
  k.w = 640;
  k.h = 480;
  k.format = EncodeFormat::JPEG;
  k.q0 = i;
  return k;
}

TEST(QualityCache, EvictsLeastRecentlyUsed) {
  QualityCache c;
  // Exactly 64 distinct keys fill the cache without evicting anything, as the size check right
  // after shows.
  for (int i = 0; i < 64; ++i) c.put({i, JPEGSubsample::S420}, keyFor(i));
  EXPECT_EQ(c.size(), 64u);
  // Looking up the oldest makes it the newest, so the next store drops key 1.
  EXPECT_EQ(c.get(keyFor(0)), (QCacheEntry{0, JPEGSubsample::S420}));
  // Key 0 was just refreshed, so key 1 is now the least recently used and this store evicts it;
  // the size stays at 64.
  c.put({64, JPEGSubsample::S444}, keyFor(64));
  EXPECT_EQ(c.size(), 64u);
  EXPECT_TRUE(c.get(keyFor(0)));
  EXPECT_FALSE(c.get(keyFor(1)));
  EXPECT_EQ(c.get(keyFor(64)), (QCacheEntry{64, JPEGSubsample::S444}));
  // The 65th distinct key after that drops the then-oldest (key 2).
  c.put({65, JPEGSubsample::Auto}, keyFor(65));
  EXPECT_FALSE(c.get(keyFor(2)));
  EXPECT_TRUE(c.get(keyFor(3)));
}

TEST(QualityCache, StoreOfAnExistingKeyReplacesAndRefreshes) {
  QualityCache c;
  c.put({70, JPEGSubsample::S420}, keyFor(1));
  // Keys 2 to 64 add 63 entries, so the cache is full with key 1 as its oldest.
  for (int i = 2; i <= 64; ++i) c.put({i, JPEGSubsample::S420}, keyFor(i));
  c.put({81, JPEGSubsample::S444}, keyFor(1));  // refresh, not a new slot
  EXPECT_EQ(c.size(), 64u);
  c.put({0, JPEGSubsample::S420}, keyFor(99));  // drops key 2, now the oldest
  // The second value for key 1 replaced the first, and key 1 outlived the eviction because storing
  // it again made it the newest.
  EXPECT_EQ(c.get(keyFor(1)), (QCacheEntry{81, JPEGSubsample::S444}));
  EXPECT_FALSE(c.get(keyFor(2)));
}

// Every field takes part in the key: changing any one misses.
TEST(QualityCache, EveryKeyFieldCounts) {
  const std::vector<std::function<void(QCacheKey&)>> changes = {
      [](QCacheKey& k) { k.path = "/photos/b.jpg"; },
      [](QCacheKey& k) { k.size++; },
      [](QCacheKey& k) { k.mtime++; },
      [](QCacheKey& k) { k.w++; },
      [](QCacheKey& k) { k.h++; },
      [](QCacheKey& k) { k.format = EncodeFormat::WebP; },
      [](QCacheKey& k) { k.preset = 1; },
      [](QCacheKey& k) { k.strategy = 2; },
      [](QCacheKey& k) { k.q0++; },
      [](QCacheKey& k) { k.removeICC = true; },
      [](QCacheKey& k) { k.nearLossless = true; },
      [](QCacheKey& k) { k.effort = 6; },
      [](QCacheKey& k) { k.progressive = true; },
      [](QCacheKey& k) { k.drawing = 1; },
      [](QCacheKey& k) { k.greyscale = true; },
      [](QCacheKey& k) { k.subsample0 = 2; },
      [](QCacheKey& k) { k.force444 = true; },
      [](QCacheKey& k) { k.jpegAutoHQ = true; },
      [](QCacheKey& k) { k.transMode = 2; },
      [](QCacheKey& k) { k.bgR = 0; },
      [](QCacheKey& k) { k.bgG = 0; },
      [](QCacheKey& k) { k.bgB = 0; },
      [](QCacheKey& k) { k.colors = 257; },
      [](QCacheKey& k) { k.texture = 40; },
      [](QCacheKey& k) { k.suitability = 60; },
      [](QCacheKey& k) { k.imageType = 2; },
      [](QCacheKey& k) { k.nTiles = 6; },
      [](QCacheKey& k) { k.tile0x = 512; },
      [](QCacheKey& k) { k.tile0y = 512; },
      [](QCacheKey& k) { k.opKey = "resize"; },
  };
  QualityCache c;
  c.put({77, JPEGSubsample::S420}, keyFor(72));
  ASSERT_TRUE(c.get(keyFor(72)));
  // Each change is applied to a fresh copy of the stored key, so a miss can come only from that
  // one field.
  for (size_t i = 0; i < changes.size(); ++i) {
    QCacheKey k = keyFor(72);
    changes[i](k);
    EXPECT_FALSE(c.get(k)) << "change " << i;
  }
}

TEST(SourceCacheStamp, FollowsTheFileOnDisk) {
  ASSERT_TRUE(Init());
  test::TempDir dir;
  const auto path = dir / "small.png";
  VipsImage* black = nullptr;
  ASSERT_EQ(vips_black(&black, 16, 16, "bands", 3, nullptr), 0);
  ASSERT_EQ(vips_pngsave(black, path.c_str(), nullptr), 0);
  g_object_unref(black);
  auto im = Load(path.string());
  ASSERT_TRUE(im) << im.error().text;

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const SourceStamp first = sourceCacheStamp(*im);
  EXPECT_EQ(first.path, path.string());
  EXPECT_EQ(first.size, st.st_size);
  // The stamp's time is in nanoseconds: seconds times 1e9 plus the nanosecond part. For example,
  // 10 s and 5 ns give 10000000005.
  EXPECT_EQ(first.mtime, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);

  // Touching the file (a new modification time) changes the stamp.
  timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 123}};
  // UTIME_OMIT leaves the access time alone; only the modification time moves, to 5 s later plus
  // 123 ns.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const SourceStamp touched = sourceCacheStamp(*im);
  EXPECT_NE(touched, first);
  EXPECT_EQ(touched.mtime, (st.st_mtim.tv_sec + 5) * 1'000'000'000LL + 123);

  // A file that cannot be examined: the size recorded at load, time 0.
  std::filesystem::remove(path);
  const SourceStamp gone = sourceCacheStamp(*im);
  EXPECT_EQ(gone.path, path.string());
  // Once stat fails, the size falls back to what the image recorded at load and the time to 0,
  // while the path is kept.
  EXPECT_EQ(gone.size, im->sourceBytes());
  EXPECT_EQ(gone.mtime, 0);

  // An image without a path.
  EXPECT_EQ(sourceCacheStamp(Image()), (SourceStamp{"", 0, 0}));
}

}  // namespace
}  // namespace vesk::imaging
