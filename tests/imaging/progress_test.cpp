#include "imaging/progress.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <mutex>
#include <vector>

#include "imaging/cache_control.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {
namespace {

TEST(Progress, OnlyStrictlyIncreasingClampedValuesArrive) {
  struct Row {
    const char* name;
    std::vector<int> reports, want;
  };
  const std::vector<Row> rows = {
      {"repeats and steps back", {10, 5, 10, 40}, {10, 40}},
      {"above 100", {150, 100}, {100}},
      {"below 0", {-20, 0, 1}, {0, 1}},
      {"full run", {0, 50, 100, 100}, {0, 50, 100}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int> got;
    std::uint64_t id = registerProgress([&](int p) { got.push_back(p); });
    for (int p : r.reports) deliverProgress(id, p);
    unregisterProgress(id);
    deliverProgress(id, 100);  // after removal: ignored
    EXPECT_EQ(got, r.want);
  }
}

TEST(Progress, IdsAreDistinctAndUnknownIdsIgnored) {
  std::uint64_t a = registerProgress([](int) {});
  std::uint64_t b = registerProgress([](int) {});
  EXPECT_GE(a, 1u);
  EXPECT_GT(b, a);
  unregisterProgress(a);
  unregisterProgress(b);
  deliverProgress(0, 50);
  deliverProgress(b + 1000, 50);
  std::uint64_t none = registerProgress(nullptr);  // a slot without callback
  deliverProgress(none, 10);
  unregisterProgress(none);
}

// A real render: attach to an image, compute it, and see mapped, strictly
// increasing reports. libvips raises "eval" on its worker threads and gives
// no final 100 for an in-memory render (it ends on "posteval").
TEST(Progress, EvalOfARenderReachesTheCallback) {
  ASSERT_TRUE(Init());
  // libvips reports per finished tile strip, so the image must span several.
  VipsImage* black = nullptr;
  VipsImage* lifted = nullptr;
  ASSERT_EQ(vips_black(&black, 1500, 1500, "bands", 3, nullptr), 0);
  ASSERT_EQ(vips_linear1(black, &lifted, 1.0, 5.0, nullptr), 0);
  g_object_unref(black);
  Image im = Image::adopt(lifted);
  std::mutex mu;
  std::vector<int> got;
  im.OnProgress = [&](int p) {
    std::lock_guard lock(mu);
    got.push_back(p);
  };
  Status s = im.withMappedProgress(im.vips(), 30, 100, [&]() -> Status {
    size_t len = 0;
    void* px = vesk_vips_write_to_memory(im.vips(), &len, nullptr);
    if (px == nullptr) return fail("render failed");
    g_free(px);
    return ok();
  });
  ASSERT_TRUE(s);
  std::unique_lock lock(mu);
  // How many reports arrive depends on libvips' timing, so only their range
  // and order are checked. Raw reports strictly increase; mapped into 30..100
  // with truncation two of them may land on the same value.
  ASSERT_GE(got.size(), 1u);
  EXPECT_GE(got.front(), 30);
  EXPECT_LE(got.back(), 100);
  for (size_t i = 1; i < got.size(); i++) EXPECT_GE(got[i], got[i - 1]);
  // The caller's callback is back in place, unmapped.
  got.clear();
  lock.unlock();
  im.OnProgress(10);
  EXPECT_EQ(got, std::vector<int>{10});
}

TEST(Progress, MappedRangeAndErrorsPassThrough) {
  std::vector<int> got;
  Image im;
  im.OnProgress = [&](int p) { got.push_back(p); };
  Status s = im.withMappedProgress(nullptr, 30, 100, [&]() -> Status {
    im.OnProgress(0);
    im.OnProgress(50);
    im.OnProgress(100);
    im.OnProgress(170);
    return fail("encode failed");
  });
  EXPECT_EQ(s.error().text, "encode failed");
  EXPECT_EQ(got, (std::vector<int>{30, 65, 100, 100}));
  // Empty range: the callback is used as it is.
  got.clear();
  ASSERT_TRUE(im.withMappedProgress(nullptr, 50, 50, [&]() -> Status {
    im.OnProgress(7);
    return ok();
  }));
  EXPECT_EQ(got, std::vector<int>{7});
}

TEST(OperationCache, NestedSuspendAndDrop) {
  ASSERT_TRUE(Init());
  ASSERT_EQ(operationCacheSuspensions(), 0);
  ASSERT_EQ(vips_cache_get_max(), kDefaultCacheOperations);
  SuspendOperationCache();
  SuspendOperationCache();
  EXPECT_EQ(vips_cache_get_max(), 0);
  ResumeOperationCache();
  EXPECT_EQ(vips_cache_get_max(), 0);
  DropOperationCache();  // while suspended: stays off
  EXPECT_EQ(vips_cache_get_max(), 0);
  ResumeOperationCache();
  EXPECT_EQ(vips_cache_get_max(), kDefaultCacheOperations);
  EXPECT_EQ(vips_cache_get_max_mem(), size_t{kDefaultCacheMemoryMB} * 1048576);
  ResumeOperationCache();  // one too many: nothing changes
  EXPECT_EQ(operationCacheSuspensions(), 0);
  EXPECT_EQ(vips_cache_get_max(), kDefaultCacheOperations);
  DropOperationCache();
  EXPECT_EQ(vips_cache_get_max(), kDefaultCacheOperations);
  EXPECT_EQ(vips_cache_get_size(), 0);

  SetOperationCache(10, -1, -1);
  EXPECT_EQ(vips_cache_get_max(), 10);
  EXPECT_EQ(vips_cache_get_max_mem(), size_t{kDefaultCacheMemoryMB} * 1048576);
  SetOperationCache(kDefaultCacheOperations, kDefaultCacheMemoryMB, -1);
}

}  // namespace
}  // namespace vesk::imaging
