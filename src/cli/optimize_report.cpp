/*
 * Reporter is the one place where output from all worker threads meets, so every public member
 * takes mu_ before it touches counts or prints. result() clears the bar, classifies the result
 * with outcomeOf, updates the counters, prints one text line or JSON object to standard output and
 * then redraws the bar. The bar is drawn on standard error only when output is not JSON and
 * standard error is a terminal. drawBar joins the share done, a time estimate from the byte pace
 * since start() and the latest running source shortened to the terminal width. summary() reads the
 * same counters at the end.
 */
#include "cli/optimize_report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/strings.h"
#include "cli/json_text.h"
#include "guiutil/format.h"
#include "pipeline/item.h"
#include "pipeline/pool.h"

namespace vesk::cli {
namespace {

// An error takes precedence over Skipped, and a cancellation error is counted apart from a real
// failure.
Outcome outcomeOf(const pipeline::Result& r) {
  if (r.Err) return pipeline::isCancelledError(*r.Err) ? Outcome::Cancelled : Outcome::Failed;
  return r.Skipped ? Outcome::Skipped : Outcome::Ok;
}

// These words are both the text status column and the JSON "status" value; Failed is printed as
// "error".
const char* outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Skipped:
      return "skipped";
    case Outcome::Failed:
      return "error";
    default:
      return "cancelled";
  }
}

// Leading zero units are dropped: with parts 1 h, 2 m, 5 s it gives "1h 02m 05s", with 0 h, 1 m, 5
// s it gives "1m 05s".
std::string elapsedText(std::chrono::nanoseconds d) {
  guiutil::Elapsed e = guiutil::ElapsedParts(d);
  if (e.hours > 0)
    return sformat("%lldh %02lldm %02llds", (long long)e.hours, (long long)e.minutes, (long long)e.seconds);
  if (e.minutes > 0) return sformat("%lldm %02llds", (long long)e.minutes, (long long)e.seconds);
  return sformat("%llds", (long long)e.seconds);
}

// An error text of several lines (libvips' reports) on one line.
std::string oneLine(std::string text) {
  // Each newline becomes "; ", so "a\nb" gives "a; b"; the search restarts from the start after
  // each replacement.
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
  return text;
}

// How much larger out is than in, in whole percent rounded half up.
long long grewPercent(int64_t in, int64_t out) { return ((out - in) * 100 + in / 2) / in; }

// The saving of out against in as text: "saved 62%" or "grew 8%". A kept
// original has its pixels untouched: only the metadata removed counts.
std::string savingText(int64_t in, int64_t out, bool keptOriginal) {
  // A zero or unknown source size gives no text, which also keeps grewPercent from dividing by
  // zero.
  if (in <= 0) return "";
  // For a kept original, only a smaller output is reported, as the bytes removed; otherwise there
  // is no text.
  if (keptOriginal) return out < in ? guiutil::FormatBytes(in - out) + " of metadata removed" : std::string();
  if (out <= in) return sformat("saved %d%%", guiutil::SharePercents(double(in - out) / double(in)).share);
  // Example: in 1000, out 1085 gives (8500 + 500) / 1000 = 9, so "grew 9%" (8.5 rounded half up).
  return sformat("grew %lld%%", grewPercent(in, out));
}

// Display columns of a text, one per code point (an invalid byte counts as one).
std::vector<std::string_view> codePoints(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    // A sequence length of 0 is raised to 1, so the loop always advances, even over invalid bytes.
    size_t n = std::max<size_t>(json::utf8SequenceLength(s), 1);
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

// s fitted into at most `columns` columns by replacing its middle with "...",
// so that the start of a path and the file name stay readable.
std::string shortened(std::string_view s, int columns) {
  auto points = codePoints(s);
  if (static_cast<int>(points.size()) <= columns) return std::string(s);
  // Fewer than 4 columns cannot hold "..." and at least one character, so nothing is shown.
  if (columns < 4) return "";
  // The tail gets the larger share so the file name survives. Example: columns 20 leaves 17, head
  // 5 and tail 12, which makes 5 + 3 + 12 = 20 columns.
  const size_t head = static_cast<size_t>(columns - 3) / 3, tail = static_cast<size_t>(columns - 3) - head;
  std::string out;
  for (size_t i = 0; i < head; ++i) out += points[i];
  out += "...";
  for (size_t i = points.size() - tail; i < points.size(); ++i) out += points[i];
  return out;
}

int terminalColumns() {
  winsize ws{};
  // The width is asked of standard error because that is where the bar goes; 80 is used when it is
  // not a terminal or reports width 0.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

// The bar is shown only for text output on a terminal's standard error; bytesTotal_ is the sum of
// every item's source size, used by timeLeft.
Reporter::Reporter(bool json, int total, std::vector<int64_t> sizes)
    : json_(json), total_(total), sizes_(std::move(sizes)), bar_(!json && ::isatty(STDERR_FILENO)) {
  for (int64_t n : sizes_) bytesTotal_ += n;
}

void Reporter::start() {
  std::lock_guard lock(mu_);
  // The clock restarts here, so the time estimate counts from the real start and not from
  // construction.
  started_ = Clock::now();
  drawBar();
}

void Reporter::progress(int index, const std::string& source) {
  // Without a bar, progress is not tracked at all and running_ stays empty.
  if (!bar_) return;
  std::lock_guard lock(mu_);
  // emplace fails for an index already running, so repeated reports from one item redraw only
  // every 250 ms.
  bool started = running_.emplace(index, source).second;
  if (started) latest_ = index;
  if (started || Clock::now() - drawn_ >= std::chrono::milliseconds(250)) drawBar();
}

void Reporter::badPath(const pipeline::BadPath& b) {
  std::lock_guard lock(mu_);
  // badPaths_ is kept apart from failed_ so that the summary's file count can add it to done_,
  // which counts only results.
  failed_++;
  badPaths_++;
  if (json_) {
    std::printf("{\"type\":\"result\",\"source\":%s,\"status\":\"error\",\"error\":%s}\n",
                json::str(b.Path).c_str(), json::str(b.Error).c_str());
  } else {
    std::printf("%-9s %s: %s\n", "error", b.Path.c_str(), oneLine(b.Error).c_str());
  }
  std::fflush(stdout);
}

void Reporter::result(const pipeline::Result& r) {
  std::lock_guard lock(mu_);
  // The bar shares the terminal line, so it is erased before the result line is printed and
  // redrawn after it.
  clearBar();
  Outcome o = outcomeOf(r);
  // An index outside sizes_ counts as a source of size 0.
  int64_t in = r.Index >= 0 && size_t(r.Index) < sizes_.size() ? sizes_[size_t(r.Index)] : 0;
  done_++;
  // bytesDone_ grows for every outcome because it measures pace; bytesIn_ and bytesOut_ grow only
  // for Ok results and measure the saving.
  bytesDone_ += in;
  running_.erase(r.Index);
  switch (o) {
    case Outcome::Ok:
      ok_++;
      bytesIn_ += in;
      bytesOut_ += r.OutputSize;
      if (!r.Warning.empty()) warnings_++;
      break;
    case Outcome::Skipped:
      skipped_++;
      break;
    case Outcome::Failed:
      failed_++;
      break;
    case Outcome::Cancelled:
      cancelled_++;
      break;
  }
  if (json_) {
    printJSON(r, o, in);
  } else {
    printLine(r, o, in);
  }
  std::fflush(stdout);
  drawBar();
}

void Reporter::summary(std::chrono::nanoseconds elapsed, bool interrupted, int workers) {
  std::lock_guard lock(mu_);
  clearBar();
  int64_t saved = bytesIn_ - bytesOut_;
  // Negative when the outputs grew.
  long long percent = 0;
  // percent is positive for a saving and negative for a growth; it stays 0 when no Ok result had a
  // known size.
  if (bytesIn_ > 0 && saved > 0) percent = guiutil::SharePercents(double(saved) / double(bytesIn_)).share;
  if (bytesIn_ > 0 && saved < 0) percent = -grewPercent(bytesIn_, bytesOut_);
  if (json_) {
    // "files" is done_ + badPaths_, because bad paths never reach result().
    std::printf(
        "{\"type\":\"summary\",\"files\":%d,\"ok\":%d,\"skipped\":%d,\"failed\":%d,\"cancelled\":%d,"
        "\"warnings\":%d,\"bytes_in\":%lld,\"bytes_out\":%lld,\"saved_bytes\":%lld,\"saved_percent\":%lld,"
        "\"elapsed_seconds\":%s,\"interrupted\":%s,\"workers\":%d}\n",
        done_ + badPaths_, ok_, skipped_, failed_, cancelled_, warnings_, (long long)bytesIn_,
        (long long)bytesOut_, (long long)saved, percent,
        json::num(std::chrono::duration<double>(elapsed).count()).c_str(), json::boolean(interrupted),
        workers);
  } else {
    std::string counts = sformat("%d ok, %d skipped, %d failed", ok_, skipped_, failed_);
    if (cancelled_ > 0) counts += sformat(", %d cancelled", cancelled_);
    if (warnings_ > 0) counts += sformat(", %d with a warning", warnings_);
    // For a growth, -saved and -percent are positive. Example: in 1000, out 1085 gives saved -85,
    // percent -9 and the text "+9%".
    std::string bytes =
        saved >= 0 ? sformat("saved %s of %s (%lld%%)", guiutil::FormatBytes(saved).c_str(),
                             guiutil::FormatBytes(bytesIn_).c_str(), percent)
                   : sformat("output grew by %s over %s (+%lld%%)", guiutil::FormatBytes(-saved).c_str(),
                             guiutil::FormatBytes(bytesIn_).c_str(), -percent);
    std::printf("%s%s; %s in %s\n", interrupted ? "Cancelled: " : "", counts.c_str(), bytes.c_str(),
                elapsedText(elapsed).c_str());
  }
  std::fflush(stdout);
}

bool Reporter::anyFailed() {
  std::lock_guard lock(mu_);
  return failed_ > 0;
}

void Reporter::printLine(const pipeline::Result& r, Outcome o, int64_t in) {
  const char* status = outcomeName(o);
  switch (o) {
    case Outcome::Ok: {
      std::string line =
          sformat("%-9s %s -> %s  %s -> %s", status, r.Source.c_str(), r.OutputPath.c_str(),
                  guiutil::FormatBytes(in).c_str(), guiutil::FormatBytes(r.OutputSize).c_str());
      // These warnings mean the original was kept, so savingText reports only the metadata
      // removed.
      bool kept = r.Warning == pipeline::kWarnNotOptimized || r.Warning == pipeline::kWarnKeptWithProfile;
      if (std::string s = savingText(in, r.OutputSize, kept); !s.empty()) line += "  " + s;
      if (r.HasQualitySearch) {
        line += sformat("  q=%d score=%.1f", r.QualitySearch.ChosenQ, r.QualitySearch.ChosenScore);
        if (r.QualitySearch.ScoreIsEstimate) line += " (tile estimate)";
      }
      if (!r.Warning.empty()) line += "  " + r.Warning;
      std::printf("%s\n", line.c_str());
      break;
    }
    case Outcome::Skipped:
      std::printf("%-9s %s: the output exists\n", status, r.Source.c_str());
      break;
    case Outcome::Failed:
      // Failed comes only from a set Err, so dereferencing Err is valid here.
      std::printf("%-9s %s: %s\n", status, r.Source.c_str(), oneLine(r.Err->text).c_str());
      break;
    case Outcome::Cancelled:
      std::printf("%-9s %s\n", status, r.Source.c_str());
      break;
  }
}

void Reporter::printJSON(const pipeline::Result& r, Outcome o, int64_t in) {
  std::string s = sformat("{\"type\":\"result\",\"source\":%s,\"variant\":%d,\"status\":\"%s\"",
                          json::str(r.Source).c_str(), r.Variant, outcomeName(o));
  if (o == Outcome::Ok) {
    s += sformat(",\"output\":%s,\"source_size\":%lld,\"output_size\":%lld", json::str(r.OutputPath).c_str(),
                 (long long)in, (long long)r.OutputSize);
    // saved_percent is left unrounded and is negative for a growth; it is omitted when the source
    // size is unknown.
    if (in > 0) s += ",\"saved_percent\":" + json::num(100.0 * double(in - r.OutputSize) / double(in), 4);
  }
  if (!r.Warning.empty()) s += ",\"warning\":" + json::str(r.Warning);
  // Both failed and cancelled results carry an error field.
  if (r.Err) s += ",\"error\":" + json::str(r.Err->text);
  if (r.HasApplied) s += ",\"format\":" + json::str(r.Applied.Format);
  if (r.HasQualitySearch) {
    const imaging::QualitySearchInfo& q = r.QualitySearch;
    s += sformat(",\"quality\":%d,\"score\":%s,\"score_is_estimate\":%s", q.ChosenQ,
                 json::num(q.ChosenScore).c_str(), json::boolean(q.ScoreIsEstimate));
    if (q.Tiled) s += ",\"tile_score\":" + json::num(q.TileScore);
  }
  s += ",\"duration_ms\":" + json::num(std::chrono::duration<double, std::milli>(r.Duration).count());
  std::printf("%s}\n", s.c_str());
}

void Reporter::drawBar() {
  // Besides the no-bar case, this also avoids dividing by a zero total_ below.
  if (!bar_ || total_ <= 0) return;
  constexpr int kWidth = 20;
  // Example: done 3 of 10 gives 60 / 10 = 6 '#' and 14 '.'.
  int filled = done_ * kWidth / total_;
  std::string text = sformat("[%s%s] %d/%d", std::string(size_t(filled), '#').c_str(),
                             std::string(size_t(kWidth - filled), '.').c_str(), done_, total_);
  if (std::string left = timeLeft(); !left.empty()) text += "  " + left + " left";
  auto current = running_.find(latest_);
  // When the latest item has finished, the running item with the highest index is shown instead
  // (std::map keeps indexes ordered).
  if (current == running_.end() && !running_.empty()) current = std::prev(running_.end());
  // The last column stays free: writing into it wraps some terminals.
  const int room = terminalColumns() - 1 - static_cast<int>(codePoints(text).size()) - 2;
  if (current != running_.end() && room >= 8) text += "  " + shortened(current->second, room);
  // "\r" returns to column 0 and "\033[K" erases the rest of the line, so a shorter text leaves no
  // remains of the last one.
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  // drawn_ is the reference time for progress's 250 ms throttle.
  drawn_ = Clock::now();
}

void Reporter::clearBar() {
  if (bar_) std::fprintf(stderr, "\r\033[K");
}

std::string Reporter::timeLeft() const {
  // No estimate before the first result or once all are done.
  if (done_ == 0 || done_ >= total_) return "";
  // Bytes give the fraction when both totals are known and non-zero; otherwise the count of items
  // done does.
  double fraction = bytesTotal_ > 0 && bytesDone_ > 0 ? double(bytesDone_) / double(bytesTotal_)
                                                      : double(done_) / double(total_);
  if (fraction <= 0 || fraction >= 1) return "";
  auto elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  // The remaining time is elapsed × (1 − f) / f; example: 30 s elapsed at f = 0.25 gives 90 s,
  // shown as "1m 30s".
  return elapsedText(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(elapsed * (1 - fraction) / fraction)));
}

}  // namespace vesk::cli
