#pragma once
// What `vesk optimize` prints: a line (or a JSON object) per result as it
// arrives, a progress bar on a terminal's standard error, and the summary.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/model.h"
#include "pipeline/source_files.h"

namespace vesk::cli {

// How a result is counted and named ("ok", "skipped", "error", "cancelled").
enum class Outcome { Ok, Skipped, Failed, Cancelled };

// Prints results as they arrive and keeps the counts. Every member may be
// called from any thread (worker threads report results).
class Reporter {
 public:
  // total: the items to run; sizes: each item's source size by index.
  Reporter(bool json, int total, std::vector<int64_t> sizes);

  // Starts the clock and draws the empty progress bar.
  void start();

  // An item reports progress: it is running. The bar shows the item that
  // started last and is redrawn when that changes, else at most 4 times a
  // second.
  void progress(int index, const std::string& source);

  // A path argument that gave no item: counts as a failed file.
  void badPath(const pipeline::BadPath& b);

  // A variant's outcome: its line (or JSON object) and the counts.
  void result(const pipeline::Result& r);

  // The closing line (or JSON object): counts, bytes, time.
  void summary(std::chrono::nanoseconds elapsed, bool interrupted, int workers);

  // Any result or path failed.
  bool anyFailed();

 private:
  void printLine(const pipeline::Result& r, Outcome o, int64_t in);
  void printJSON(const pipeline::Result& r, Outcome o, int64_t in);

  using Clock = std::chrono::steady_clock;

  // "[#####.....] 3/10  1m 05s left  path/of/the/curr...ent.jpg", one
  // terminal line.
  void drawBar();
  void clearBar();

  // The time left, from the pace of the items done: by source bytes, or by
  // count when the sizes are unknown. Empty before the first item is done.
  std::string timeLeft() const;

  std::mutex mu_;
  const bool json_;
  const int total_;
  const std::vector<int64_t> sizes_;
  const bool bar_;
  int done_ = 0, ok_ = 0, skipped_ = 0, failed_ = 0, cancelled_ = 0, warnings_ = 0, badPaths_ = 0;
  int64_t bytesIn_ = 0, bytesOut_ = 0;
  int64_t bytesTotal_ = 0, bytesDone_ = 0;  // source sizes: all items, done items
  Clock::time_point started_ = Clock::now(), drawn_{};
  std::map<int, std::string> running_;  // items reporting progress, by index
  int latest_ = -1;                     // the item that started last
};

}  // namespace vesk::cli
