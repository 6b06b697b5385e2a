/*
 * Turns each launch into a request with a generation number and runs it on a fresh jthread held in
 * workers_. A job first takes jobMu_, so jobs run one after another, and it runs only if its
 * generation is still current. runPipeline then answers from the store or encodes through run_
 * into a new job folder, possibly handing over an early provisional file first, and removes the
 * files that no one will use. mu_ guards the cancel source and the live fields; generation_ is
 * atomic and is read without a lock. Every callback passes through deliver, which drops stale
 * requests.
 */
#include "gui/preview/preview_runner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "imaging/cache_control.h"
#include "pipeline/preview_settings.h"

namespace vesk::gui {

namespace fs = std::filesystem;

namespace {

bool strictlyInside(const std::string& path, const fs::path& dir) {
  // The trailing slash keeps out the folder itself and its siblings. With dir "/tmp/j1", the path
  // "/tmp/j10/x" gives false.
  return path.starts_with(dir.native() + '/');
}

}  // namespace

previewRunner::previewRunner(previewStore& store, RunFunc run) : store_(store), run_(std::move(run)) {
  if (!run_) run_ = pipeline::RunPreview;
}

previewRunner::~previewRunner() {
  stop();
  workers_.clear();  // each jthread joins as it goes
}

std::uint64_t previewRunner::generation() const { return generation_.load(); }

bool previewRunner::isCurrent(std::uint64_t g) const { return generation_.load() == g; }

bool previewRunner::isEncoding(const guiutil::previewCacheKey& key) const {
  std::lock_guard lock(mu_);
  return live_ && liveKey_ == key;
}

bool previewRunner::isReading(const guiutil::sourceStamp& stamp) const {
  std::lock_guard lock(mu_);
  return live_ && !liveSizeOnly_ && liveStamped_ && liveStamp_ == stamp;
}

void previewRunner::stop() {
  // Bumped before the lock is taken, so jobs see themselves as stale even while mu_ is held
  // elsewhere.
  ++generation_;
  std::lock_guard lock(mu_);
  live_ = false;
  // The running job holds a copy of this stop_source, which shares its stop state, so resetting
  // cancel_ does not undo the request.
  if (cancel_) cancel_->request_stop();
  cancel_.reset();
}

void previewRunner::clearLive(std::uint64_t g) {
  std::lock_guard lock(mu_);
  // A job that finishes after a newer launch leaves the newer job's live fields alone. Example:
  // job 3 ending after launch 4 finds isCurrent(3) false.
  if (isCurrent(g)) live_ = false;
}

void previewRunner::reapFinished() {
  // Removing a Worker destroys its jthread, which joins it; done is the thread's last step, so the
  // join returns at once.
  workers_.remove_if([](const Worker& w) { return w.done.load(); });
}

void previewRunner::deliver(const ReadyFunc& ready, const std::string& path, const std::string& warning,
                            const std::optional<Error>& error, const previewRequest& request) const {
  if (ready && isCurrent(request.generation)) ready(path, warning, error, request);
}

void previewRunner::launch(const std::string& source, std::vector<pipeline::Operation> ops, bool final,
                           bool keepView, bool sizeOnly, const pipeline::Settings& settings,
                           const std::optional<guiutil::sourceStamp>& shown, ProgressFunc progress,
                           ReadyFunc ready) {
  // The imaging core may still hold decoded pixels of the old file.
  if (store_.discardIfReplaced(source)) imaging::DropOperationCache();
  auto stamp = guiutil::sourceStampOf(source);
  if (stamp) store_.noteStamp(source, *stamp);
  const pipeline::SourceFeatures features = store_.lookupFeatures(source);

  previewRequest request;
  request.key = guiutil::previewKeyFromJob(source, ops, features, settings);
  // Incrementing here makes every earlier request stale.
  request.generation = ++generation_;
  request.source = source;
  request.settings = settings;
  request.ops = std::move(ops);
  request.keepView = keepView;
  request.sizeOnly = sizeOnly;
  request.final = final;
  request.stamped = stamp.has_value();
  if (stamp) request.stamp = *stamp;
  // Set only when both stamps are known and they differ.
  request.freshSource = shown && stamp && *shown != *stamp;

  std::stop_source context;
  {
    std::lock_guard lock(mu_);
    if (cancel_) cancel_->request_stop();
    cancel_ = context;
    live_ = true;
    liveKey_ = request.key;
    liveStamp_ = request.stamp;
    liveStamped_ = request.stamped;
    liveSizeOnly_ = request.sizeOnly;
  }

  reapFinished();
  // A std::list keeps &worker valid while other workers are added or reaped.
  Worker& worker = workers_.emplace_back();
  worker.thread = std::jthread([this, &worker, request = std::move(request), context, features,
                                progress = std::move(progress), ready = std::move(ready)] {
    runJob(request, context, features, progress, ready);
    worker.done.store(true);
  });
}

void previewRunner::runJob(const previewRequest& request, std::stop_source context,
                           const pipeline::SourceFeatures& features, const ProgressFunc& progress,
                           const ReadyFunc& ready) {
  {
    // A superseded job waiting here was cancelled already; it only leaves.
    std::lock_guard job(jobMu_);
    if (isCurrent(request.generation)) runPipeline(request, context, features, progress, ready);
    context.request_stop();
  }
  // Called after jobMu_ is released, and it clears live_ only while this request is still current.
  clearLive(request.generation);
}

void previewRunner::runPipeline(const previewRequest& request, std::stop_source& context,
                                const pipeline::SourceFeatures& features, const ProgressFunc& progress,
                                const ReadyFunc& ready) {
  // The store is keyed by stamp, so a request without a stamp always encodes.
  if (request.stamped) {
    if (auto hit = store_.lookup(request.stamp, request.key)) {
      deliver(ready, hit->path, hit->warning, std::nullopt, request);
      return;
    }
  }
  auto dir = store_.newJobDir();
  if (!dir) {
    deliver(ready, {}, {}, dir.error(), request);
    return;
  }

  pipeline::Settings effective = pipeline::PreviewSettings(request.source, features, request.settings);
  effective.Destination = dir->native();
  // The output goes only into the job folder, and file handling is reset to its default.
  effective.FileHandling = {};
  const std::vector<pipeline::Item> items{{.Index = 0,
                                           .Source = request.source,
                                           .Variants = {{.Operations = request.ops, .Settings = effective}}}};

  std::mutex mu;  // the pool's threads report through it
  std::optional<pipeline::Result> result;
  std::string earlyPath;
  std::jthread earlyTask;
  imaging::PreviewReadyFunc onEarly;
  if (!request.sizeOnly) {
    onEarly = [&](const std::string& path) {
      std::lock_guard lock(mu);
      // Only the first non-empty early path is used; later ones are ignored.
      if (!earlyPath.empty() || path.empty()) return;
      earlyPath = path;
      previewRequest provisional = request;
      provisional.provisional = true;
      // Not on the encoder's thread: the final compression goes on while the
      // pane decodes this file.
      earlyTask = std::jthread([this, &ready, path, provisional = std::move(provisional)] {
        deliver(ready, path, {}, std::nullopt, provisional);
      });
    };
  }
  auto onResult = [&](const pipeline::Result& r) {
    std::lock_guard lock(mu);
    result = r;
  };
  auto onProgress = [&](int, const std::string&, const std::vector<pipeline::Variant>&, int percent) {
    if (progress && isCurrent(request.generation)) progress(std::clamp(percent, 0, 100));
  };
  // One worker for the single item.
  run_(context.get_token(), items, 1, onResult, onProgress, onEarly);
  // The pane may still be decoding the early file.
  if (earlyTask.joinable()) earlyTask.join();

  std::unique_lock lock(mu);
  const bool early = !earlyPath.empty();
  // Empty when the run gave no result or gave an error.
  const std::string out = result && !result->Err ? result->OutputPath : std::string();
  std::error_code ec;
  // The early file is removed unless it is itself the final output, and only when it lies inside
  // this job's folder.
  if (early && earlyPath != out && strictlyInside(earlyPath, *dir)) fs::remove(earlyPath, ec);
  lock.unlock();
  // Nobody will see the folder of a failed or superseded job again.
  const bool current = isCurrent(request.generation);
  if (out.empty() || !current) fs::remove_all(*dir, ec);

  if (result && result->Err) {
    deliver(ready, {}, {}, result->Err, request);
    return;
  }
  if (out.empty()) {
    deliver(ready, {}, {}, Error("optimizer produced no output"), request);
    return;
  }
  if (current) {
    // Only a current job's output is recorded; a stale one's folder was removed above.
    store_.rememberSearch(out, result->Warning, request.stamp, request.key, result->QualitySearch,
                          result->HasQualitySearch);
    if (result->HasApplied) store_.rememberApplied(request.stamp, request.key, result->Applied);
  }
  imaging::DropOperationCache();
  previewRequest delivered = request;
  // The pixels came with the early file: this result only brings the size.
  if (early) delivered.sizeOnly = true;
  // Passes through deliver, so a stale job delivers nothing.
  deliver(ready, out, result->Warning, std::nullopt, delivered);
}

}  // namespace vesk::gui
