#pragma once
// Runs the compare pane's previews: one job at a time, each on a thread of
// its own, through the pipeline's pool with one worker. A newer launch (or
// stop) supersedes every earlier job: its context is cancelled and nothing it
// produces reaches the callbacks any more. Finished previews go into the
// store, and a stamped request that the store already holds is answered from
// disk without encoding.
//
// Threads: construct, launch, stop, isEncoding, isReading and destroy on the
// GUI thread; generation and isCurrent on any thread. The callbacks run on
// job threads and must not touch widgets.
//
// The ready callback may block its job thread while it waits for the GUI
// thread, but it must give up as soon as isCurrent(request.generation) turns
// false (poll it, or wait with a time-out). stop() makes every request stale,
// so stop() followed by the destructor's join cannot deadlock on a callback
// that keeps that rule, even once the GUI thread has stopped serving events.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "gui/preview/preview_store.h"
#include "guiutil/preview_key.h"
#include "imaging/image.h"
#include "pipeline/model.h"
#include "pipeline/pool.h"

namespace vesk::gui {

// One launched preview; every callback receives its own copy.
struct previewRequest {
  std::uint64_t generation = 0;
  std::string source;
  guiutil::previewCacheKey key;
  pipeline::Settings settings;
  std::vector<pipeline::Operation> ops;
  bool keepView = false, sizeOnly = false;
  // provisional: an early file shown before a slow final compression ends;
  // final: the operations are all the job's (none held back for display).
  bool provisional = false, final = false;
  guiutil::sourceStamp stamp;  // the source at launch
  // stamped: the stamp could be read; freshSource: it differs from the
  // stamp of the pixels on screen.
  bool stamped = false, freshSource = false;
};

class previewRunner {
 public:
  // Percent 0..100 of the item's encode.
  using ProgressFunc = std::function<void(int percent)>;
  // An output file (with the pipeline's warning) or an error; see the rule
  // for blocking above.
  using ReadyFunc = std::function<void(const std::string& outputPath, const std::string& warning,
                                       const std::optional<Error>& error, const previewRequest& request)>;
  // pipeline::RunPreview's shape; tests inject their own.
  using RunFunc = std::function<void(std::stop_token, const std::vector<pipeline::Item>&, int workers,
                                     const pipeline::ResultFunc&, const pipeline::ItemProgressFunc&,
                                     const imaging::PreviewReadyFunc&)>;

  // An empty run means pipeline::RunPreview. The store must outlive the
  // runner.
  explicit previewRunner(previewStore& store, RunFunc run = {});
  previewRunner(const previewRunner&) = delete;
  previewRunner& operator=(const previewRunner&) = delete;
  // stop(), then joins every thread the runner started.
  ~previewRunner();

  // Starts a preview of source with ops and settings, superseding any
  // earlier one. shown is the stamp of the source on screen, if any. Drops
  // the store's entries (and the imaging core's operation cache) of a source
  // that was replaced since it was last seen.
  void launch(const std::string& source, std::vector<pipeline::Operation> ops, bool final, bool keepView,
              bool sizeOnly, const pipeline::Settings& settings,
              const std::optional<guiutil::sourceStamp>& shown, ProgressFunc progress, ReadyFunc ready);

  // Makes every launched request stale and cancels the running job. Does
  // not wait for it.
  void stop();

  // The current generation; a request is current while it equals its own.
  std::uint64_t generation() const;
  bool isCurrent(std::uint64_t g) const;

  // A job is in flight for exactly this key.
  bool isEncoding(const guiutil::previewCacheKey& key) const;
  // A job in flight reads this version of its source (a size-only job
  // does not count: it shows nothing).
  bool isReading(const guiutil::sourceStamp& stamp) const;

 private:
  struct Worker {
    std::atomic<bool> done{false};
    std::jthread thread;  // after done: joined before done goes
  };

  void runJob(const previewRequest& request, std::stop_source context,
              const pipeline::SourceFeatures& features, const ProgressFunc& progress, const ReadyFunc& ready);
  void runPipeline(const previewRequest& request, std::stop_source& context,
                   const pipeline::SourceFeatures& features, const ProgressFunc& progress,
                   const ReadyFunc& ready);
  // Calls ready unless request is stale.
  void deliver(const ReadyFunc& ready, const std::string& path, const std::string& warning,
               const std::optional<Error>& error, const previewRequest& request) const;
  void clearLive(std::uint64_t g);
  // Joins the workers that have finished (GUI thread).
  void reapFinished();

  previewStore& store_;
  RunFunc run_;
  std::atomic<std::uint64_t> generation_{0};

  mutable std::mutex mu_;  // guards cancel_ and the live fields
  std::optional<std::stop_source> cancel_;
  bool live_ = false;
  guiutil::previewCacheKey liveKey_;
  guiutil::sourceStamp liveStamp_;
  bool liveStamped_ = false, liveSizeOnly_ = false;

  std::mutex jobMu_;  // held by a job for its whole run: one at a time

  // GUI thread only; last, so the threads are joined before anything they use
  // goes.
  std::list<Worker> workers_;
};

}  // namespace vesk::gui
