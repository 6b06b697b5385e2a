#include "pipeline/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_test_util.h"
#include "imaging/cache_control.h"
#include "pipeline/file_ops.h"
#include "pipeline_fixtures.h"
#include "support/testdata.h"

namespace vesk::pipeline {
namespace {

namespace fs = std::filesystem;

// An automatic JPEG with the perceptual search: its finished encode reports
// progress even for images too small for libvips to signal any.
Variant searchedJPEG() {
  Variant v = test::variantOf(test::autoSettings("jpeg"));
  v.Settings.Strategy = imaging::QualityStrategy::Enhanced;
  return v;
}

// n small sources (large enough to be searched), each with the given variants.
std::vector<Item> makeItems(const fs::path& dir, int n, const std::vector<Variant>& variants) {
  std::vector<Item> items;
  for (int i = 0; i < n; ++i) {
    Item it;
    it.Index = 100 + i;
    it.Source = test::saveImage(test::noisyPhoto(80 + i, 64, static_cast<unsigned>(i)), dir,
                                "src" + std::to_string(i) + ".png");
    it.Variants = variants;
    items.push_back(it);
  }
  return items;
}

// Results collected from any thread.
struct Collector {
  std::mutex mu;
  std::vector<Result> results;
  std::set<std::thread::id> threads;
  ResultFunc fn() {
    return [this](const Result& r) {
      std::lock_guard lock(mu);
      results.push_back(r);
      threads.insert(std::this_thread::get_id());
    };
  }
};

TEST(Pool, TwentyItemsOnFourWorkers) {
  test::TempDir dir;
  Variant webp = test::variantOf(test::autoSettings("webp"));
  auto items = makeItems(dir.path(), 20, {searchedJPEG(), webp});
  Collector c;
  std::atomic<int> progressCalls{0};
  RunProgress(std::stop_token(), items, 4, c.fn(),
              [&](int, const std::string&, const std::vector<Variant>& v, int percent) {
                EXPECT_EQ(v.size(), 2u);
                EXPECT_GE(percent, 0);
                EXPECT_LE(percent, 100);
                progressCalls++;
              });
  ASSERT_EQ(c.results.size(), 40u);
  std::map<std::pair<int, int>, const Result*> seen;
  for (const Result& r : c.results) {
    EXPECT_FALSE(r.Err) << r.Source << ": " << r.Err->text;
    EXPECT_TRUE(seen.emplace(std::pair(r.Index, r.Variant), &r).second) << r.Index << "/" << r.Variant;
    EXPECT_TRUE(fs::exists(r.OutputPath)) << r.OutputPath;
  }
  for (const Item& it : items) {
    ASSERT_TRUE(seen.count({it.Index, 0}) && seen.count({it.Index, 1}));
    EXPECT_EQ(seen[std::pair(it.Index, 0)]->Source, it.Source);
  }
  EXPECT_GT(progressCalls.load(), 0);
  EXPECT_GE(c.threads.size(), 2u);  // the work was spread over workers
  EXPECT_EQ(imaging::operationCacheSuspensions(), 0);
}

TEST(Pool, CancelAfterThreeStarted) {
  test::TempDir dir;
  auto items = makeItems(dir.path(), 12, {test::variantOf(test::manualJPEG(70))});
  std::stop_source stop;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  // Every variant draws one random name part once it is under way: the
  // first three hold their workers there until all three are in progress,
  // and the third cancels the batch.
  FileHooks hooks = defaultFileHooks();
  auto random = hooks.random;
  hooks.random = [&](std::span<std::uint8_t> buf) {
    std::unique_lock lock(mu);
    if (++started == 3) {
      stop.request_stop();
      cv.notify_all();
    }
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= 3; });
    return random(buf);
  };
  Collector c;
  {
    ScopedFileHooks scoped(hooks);
    RunPreview(stop.get_token(), items, 3, c.fn(), nullptr, nullptr);
  }
  EXPECT_EQ(started, 3);
  ASSERT_EQ(c.results.size(), items.size());
  int finished = 0;
  for (const Result& r : c.results) {
    if (!r.Err) {
      EXPECT_TRUE(fs::exists(r.OutputPath));
      finished++;
      continue;
    }
    EXPECT_TRUE(isCancelledError(*r.Err)) << r.Err->text;
    EXPECT_EQ(r.Err->text, kCancelledText);
    EXPECT_EQ(r.OutputPath, "");
    EXPECT_EQ(r.Variant, 0);
  }
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(test::names(dir.path()).size(), items.size() + 3);
}

TEST(Pool, CancelledBeforeStartAndEmptyBatches) {
  test::TempDir dir;
  auto items = makeItems(dir.path(), 5,
                         {test::variantOf(test::manualJPEG(70)), test::variantOf(test::manualJPEG(60))});
  std::stop_source stop;
  stop.request_stop();
  Collector c;
  RunPreview(stop.get_token(), items, 0, c.fn(), nullptr, nullptr);
  ASSERT_EQ(c.results.size(), 5u);  // one per item, not per variant
  std::set<int> indexes;
  for (const Result& r : c.results) {
    ASSERT_TRUE(r.Err);
    EXPECT_TRUE(isCancelledError(*r.Err));
    indexes.insert(r.Index);
  }
  EXPECT_EQ(indexes.size(), 5u);
  EXPECT_EQ(test::names(dir.path()).size(), 5u);  // nothing written

  Collector none;
  RunProgress(std::stop_token(), {}, 4, none.fn(), nullptr);
  EXPECT_TRUE(none.results.empty());
  EXPECT_GE(DefaultWorkers(), 1);
}

// Sources that differ only in their suffix all map to one output name. Run
// at once, the policy must hold as if they ran one after another: "Don't
// replace" writes the name once and skips the rest (none overwrites
// another's output and calls it a success), "unique name" gives each its own
// file.
TEST(Pool, SourcesSharingAnOutputNameOnFourWorkers) {
  for (const char* policy : {"", "unique_name"}) {
    SCOPED_TRACE(std::string("policy \"") + policy + "\"");
    test::TempDir dir;
    std::vector<Item> items;
    const char* const kSuffixes[] = {"png", "jpg", "tif", "gif", "webp", "jpeg", "tiff", "PNG"};
    int i = 0;
    for (const char* suffix : kSuffixes) {
      Item it;
      it.Index = i;
      it.Source = test::saveImage(test::noisyPhoto(64, 48, static_cast<unsigned>(i)), dir.path(),
                                  std::string("pic.") + suffix);
      Variant v = test::variantOf(test::manualJPEG(70));
      v.Settings.Format = "avif";
      v.Settings.AVIF.Quality = 50;
      v.Settings.FileHandling.IfExists = ParseExistsPolicy(policy).value();
      it.Variants = {v};
      items.push_back(it);
      ++i;
    }
    Collector c;
    RunProgress({}, items, 4, c.fn(), nullptr);
    ASSERT_EQ(c.results.size(), items.size());
    std::set<std::string> outputs;
    int ok = 0, skipped = 0;
    for (const Result& r : c.results) {
      ASSERT_FALSE(r.Err) << r.Source << ": " << r.Err->text;
      if (r.Skipped) {
        ++skipped;
        continue;
      }
      ++ok;
      EXPECT_TRUE(outputs.insert(r.OutputPath).second) << "two results claim " << r.OutputPath;
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(r.OutputPath)), r.OutputSize) << r.OutputPath;
    }
    if (std::string(policy).empty()) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(skipped, static_cast<int>(items.size()) - 1);
    } else {
      EXPECT_EQ(ok, static_cast<int>(items.size()));
    }
    for (const std::string& name : test::names(dir.path())) EXPECT_FALSE(isTemporaryOutputName(name)) << name;
  }
}

// An exception that escapes an item on a worker (a library's allocation
// failure, a fault of ours) fails that item's variants; the process, the
// other items and the folder are unharmed.
TEST(Pool, AnEscapedExceptionFailsOnlyItsItem) {
  test::TempDir dir;
  auto items = makeItems(
      dir.path(), 4, {test::variantOf(test::manualJPEG(70)), test::variantOf(test::autoSettings("webp"))});
  FileHooks hooks = defaultFileHooks();
  auto move = hooks.renameNoReplace;
  hooks.renameNoReplace = [move](const std::string& from, const std::string& to) -> FileStatus {
    if (to.find("src1") != std::string::npos) throw std::runtime_error("boom");
    return move(from, to);
  };
  ScopedFileHooks scoped(hooks);
  Collector c;
  RunProgress(std::stop_token(), items, 2, c.fn(), nullptr);
  ASSERT_EQ(c.results.size(), 8u);
  for (const Result& r : c.results) {
    if (r.Index == 101) {
      ASSERT_TRUE(r.Err);
      EXPECT_EQ(r.Err->text, "internal error: boom");
    } else {
      EXPECT_FALSE(r.Err) << r.Err->text;
    }
  }
  for (const auto& name : test::names(dir.path())) EXPECT_FALSE(isTemporaryOutputName(name)) << name;
}

}  // namespace
}  // namespace vesk::pipeline
