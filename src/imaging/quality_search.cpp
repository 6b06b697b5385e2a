/*
 * Implements the search and the pure rules it shares with the tile-mode corrective step.
 * searchQuality resets info and, when DEBUG logging is on, wraps the prober in a TimingProber that
 * feeds a SearchTrace. It then hands over to runSearch, which makes up to three encode-and-score
 * passes: q0, one stepped quality q1, and for JPEG a 4:4:4 retry at the picked quality. runSearch
 * fills QualitySearchInfo as each pass completes. A stop request is checked before each pass and
 * becomes cancelledError.
 */
#include "imaging/quality_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/preset_windows.h"
#include "imaging/search_resources.h"
#include "metrics/ref.h"

namespace vesk::imaging {

namespace {

// Marks scores not yet measured. formatScore prints it as "nan", and the std::isfinite checks in
// correctiveQuality reject it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool isEco(AutoPreset p) { return p == AutoPreset::Eco1 || p == AutoPreset::Eco2; }

using Clock = std::chrono::steady_clock;

// The DEBUG trace of one search: a header, one part per scored pass and the
// notes of the decisions, written as one line at the end.
class SearchTrace {
 public:
  // The clock starts at construction, so the header's total covers the whole search up to finish.
  // parts_[0] is always the header.
  explicit SearchTrace(const SearchRequest& req) : start_(Clock::now()), tiled_(req.tiled) {
    std::string h =
        req.label + " " +
        sformat("%s preset=%s pixels=%lld q0=%d", toString(req.format).data(),
                std::string(toString(req.preset)).c_str(), static_cast<long long>(req.pixels), req.q0);
    if (req.nearLossless) h += " near-lossless";
    if (req.greyscale) h += " grey";
    if (req.force444) h += " force444";
    if (req.jpegAutoHQ) h += " autoHQ";
    if (req.sourceLossy && req.sourceQuality > 0) h += sformat(" srcQ=%d", req.sourceQuality);
    parts_.push_back(std::move(h));
  }

  void note(std::string text) { parts_.push_back(std::move(text)); }

  // Score receives only bytes, so the quality and chroma of the last encode are kept here for
  // scored to pair with. An encode whose score fails still adds to the encode total but gets no
  // part.
  void encoded(int q, JPEGSubsample sub, Clock::duration d) {
    encode_ += d;
    lastEncode_ = d;
    lastQ_ = q;
    lastSub_ = sub;
  }

  // Pass numbers count successful scores from 1, because TimingProber reports only those.
  void scored(double s, Clock::duration d) {
    score_ += d;
    lastScore_ = d;
    ++passes_;
    parts_.push_back(sformat("pass%d q=%d %s encode=%s score=%s s=%s", passes_, lastQ_,
                             std::string(chromaName(lastSub_)).c_str(), formatDuration(lastEncode_).c_str(),
                             formatDuration(lastScore_).c_str(), formatScore(s).c_str()));
  }

  // A search that succeeded with zero passes (a skip) gets no "chosen" part, since its skip note
  // already explains it. In tile mode the score is labelled as the tiles' estimate.
  void finish(const Result<SearchOutcome>& r) {
    if (!r)
      parts_.push_back("error: " + r.error().text);
    else if (r->passes > 0)
      parts_.push_back(sformat("chosen q=%d %s %s=%s passes=%d", r->q,
                               std::string(chromaName(r->sub)).c_str(), tiled_ ? "tile-estimate" : "score",
                               formatScore(r->score).c_str(), r->passes));
    // The totals go onto the header, so they lead the single logged line.
    parts_[0] += sformat(" total=%s encode=%s score=%s", formatDuration(Clock::now() - start_).c_str(),
                         formatDuration(encode_).c_str(), formatDuration(score_).c_str());
    std::string line = "quality search ";
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (i > 0) line += "; ";
      line += parts_[i];
    }
    log::line(line);
  }

 private:
  std::vector<std::string> parts_;
  Clock::time_point start_;
  bool tiled_ = false;
  Clock::duration encode_{}, score_{}, lastEncode_{}, lastScore_{};
  int lastQ_ = 0;
  JPEGSubsample lastSub_ = JPEGSubsample::Auto;
  int passes_ = 0;
};

// Times each call into the wrapped prober for the trace.
class TimingProber final : public QualityProber {
 public:
  // Neither pointer is owned. searchQuality keeps the inner prober and the trace alive for the
  // whole search.
  TimingProber(QualityProber* inner, SearchTrace* trace) : inner_(inner), trace_(trace) {}

  Result<Bytes> Encode(int quality, JPEGSubsample sub) override {
    const auto t0 = Clock::now();
    auto r = inner_->Encode(quality, sub);
    trace_->encoded(quality, sub, Clock::now() - t0);
    return r;
  }

  Result<double> Score(const Bytes& encoded) override {
    const auto t0 = Clock::now();
    auto r = inner_->Score(encoded);
    if (r) trace_->scored(*r, Clock::now() - t0);
    return r;
  }

 private:
  QualityProber* inner_;
  SearchTrace* trace_;
};

Error nonFiniteScore() { return Error("quality search: non-finite score"); }

// One encode and its score; a score that is not a number is an error before
// any comparison can see it.
Result<double> encodeAndScore(QualityProber& p, int q, JPEGSubsample sub, Bytes* out) {
  auto bytes = p.Encode(q, sub);
  if (!bytes) return fail(bytes.error());
  auto s = p.Score(*bytes);
  if (!s) return fail(s.error());
  if (!std::isfinite(*s)) return fail(nonFiniteScore());
  *out = std::move(*bytes);
  return *s;
}

Result<SearchOutcome> runSearch(std::stop_token st, QualityProber* prober, const SearchRequest& req,
                                QualitySearchInfo& info, SearchTrace* trace) {
  auto note = [&](std::string text) {
    if (trace != nullptr) trace->note(std::move(text));
  };
  if (st.stop_requested()) return fail(cancelledError());
  // The default outcome keeps q0 with zero passes and a NaN score. The skips below return it as
  // success, so the encoder keeps its own estimate.
  SearchOutcome out{req.q0, 0, JPEGSubsample::Auto, kNaN, {}};
  if (req.passBudget < 1) {
    note(sformat("skip budget=%d", req.passBudget));
    return out;
  }
  if (req.pixels < kMinSearchPixels) {
    note(sformat("skip too small (%lld px)", static_cast<long long>(req.pixels)));
    return out;
  }
  // A null prober is an error only after the budget and size checks pass, so skipped searches
  // never touch the prober.
  if (prober == nullptr) return fail("quality search: nil prober");

  const int target = presetTargetScore(req.preset);
  const double floor = bandFloor(target);

  // Pass 1 at the estimate.
  const JPEGSubsample d = req.force444 ? JPEGSubsample::S444 : req.subsample0;
  Bytes b0;
  auto s0r = encodeAndScore(*prober, req.q0, d, &b0);
  if (!s0r) return fail(s0r.error());
  const double s0 = *s0r;
  info.S0 = s0;
  info.Passes = 1;
  info.ChosenSubsample = d;
  info.ChosenScore = s0;
  out = SearchOutcome{req.q0, 1, d, s0, std::move(b0)};
  // A first score inside the preset's band [floor, ceiling] keeps q0 after a single encode.
  if (floor <= s0 && s0 <= bandCeiling(target)) {
    note(sformat("keep q0=%d s0=%s %s", req.q0, formatScore(s0).c_str(), vsTarget(s0, target).c_str()));
    return out;
  }

  if (st.stop_requested()) return fail(cancelledError());
  const QualityRange bounds = qualityBounds(req);
  const int q1 = stepQuality(req.q0, bounds.low, bounds.high, s0, target, req);
  info.Q1 = q1;
  note(sformat("q0=%d %s s0=%s target=%.1f %s; step q1=%d slope=%.2f bounds=%d-%d", req.q0,
               std::string(chromaName(d)).c_str(), formatScore(s0).c_str(), double(target),
               vsTarget(s0, target).c_str(), q1, slope(req.format, s0), bounds.low, bounds.high));
  // This happens when q0 already sits at the bound that the step pushes against. A second encode
  // would just repeat pass 1, so the search stops here.
  if (q1 == req.q0) {
    note("q1 clamped to q0; keep q0");
    return out;
  }

  // Pass 2 at the predicted quality.
  const JPEGSubsample i = secondPassSubsample(req, q1);
  Bytes b1;
  auto s1r = encodeAndScore(*prober, q1, i, &b1);
  if (!s1r) return fail(s1r.error());
  const double s1 = *s1r;
  info.S1 = s1;
  info.Passes = 2;
  // pickProbeDecision receives the two probes as Probe values (quality, chroma, score).
  const ProbePick pick = pickProbeDecision({req.q0, d, s0}, {q1, i, s1}, floor);
  // The pass-2 bytes replace the outcome only when pass 2 wins; otherwise out keeps pass 1's
  // quality, chroma and bytes.
  if (pick.index == 1) out = SearchOutcome{q1, 2, i, s1, std::move(b1)};
  // passes counts encodes made, not the index of the kept one, so it is 2 even when pass 1 is
  // kept.
  out.passes = 2;
  info.ChosenSubsample = out.sub;
  info.ChosenScore = out.score;
  note(sformat("pick q=%d %s (%s)", out.q, std::string(chromaName(out.sub)).c_str(), pick.reason.c_str()));

  // JPEG only: full-resolution chroma when 4:2:0 stays below the floor.
  const std::string skip = chromaSkipReason(req, d, i, out.score, floor);
  if (!skip.empty()) {
    note("chroma skip: " + skip);
    return out;
  }
  note(sformat("chroma fallback: 4:2:0 s=%s below floor %s; probe 4:4:4 at q=%d",
               formatScore(out.score).c_str(), formatScore(floor).c_str(), out.q));
  if (st.stop_requested()) return fail(cancelledError());
  Bytes b2;
  // The retry uses the picked quality, so only the chroma changes between the two compared
  // encodes.
  auto s2r = encodeAndScore(*prober, out.q, JPEGSubsample::S444, &b2);
  if (!s2r) return fail(s2r.error());
  const ProbePick chroma = pickChromaDecision({out.q, out.sub, out.score}, *s2r, floor);
  note("chroma pick: " + chroma.reason);
  if (chroma.index == 1) out = SearchOutcome{out.q, 3, JPEGSubsample::S444, *s2r, std::move(b2)};
  out.passes = 3;
  info.Passes = 3;
  return out;
}

}  // namespace

// ---- eligibility ----------------------------------------------------------

std::string searchSkipReason(bool animated, std::int64_t pixels, bool lossy, const CommonOptions& opts) {
  // The checks run in a fixed order, so the first failing condition names the reason. For example,
  // a manual request reports "manual" even when it is also animated.
  if (!opts.Automatic) return "manual";
  if (opts.Strategy != QualityStrategy::Enhanced)
    return "strategy=" + std::string(opts.Strategy == QualityStrategy::Accurate ? "accurate" : "basic");
  if (!lossy) return "lossless";
  if (!metrics::Available()) return "no metrics library";
  if (animated) return "animated";
  if (pixels < kMinSearchPixels) return sformat("too small (%lld px)", static_cast<long long>(pixels));
  return {};
}

bool shouldSearch(bool animated, std::int64_t pixels, bool lossy, const CommonOptions& opts) {
  // Beyond the skip reasons, the strategy's pass budget must allow at least one pass.
  return PassBudget(opts.Strategy) >= 1 && searchSkipReason(animated, pixels, lossy, opts).empty();
}

// ---- the step rule --------------------------------------------------------

QualityRange qualityBounds(const SearchRequest& req) {
  // The window depends on the format, and JPEG written by mozjpeg has its own.
  const QualityWindow w = req.format == EncodeFormat::AVIF                  ? avifPresetWindow(req.preset)
                          : req.format == EncodeFormat::JPEG && req.mozjpeg ? mozjpegPresetWindow(req.preset)
                                                                            : presetWindow(req.preset);
  // The top is the window's max plus 4, lowered near a known lossy source's quality but never
  // below q0. For example, with max 85, offset 0, source quality 80 and q0 78: high = min(89,
  // max(78, 83)) = 83.
  int high = w.max + 4;
  if (req.sourceLossy && req.sourceQuality > 0)
    high = std::min(high, std::max(req.q0, req.sourceQuality + w.offset + 3));
  high = std::clamp(high, 1, 100);
  // The bottom is the window's min less 10, at least 1. Taking the min with high keeps low <=
  // high.
  const int low = std::min(std::max(1, w.min - 10), high);
  return {low, high};
}

double slope(EncodeFormat format, double s) {
  // The returned points per quality step fall as the score rises, so the same score gap needs more
  // quality steps near the top. For example, JPEG at s=85 gives 0.75, and at s=60 gives 0.5.
  if (format == EncodeFormat::AVIF) return s >= 80 ? 0.4 : s >= 68 ? 0.6 : 1.0;
  if (format == EncodeFormat::WebP) return s >= 68 ? 0.7 : 0.5;
  return s >= 82 ? 0.75 : s >= 68 ? 0.58 : 0.5;
}

namespace {
// WebP near-lossless levels come in buckets of 20.
int nearLosslessBucket(int q) {
  if (q <= 19) return 10;
  if (q <= 39) return 30;
  if (q <= 59) return 50;
  if (q <= 79) return 70;
  return 90;
}
}  // namespace

int stepQuality(int q0, int low, int high, double s0, double t, const SearchRequest& req) {
  // Near-lossless WebP moves one bucket of 20 toward the target. For example, q0=45 is in bucket
  // 50; with s0 below t it returns 70, clamped to the bounds. If the clamped value's bucket falls
  // outside the bounds, the raw clamped value is returned.
  if (req.nearLossless && req.format == EncodeFormat::WebP) {
    const int b = nearLosslessBucket(q0);
    int r = s0 < t ? std::min(b + 20, 90) : std::max(b - 20, 10);
    r = std::clamp(r, low, std::max(low, high));
    const int br = nearLosslessBucket(r);
    return br >= low && br <= high ? br : r;
  }
  // Half away from zero, as std::round does.
  double m = std::round((t - s0) / slope(req.format, s0));
  // The step is limited to ±16, and a rounded zero becomes ±1 toward the target. This way q1
  // differs from q0 unless a bound clamps it.
  m = std::clamp(m, -16.0, 16.0);
  int step = static_cast<int>(m);
  if (step == 0) step = s0 < t ? 1 : -1;
  return std::clamp(q0 + step, low, std::max(low, high));
}

int correctiveQuality(const SearchRequest& req, const QualitySearchInfo& info, int q, double tile,
                      double whole) {
  const QualityRange bounds = qualityBounds(req);
  const double target = presetTargetScore(req.preset);
  if (req.nearLossless && req.format == EncodeFormat::WebP)
    return std::max(q, stepQuality(q, bounds.low, bounds.high, whole, target, req));
  const double table = slope(req.format, tile);
  double per = table;
  // The measured slope is trusted only when two passes were made at distinct qualities with finite
  // scores and the score rose. Even then it stays within half to double the table value.
  if (info.Passes >= 2 && info.Q1 != info.Q0 && std::isfinite(info.S0) && std::isfinite(info.S1)) {
    const double measured = (info.S1 - info.S0) / (info.Q1 - info.Q0);
    if (measured > 0) per = std::clamp(measured, table / 2, table * 2);
  }
  // The tiles must estimate target + gap; the whole image then lands on the
  // target, given the gap holds one step on.
  const double gap = tile - whole;
  // For example, with target 80, tile 81 and whole 78: gap 3, shortfall 80+3-81 = 2, and per 0.5
  // gives 4 steps. The result is always between 1 and 16 steps.
  const double steps = std::clamp(std::ceil((target + gap - tile) / per), 1.0, 16.0);
  // With q at or below the upper bound the result is min(q+steps, high). A q above the upper bound
  // comes back down to it.
  return std::clamp(q + static_cast<int>(steps), std::min(q, bounds.high), bounds.high);
}

// ---- picks ----------------------------------------------------------------

ProbePick pickProbeDecision(const Probe& p0, const Probe& p1, double floor) {
  const std::string f = formatScore(floor);
  // A probe meets the floor when its score is at least the floor. When both meet it, the lower
  // quality wins. Equal qualities keep the first probe.
  const bool ok0 = p0.score >= floor, ok1 = p1.score >= floor;
  const int lower = p1.q < p0.q ? 1 : 0;
  if (ok0 && ok1) return {lower, "both meet floor " + f + "; lower Q"};
  if (ok0) return {0, sformat("only q=%d meets floor %s", p0.q, f.c_str())};
  if (ok1) return {1, sformat("only q=%d meets floor %s", p1.q, f.c_str())};
  if (p0.score == p1.score) return {lower, "neither meets floor " + f + "; scores tie, lower Q"};
  // When neither meets the floor, the higher score wins, and a tie falls back to the lower
  // quality.
  return {p1.score > p0.score ? 1 : 0, "neither meets floor " + f + "; higher score"};
}

std::string chromaSkipReason(const SearchRequest& req, JPEGSubsample d, JPEGSubsample i, double picked,
                             double floor) {
  if (req.format != EncodeFormat::JPEG) return "not jpeg";
  if (req.force444) return "already 4:4:4";
  if (req.greyscale) return "greyscale";
  if (isEco(req.preset)) return "eco stays 4:2:0";
  if (d == JPEGSubsample::S420 && i == JPEGSubsample::S420) {
    if (picked >= floor)
      return sformat("score %s meets floor %s", formatScore(picked).c_str(), formatScore(floor).c_str());
    return {};
  }
  return sformat("already probed %s/%s", std::string(chromaName(d)).c_str(),
                 std::string(chromaName(i)).c_str());
}

ProbePick pickChromaDecision(const Probe& pick, double s2, double floor) {
  if (s2 >= floor)
    return {1, sformat("4:4:4 s=%s meets floor %s", formatScore(s2).c_str(), formatScore(floor).c_str())};
  // 4:4:4 is kept when it reaches the floor, or when it gains at least one full score point even
  // though it stays below.
  if (s2 >= pick.score + 1)
    return {1, sformat("4:4:4 gain %s >= %.1f", formatScore(s2 - pick.score).c_str(), 1.0)};
  return {0, sformat("keep 4:2:0 (4:4:4 gain %s < %.1f, still below floor)",
                     formatScore(s2 - pick.score).c_str(), 1.0)};
}

JPEGSubsample secondPassSubsample(const SearchRequest& req, int q1) {
  if (req.force444) return JPEGSubsample::S444;
  // Auto-HQ JPEG picks chroma from the quality: below 90 it uses 4:2:0, otherwise 4:4:4.
  if (req.format == EncodeFormat::JPEG && req.jpegAutoHQ)
    return q1 < 90 ? JPEGSubsample::S420 : JPEGSubsample::S444;
  return req.subsample0;
}

JPEGSubsample resolveSubsample(const SearchRequest& req, int q, JPEGSubsample stored) {
  if (stored != JPEGSubsample::Auto) return stored;
  if (req.force444) return JPEGSubsample::S444;
  // At q0 itself the starting chroma stands, matching what pass 1 encoded.
  if (req.format == EncodeFormat::JPEG && req.jpegAutoHQ && q != req.q0)
    return q < 90 ? JPEGSubsample::S420 : JPEGSubsample::S444;
  return req.subsample0;
}

// ---- texts ----------------------------------------------------------------

std::string_view chromaName(JPEGSubsample s) { return toString(s); }

std::string formatScore(double s) { return std::isfinite(s) ? sformat("%.2f", s) : "nan"; }

std::string formatDuration(std::chrono::steady_clock::duration d) {
  const double us = std::chrono::duration<double, std::micro>(d).count();
  // Below 1000 µs the value prints in whole microseconds, below one second in milliseconds, and
  // otherwise in seconds.
  if (us < 1000) return sformat("%.0fµs", us);
  if (us < 1e6) return sformat("%.1fms", us / 1000);
  return sformat("%.2fs", us / 1e6);
}

std::string vsTarget(double s, double target) {
  // The band comes from the target rounded to an integer, while the above and below distances use
  // the unrounded target.
  const int t = static_cast<int>(std::lround(target));
  const double lo = bandFloor(t), hi = bandCeiling(t);
  if (s >= lo && s <= hi) return sformat("in deadband [%.1f, %.1f]", lo, hi);
  if (s < target) return "below target by " + formatScore(target - s);
  return "above target by " + formatScore(s - target);
}

// ---- the search -----------------------------------------------------------

Result<SearchOutcome> searchQuality(std::stop_token st, QualityProber* prober, const SearchRequest& req,
                                    QualitySearchInfo* info) {
  *info = QualitySearchInfo{req.q0, kNaN, 0, kNaN, 0, req.q0, JPEGSubsample::Auto, kNaN};
  // Both wrappers live in optionals, so searches without DEBUG build neither. Reassigning prober
  // makes every encode and score go through the timer.
  std::optional<SearchTrace> trace;
  std::optional<TimingProber> timing;
  if (log::debugEnabled()) {
    trace.emplace(req);
    if (prober != nullptr) prober = &timing.emplace(prober, &*trace);
  }
  Result<SearchOutcome> r = runSearch(st, prober, req, *info, trace ? &*trace : nullptr);
  // The chosen fields are updated only on success. After a failure, info keeps what the completed
  // passes recorded.
  if (r) {
    info->ChosenQ = r->q;
    info->ChosenSubsample = r->sub;
    info->ChosenScore = r->score;
  }
  if (trace) trace->finish(r);
  return r;
}

}  // namespace vesk::imaging
