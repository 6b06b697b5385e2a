/*
 * Tests the preview runner, which encodes one source file into a job folder of a preview store,
 * caches the result and hands it to a ready callback. A fake pipeline records each call and holds
 * it until the test releases a permit. That lets a test inspect the runner while a job is in
 * flight, start a newer job to supersede it, or stop it midway. Deliveries collects every ready
 * callback, which arrives on the runner's threads, and lets the test wait for a count. Destroying
 * the runner joins its threads, so checks made after finish() see all that will ever arrive. The
 * last test runs the real pipeline on a small PNG with a do-nothing script set through
 * VESK_PNG_ADVANCED.
 */
#include "gui/preview/preview_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a loaded machine; only reached when something is wrong.
constexpr auto kWait = 20s;

void writeFile(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// What the fake pipeline does with its one item once released.
using Behaviour = std::function<void(const pipeline::Item&, const pipeline::ResultFunc&,
                                     const pipeline::ItemProgressFunc&, const imaging::PreviewReadyFunc&)>;

// Writes the output into the job folder and reports it.
void encode(const pipeline::Item& item, const pipeline::ResultFunc& onResult,
            const pipeline::ItemProgressFunc& onProgress, const imaging::PreviewReadyFunc&) {
  // Only the first variant is used; the runner is expected to build each item with exactly one.
  const pipeline::Variant& v = item.Variants.at(0);
  onProgress(item.Index, item.Source, item.Variants, 40);
  onProgress(item.Index, item.Source, item.Variants, 140);
  // Destination here is the job folder the runner substituted, not the configured one.
  const std::string out = v.Settings.Destination + "/out.webp";
  writeFile(out);
  // The warning, the search flag and the applied quality 71 are what the delivery and cache-hit
  // checks look for later.
  onResult({.Source = item.Source,
            .OutputPath = out,
            .Warning = "grew",
            .HasQualitySearch = true,
            .Applied = {.Format = "webp", .WebP = {.Quality = 71}},
            .HasApplied = true});
}

// The pool, held at a barrier until the test releases each call.
class FakePipeline {
 public:
  // Copies of each call's arguments, readable after the run returns; the stop token stays tied to
  // the runner's stop source, so stop_requested shows later whether the job was cancelled.
  struct Call {
    std::vector<pipeline::Item> items;
    int workers = 0;
    std::stop_token stop;
  };

  previewRunner::RunFunc run() {
    return [this](std::stop_token stop, const std::vector<pipeline::Item>& items, int workers,
                  const pipeline::ResultFunc& onResult, const pipeline::ItemProgressFunc& onProgress,
                  const imaging::PreviewReadyFunc& ready) {
      // Copied under the lock and run outside it, so the lock is not held while the behaviour
      // calls back into the runner and Deliveries.
      Behaviour b;
      {
        std::unique_lock lock(mu_);
        // Recording the call and notifying wakes any waitCalls before the call blocks on its
        // permit.
        calls_.push_back({items, workers, stop});
        cv_.notify_all();
        // If no permit comes within kWait the test fails, but the call still goes on so the runner
        // can finish.
        if (!cv_.wait_for(lock, kWait, [&] { return permits_ > 0; })) ADD_FAILURE() << "never released";
        --permits_;
        b = behaviour;
      }
      b(items.at(0), onResult, onProgress, ready);
    };
  }

  // True once at least n calls were recorded; false on timeout.
  bool waitCalls(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return calls_.size() >= n; });
  }
  void release(int n = 1) {
    std::lock_guard lock(mu_);
    // Permits add up, so a release given before the call arrives lets it pass at once; this is why
    // tests may release without waiting for the call.
    permits_ += n;
    cv_.notify_all();
  }
  // A copy taken under the lock, so it is safe while the runner's threads still push.
  std::vector<Call> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  Behaviour behaviour = encode;  // set before the first launch

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  int permits_ = 0;
};

// Everything the ready callback received.
class Deliveries {
 public:
  struct Got {
    std::string path, warning;
    std::optional<Error> error;
    previewRequest request;
  };

  // Runs on the runner's threads, hence the lock and the notification for waitFor.
  previewRunner::ReadyFunc ready() {
    return [this](const std::string& path, const std::string& warning, const std::optional<Error>& error,
                  const previewRequest& request) {
      std::lock_guard lock(mu_);
      got_.push_back({path, warning, error, request});
      cv_.notify_all();
    };
  }
  bool waitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return got_.size() >= n; });
  }
  std::vector<Got> got() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Got> got_;
};

class PreviewRunner : public ::testing::Test {
 protected:
  // The source must exist so sourceStampOf can stamp it and the runner can read it.
  void SetUp() override { writeFile(source, "source pixels"); }

  void launch(bool sizeOnly = false, std::optional<guiutil::sourceStamp> shown = std::nullopt,
              previewRunner::ReadyFunc ready = {}) {
    // Every argument but sizeOnly, the shown stamp and the callback comes from the fixture;
    // without a callback the fixture's Deliveries collect the results.
    runner->launch(source, ops, true, false, sizeOnly, settings, shown, progress(),
                   ready ? std::move(ready) : deliveries.ready());
  }
  previewRunner::ProgressFunc progress() {
    return [this](int p) {
      // Progress arrives on the runner's thread, so the list is guarded.
      std::lock_guard lock(progressMu);
      percents.push_back(p);
    };
  }
  guiutil::previewCacheKey key() const {
    // The cache key the runner is expected to use for this job, built from the store's features
    // for the source.
    return guiutil::previewKeyFromJob(source, ops, store.lookupFeatures(source), settings);
  }
  guiutil::sourceStamp stamp() const { return guiutil::sourceStampOf(source).value(); }
  // Every job folder the store has made and still holds.
  std::vector<fs::path> jobDirs() const {
    std::vector<fs::path> dirs;
    // An empty root yields no folders instead of iterating an empty path, which would throw.
    if (store.root().empty()) return dirs;
    for (const auto& e : fs::directory_iterator(store.root()))
      if (e.is_directory()) dirs.push_back(e.path());
    return dirs;
  }
  // Joins every thread: whatever was to arrive has arrived.
  void finish() { runner.reset(); }

  test::TempDir tmp;
  const std::string source = tmp / "a.png";
  const std::vector<pipeline::Operation> ops{{.Name = "rotate", .Rotate = {90}}};
  // A destination and a delete-originals setting that a preview must not use; the first test
  // checks they are replaced.
  const pipeline::Settings settings{.Format = "webp",
                                    .Destination = "/never/here",
                                    .FileHandling = {.DeleteOriginals = true, .OutputSuffix = "-x"}};
  // Mutable so the const helpers key() and jobDirs() can query the store.
  mutable previewStore store{tmp.path()};
  FakePipeline pipe;
  Deliveries deliveries;
  std::mutex progressMu;
  std::vector<int> percents;
  // Declared after the store, pipe and deliveries, so it is destroyed first while everything its
  // threads use still exists; optional so finish() can destroy it early.
  std::optional<previewRunner> runner{std::in_place, store, pipe.run()};
};

TEST_F(PreviewRunner, RunsOneItemInAJobFolderAndCachesTheResult) {
  launch();
  ASSERT_TRUE(pipe.waitCalls(1));
  // While the fake holds the job, the runner reports the key as encoding and the source stamp as
  // being read.
  EXPECT_TRUE(runner->isEncoding(key()));
  EXPECT_TRUE(runner->isReading(stamp()));
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));
  finish();

  const auto call = pipe.calls().at(0);
  EXPECT_EQ(call.workers, 1);
  ASSERT_EQ(call.items.size(), 1u);
  const pipeline::Item& item = call.items[0];
  EXPECT_EQ(item.Index, 0);
  EXPECT_EQ(item.Source, source);
  ASSERT_EQ(item.Variants.size(), 1u);
  EXPECT_EQ(item.Variants[0].Operations, ops);
  const pipeline::Settings& eff = item.Variants[0].Settings;
  // Each job folder is a direct child of the store's root.
  EXPECT_EQ(fs::path(eff.Destination).parent_path(), store.root());
  EXPECT_EQ(eff.FileHandling, pipeline::FileHandling{}) << "a preview never touches the source";

  const auto got = deliveries.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, eff.Destination + "/out.webp");
  EXPECT_EQ(got[0].warning, "grew");
  EXPECT_FALSE(got[0].error);
  EXPECT_FALSE(got[0].request.provisional || got[0].request.sizeOnly);
  EXPECT_TRUE(got[0].request.stamped);
  EXPECT_EQ(got[0].request.key, key());
  // The fake reported 40 and 140; the runner passes 40 on and caps 140 at 100.
  EXPECT_EQ(percents, (std::vector{40, 100}));

  auto hit = store.lookup(stamp(), key());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->path, got[0].path);
  EXPECT_TRUE(hit->hasSearch);
  EXPECT_EQ(store.lookupApplied(stamp(), key())->WebP.Quality, 71);
}

TEST_F(PreviewRunner, CacheHitIsDeliveredWithoutRunning) {
  launch();
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));

  guiutil::sourceStamp other = stamp();
  // A shown stamp that differs from the file's real one; the real stamp and key still match the
  // cache, so the cached output is delivered without a second pipeline call and marked as a fresh
  // source.
  other.mtime += 1;
  launch(false, other);
  ASSERT_TRUE(deliveries.waitFor(2));
  finish();
  EXPECT_EQ(pipe.calls().size(), 1u);
  const auto got = deliveries.got();
  EXPECT_EQ(got[1].path, got[0].path);
  EXPECT_EQ(got[1].warning, "grew");
  EXPECT_TRUE(got[1].request.freshSource) << "the shown stamp differs";
  EXPECT_FALSE(got[0].request.freshSource);
  // Every launch takes a higher generation, cache hits included.
  EXPECT_GT(got[1].request.generation, got[0].request.generation);
}

TEST_F(PreviewRunner, NewerLaunchSupersedesTheRunningJob) {
  launch();
  ASSERT_TRUE(pipe.waitCalls(1));
  // Launched while the first job is still held, which supersedes it.
  launch();
  // Two permits, so the cancelled first call can also return and the runner can finish.
  pipe.release(2);
  ASSERT_TRUE(pipe.waitCalls(2));
  ASSERT_TRUE(deliveries.waitFor(1));
  finish();

  const auto calls = pipe.calls();
  EXPECT_TRUE(calls[0].stop.stop_requested()) << "the first job was cancelled";
  const auto got = deliveries.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(fs::path(got[0].path).parent_path(), calls[1].items[0].Variants[0].Settings.Destination);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(jobDirs().size(), 1u) << "the superseded job's folder is removed";
}

TEST_F(PreviewRunner, StopDropsEverything) {
  launch();
  ASSERT_TRUE(pipe.waitCalls(1));
  // Taken before stop so the test can show that this generation has become stale.
  const std::uint64_t g = runner->generation();
  runner->stop();
  EXPECT_FALSE(runner->isCurrent(g));
  EXPECT_FALSE(runner->isEncoding(key()));
  EXPECT_FALSE(runner->isReading(stamp()));
  pipe.release();
  finish();
  EXPECT_TRUE(pipe.calls()[0].stop.stop_requested());
  EXPECT_TRUE(deliveries.got().empty());
  // The fake never reported progress before it was released, so an empty list shows nothing from
  // the stopped job got through.
  EXPECT_TRUE(percents.empty()) << "progress of a stale job is dropped too";
  EXPECT_EQ(store.size(), 0u);
}

// Reports an early file, waits until it was delivered, then reports the
// final output (at `finalName` in the job folder).
Behaviour earlyThenFinal(Deliveries& deliveries, std::string earlyName, std::string finalName) {
  // Deliveries is captured by reference and must outlive the behaviour. A null ready means the
  // runner wants no early file. The second report names a file never written; the tests expect the
  // next delivery to be the final one, so that report must not produce one.
  return [&deliveries, earlyName, finalName](const pipeline::Item& item, const pipeline::ResultFunc& onResult,
                                             const pipeline::ItemProgressFunc&,
                                             const imaging::PreviewReadyFunc& ready) {
    const std::string dir = item.Variants[0].Settings.Destination;
    if (ready) {
      writeFile(dir + "/" + earlyName);
      ready(dir + "/" + earlyName);
      ready(dir + "/ignored.png");
      EXPECT_TRUE(deliveries.waitFor(1)) << "delivered while the encode goes on";
    }
    writeFile(dir + "/" + finalName);
    onResult({.Source = item.Source, .OutputPath = dir + "/" + finalName});
  };
}

TEST_F(PreviewRunner, EarlyOutputComesFirstAndTheFinalOnlyBringsTheSize) {
  struct Case {
    const char* early;
    bool earlyKept;
  };
  // An early file under its own name, removed once the final output arrives, and one that shares
  // the final output's name, so it still exists at the end.
  for (const Case c : {Case{"early.png", false}, Case{"out.png", true}}) {
    SCOPED_TRACE(c.early);
    Deliveries got;
    pipe.behaviour = earlyThenFinal(got, c.early, "out.png");
    previewStore fresh(tmp.path());  // no hit from the last case
    previewRunner r(fresh, pipe.run());
    // A launch of its own with the fourth flag true, on a runner bound to the fresh store.
    r.launch(source, ops, true, true, false, settings, std::nullopt, {}, got.ready());
    pipe.release();
    ASSERT_TRUE(got.waitFor(2));
    const auto g = got.got();
    EXPECT_TRUE(g[0].request.provisional);
    EXPECT_FALSE(g[0].request.sizeOnly);
    EXPECT_EQ(fs::path(g[0].path).filename(), c.early);
    EXPECT_EQ(g[0].warning, "");
    EXPECT_FALSE(g[1].request.provisional);
    EXPECT_TRUE(g[1].request.sizeOnly);
    // The final delivery only brings the size and asks to keep the provisional view.
    EXPECT_TRUE(g[1].request.keepView);
    EXPECT_EQ(fs::path(g[1].path).filename(), "out.png");
    EXPECT_TRUE(fs::exists(g[1].path));
    EXPECT_EQ(fs::exists(g[0].path), c.earlyKept);
  }
}

TEST_F(PreviewRunner, SizeOnlyJobGetsNoEarlyOutput) {
  pipe.behaviour = earlyThenFinal(deliveries, "early.png", "out.png");
  // A size-only job gets no early callback, so the fake goes straight to the final result.
  launch(true);
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));
  finish();
  const auto got = deliveries.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].request.sizeOnly);
  EXPECT_FALSE(got[0].request.provisional);
}

TEST_F(PreviewRunner, StaleDeliveryIsDroppedAndABlockedCallbackLetsGo) {
  // The pane's callback waits for the GUI thread, giving up once its
  // request is stale; here the "GUI thread" never answers.
  std::atomic<bool> gaveUp = false;
  auto ready = [&](const std::string& path, const std::string& warning, const std::optional<Error>& error,
                   const previewRequest& request) {
    deliveries.ready()(path, warning, error, request);
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Polls every 5 ms instead of waiting on a signal that never comes; stop() making the
    // generation stale is what lets the callback return and the runner be joined.
    while (runner->isCurrent(request.generation) && std::chrono::steady_clock::now() < deadline)
      never.wait_for(lock, 5ms);
    gaveUp = !runner->isCurrent(request.generation);
  };
  pipe.behaviour = earlyThenFinal(deliveries, "early.png", "out.png");
  launch(false, std::nullopt, ready);
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));
  // Stopped while the callback still blocks, so the final result the fake reports afterwards
  // belongs to a stale generation.
  runner->stop();
  finish();  // must not hang
  EXPECT_TRUE(gaveUp);
  const auto got = deliveries.got();
  ASSERT_EQ(got.size(), 1u) << "the final result came after stop";
  EXPECT_TRUE(got[0].request.provisional);
  // Nothing from the stopped job is cached, and its folder is removed.
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(jobDirs().empty());
}

TEST_F(PreviewRunner, FailuresAreDelivered) {
  struct Case {
    const char* name;
    Behaviour behaviour;
    std::string error;
  };
  // A pipeline error, no result at all, and a result without an output path; the last two report
  // the same error.
  const Case cases[] = {
      {"pipeline error",
       [](const pipeline::Item& item, const pipeline::ResultFunc& onResult, const auto&, const auto&) {
         onResult({.Source = item.Source, .Err = Error("decode failed")});
       },
       "decode failed"},
      {"no result", [](const auto&, const auto&, const auto&, const auto&) {},
       "optimizer produced no output"},
      {"no output path",
       [](const pipeline::Item& item, const pipeline::ResultFunc& onResult, const auto&, const auto&) {
         onResult({.Source = item.Source});
       },
       "optimizer produced no output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deliveries got;
    pipe.behaviour = c.behaviour;
    // The same runner for every case, with fresh Deliveries, so each case's failure is checked on
    // its own.
    runner->launch(source, ops, true, false, false, settings, std::nullopt, {}, got.ready());
    pipe.release();
    ASSERT_TRUE(got.waitFor(1));
    const auto g = got.got();
    ASSERT_TRUE(g[0].error);
    EXPECT_EQ(g[0].error->text, c.error);
    EXPECT_EQ(g[0].path, "");
  }
  finish();
  // Failed jobs leave nothing cached and no job folder behind.
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(jobDirs().empty());

  // No folder to work in: the store was closed.
  store.cleanup();
  Deliveries got;
  previewRunner r(store, pipe.run());
  // No permit is released: the error must come without a pipeline call, since the fake would
  // otherwise block.
  r.launch(source, ops, true, false, false, settings, std::nullopt, {}, got.ready());
  ASSERT_TRUE(got.waitFor(1));
  EXPECT_EQ(got.got()[0].error->text, "preview store closed");
}

TEST_F(PreviewRunner, SourceChangedDuringTheJobIsDeliveredButNotCached) {
  pipe.behaviour = [this](const pipeline::Item& item, const pipeline::ResultFunc& onResult,
                          const auto& progress, const auto& ready) {
    // Rewriting the source mid-job changes its stamp, so the finished output no longer matches
    // what was read.
    writeFile(source, "edited in another program");
    encode(item, onResult, progress, ready);
  };
  launch();
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));
  finish();
  EXPECT_FALSE(deliveries.got()[0].error);
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(PreviewRunner, ReplacedSourceIsEncodedAgain) {
  launch();
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(1));
  const guiutil::sourceStamp before = stamp();
  // Sets only the modification time (access time left as it is) to the old mtime in whole seconds
  // plus 5; for example 1000.5 s becomes 1005 s, so the new stamp differs and the cached entry no
  // longer applies.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {before.mtime / 1'000'000'000 + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  launch();
  pipe.release();
  ASSERT_TRUE(deliveries.waitFor(2));
  finish();
  EXPECT_EQ(pipe.calls().size(), 2u);
  const auto got = deliveries.got();
  EXPECT_NE(got[1].path, got[0].path);
  // Replacing the cache entry removed the old output file.
  EXPECT_FALSE(fs::exists(got[0].path)) << "the old file's preview was forgotten";
  EXPECT_EQ(store.size(), 1u);
}

// A 4x4 RGB PNG.
constexpr char kTinyPNG[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x02"
    "\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x29\x49\x44\x41\x54\x78\xda\x0d\xc7\x31\x01\x00\x00\x0c\xc2\x30"
    "\x84\x55\x18\x67\x45\x21\x70\xcb\x97\x24\x12\x1b\x17\x13\x04\x8b\xe3\x53\xa9\xad\xeb\x67\x32\x3b\x37\x0f"
    "\xa7\x63\x13\x41\x06\x1a\x2b\x55\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The real pool: a PNG whose slow recompression (a stand-in tool) follows a
// displayable standard file, which the runner owns and removes at the end.
TEST(PreviewRunnerPipeline, EarlyFileOfTheRealEncoderIsShownThenRemoved) {
  test::TempDir tmp;
  const std::string source = tmp / "a.png";
  // sizeof counts the string literal's closing NUL, which is not part of the file.
  std::ofstream(source, std::ios::binary).write(kTinyPNG, sizeof kTinyPNG - 1);
  const fs::path tool = tmp / "ect";
  writeFile(tool, "#!/bin/sh\nexit 0\n");
  fs::permissions(tool, fs::perms::owner_all);
  // Points the advanced PNG path at the script; it is unset again after the runner has finished.
  ASSERT_EQ(::setenv("VESK_PNG_ADVANCED", tool.c_str(), 1), 0);

  pipeline::Settings settings{.Format = "png", .Mode = pipeline::Mode::Manual};
  settings.PNG.Compressor = 1;
  previewStore store(tmp.path());
  Deliveries deliveries;
  {
    // No run function is given, so the runner uses the real pipeline.
    previewRunner runner(store);
    runner.launch(source, {}, true, false, false, settings, std::nullopt, {}, deliveries.ready());
    // Leaving this scope destroys the runner and joins its threads before the checks and before
    // the variable is unset.
    ASSERT_TRUE(deliveries.waitFor(2));
  }
  ::unsetenv("VESK_PNG_ADVANCED");

  const auto got = deliveries.got();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_FALSE(got[0].error) << got[0].error->text;
  ASSERT_FALSE(got[1].error) << got[1].error->text;
  EXPECT_TRUE(got[0].request.provisional);
  EXPECT_TRUE(got[1].request.sizeOnly);
  // The final output sits in a job folder directly under the store's root.
  EXPECT_EQ(fs::path(got[1].path).parent_path().parent_path(), store.root());
  EXPECT_NE(got[0].path, got[1].path);
  // The early file belonged to the runner and is gone, while the final output and its single cache
  // entry remain.
  EXPECT_FALSE(fs::exists(got[0].path));
  EXPECT_TRUE(fs::exists(got[1].path));
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace vesk::gui
