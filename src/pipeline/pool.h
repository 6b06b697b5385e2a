#pragma once
// The worker pool: one feeder hands items one at a time (an unbuffered
// hand-off) to N workers, each of which runs processItem and reports every
// Result. Cancellation stops new items only: an item being processed always
// finishes, and every item not processed is reported with the cancellation
// error. Every thread is joined before the runners return.
//
// Threads: the runners may be called from any thread and block until the
// batch is done. The callbacks run on worker and feeder threads, several at
// once, and must be thread-safe; callers marshal to their own threads.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// Receives one Result (of a variant, or of a cancelled item).
using ResultFunc = std::function<void(const Result&)>;
// Receives (item index, source, variants, encode percent 0..100).
using ItemProgressFunc = std::function<void(int index, const std::string& source,
                                            const std::vector<Variant>& variants, int percent)>;

// The error of an item that was cancelled before it started.
inline constexpr std::string_view kCancelledText = "context canceled";
Error cancelledError();
bool isCancelledError(const Error& e);

// The number of logical processors, at least 1.
int DefaultWorkers();

// The batch runner: suspends libvips' operation cache for its duration
// (counted, so nested or concurrent batches are safe) and runs RunPreview
// without a preview-ready function. workers <= 0 means DefaultWorkers().
void RunProgress(std::stop_token stop, const std::vector<Item>& items, int workers,
                 const ResultFunc& onResult, const ItemProgressFunc& onProgress);

// The pool itself. onProgress and previewReady may be empty; onResult may be
// empty too (results are then dropped).
void RunPreview(std::stop_token stop, const std::vector<Item>& items, int workers, const ResultFunc& onResult,
                const ItemProgressFunc& onProgress, const imaging::PreviewReadyFunc& previewReady);

}  // namespace vesk::pipeline
