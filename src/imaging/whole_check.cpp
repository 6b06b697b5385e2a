/*
 * Checks a quality chosen on probe tiles by encoding and scoring the whole image, then records the
 * outcome in info. Measured caches each (quality, subsampling) encode with its bytes, so asking
 * twice for the same settings costs nothing and the chosen encode can be returned as written.
 * checkWhole measures the tiled choice first. When that score is below the band floor it tries one
 * corrective quality. When the best is still below kUsableScore it tries the basic settings.
 */
#include "imaging/whole_check.h"

#include <chrono>
#include <cmath>
#include <deque>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/preset_windows.h"
#include "imaging/search_resources.h"

namespace vesk::imaging {

namespace {

using Clock = std::chrono::steady_clock;

// The whole-image encodes made so far, each made once.
class Measured {
 public:
  Measured(std::stop_token st, QualityProber& prober) : st_(std::move(st)), prober_(prober) {}

  // A cached entry is returned before the stop token is checked, so repeating an earlier setting
  // still succeeds after a stop request. A new setting is encoded, and an empty output or a
  // non-finite score is rejected before anything is stored.
  Result<WholeChoice*> at(int q, JPEGSubsample sub) {
    for (WholeChoice& c : done_)
      if (c.q == q && c.sub == sub) return &c;
    if (st_.stop_requested()) return fail(cancelledError());
    const auto t0 = Clock::now();
    auto bytes = prober_.Encode(q, sub);
    if (!bytes) return fail(bytes.error());
    if (bytes->empty()) return fail("quality search: empty whole-image encode");
    const auto t1 = Clock::now();
    auto score = prober_.Score(*bytes);
    if (!score) return fail(score.error());
    if (!std::isfinite(*score)) return fail("quality search: non-finite score");
    timings_ += sformat(" [q=%d encode=%s score=%s]", q, formatDuration(t1 - t0).c_str(),
                        formatDuration(Clock::now() - t1).c_str());
    // checkWhole keeps the returned pointer across later calls. The deque keeps it valid as more
    // entries are added.
    return &done_.emplace_back(WholeChoice{q, sub, *score, std::move(*bytes)});
  }

  // The time each encode and its score took, for the trace.
  const std::string& timings() const { return timings_; }

 private:
  std::stop_token st_;
  QualityProber& prober_;
  std::deque<WholeChoice> done_;  // stable addresses as it grows
  std::string timings_;
};

}  // namespace

Result<WholeChoice> checkWhole(std::stop_token st, QualityProber& prober, const SearchRequest& req,
                               const SearchOutcome& tiled, QualitySearchInfo& info) {
  const int target = presetTargetScore(req.preset);
  const double floor = bandFloor(target);
  Measured measured(st, prober);
  std::string trace = sformat("quality search %s whole-image check: tiles q=%d estimate=%s",
                              req.label.c_str(), tiled.q, formatScore(tiled.score).c_str());

  auto first = measured.at(tiled.q, tiled.sub);
  if (!first) return fail(first.error());
  WholeChoice* best = *first;
  // whole keeps the first measured score for info.WholeScore, even when best later moves to
  // another entry.
  const double whole = best->score;
  trace += sformat(" whole=%s gap=%s", formatScore(whole).c_str(), formatScore(tiled.score - whole).c_str());

  int q2 = 0;
  double s2 = 0;
  if (whole < floor) {
    const int q = correctiveQuality(req, info, tiled.q, tiled.score, whole);
    // When correctiveQuality returns the tiled quality, no second encode is made and Q2 and S2
    // stay 0.
    if (q == tiled.q) {
      trace += "; below floor, at the upper bound";
    } else {
      // A 4:4:4 choice stays 4:4:4 at the new quality. Any other subsampling is chosen afresh for
      // q.
      const JPEGSubsample sub =
          tiled.sub == JPEGSubsample::S444 ? JPEGSubsample::S444 : secondPassSubsample(req, q);
      auto next = measured.at(q, sub);
      if (!next) return fail(next.error());
      q2 = q;
      s2 = (*next)->score;
      const ProbePick pick = pickProbeDecision({best->q, best->sub, best->score}, {q, sub, s2}, floor);
      trace += sformat("; step q=%d %s s=%s, pick q=%d (%s)", q, std::string(chromaName(sub)).c_str(),
                       formatScore(s2).c_str(), pick.index == 1 ? q : best->q, pick.reason.c_str());
      // pickProbeDecision's index 1 is the corrective step and index 0 the first encode.
      if (pick.index == 1) best = *next;
    }
  }

  // An unusable result falls back to the basic settings when they do better.
  if (best->score < kUsableScore) {
    const JPEGSubsample basicSub = req.force444 ? JPEGSubsample::S444 : req.subsample0;
    // If the basic settings match an earlier encode, Measured returns that entry without encoding
    // again. The strict comparison below then leaves best unchanged on a tie.
    auto basic = measured.at(req.q0, resolveSubsample(req, req.q0, basicSub));
    if (!basic) return fail(basic.error());
    trace += sformat("; below %s, basic q=%d s=%s", formatScore(kUsableScore).c_str(), req.q0,
                     formatScore((*basic)->score).c_str());
    if ((*basic)->score > best->score) best = *basic;
  }

  // info is written only after every encode has succeeded, so an error returned above leaves it as
  // the tiles set it.
  info.Tiled = true;
  info.TileScore = tiled.score;
  info.WholeScore = whole;
  info.Q2 = q2;
  info.S2 = s2;
  info.ChosenQ = best->q;
  info.ChosenSubsample = best->sub;
  info.ChosenScore = best->score;
  info.ScoreIsEstimate = false;
  log::debugf("%s; chosen q=%d %s score=%s;%s", trace.c_str(), best->q,
              std::string(chromaName(best->sub)).c_str(), formatScore(best->score).c_str(),
              measured.timings().c_str());
  // The bytes are moved out of the cache entry; measured is discarded on return.
  return std::move(*best);
}

}  // namespace vesk::imaging
