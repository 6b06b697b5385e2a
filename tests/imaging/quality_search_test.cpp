/*
 * Checks the quality search's rules one at a time, each through a table of rows: band edges,
 * quality bounds, the slope table, the stepped and corrective qualities, probe and chroma picks,
 * subsample resolution, skip reasons and the text helpers. It then drives searchQuality against a
 * ScriptedProber whose score is scripted for each (quality, chroma) pair. The prober records every
 * encode, so each scenario can assert the exact sequence of encodes as well as the chosen quality,
 * subsample, pass count and the QualitySearchInfo record. The remaining tests cover failing and
 * cancelled searches, and the single stderr trace line written when DEBUG is set.
 */
#include "imaging/quality_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "imaging/preset_windows.h"
#include "imaging/scripted_prober.h"
#include "imaging/search_resources.h"

namespace vesk::imaging {
namespace {

// Used to script non-finite scores, and to recognise the unset S1 and ChosenScore fields of a
// record.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using S = JPEGSubsample;

// Baseline request: 1,000,000 pixels is well above the 4096-pixel minimum, and a pass budget of 2
// lets the search step once. The label text shows up verbatim at the start of the debug trace.
SearchRequest jpegRequest(AutoPreset p, int q0, S sub0 = S::S420) {
  SearchRequest r;
  r.q0 = q0;
  r.preset = p;
  r.format = EncodeFormat::JPEG;
  r.subsample0 = sub0;
  r.pixels = 1'000'000;
  r.passBudget = 2;
  r.label = "test.png 1000x1000 direct";
  return r;
}

// Non-JPEG requests start from S::Auto; the WebP and AVIF scenarios expect Auto to stay on every
// encode.
SearchRequest request(EncodeFormat format, AutoPreset p, int q0) {
  SearchRequest r = jpegRequest(p, q0, S::Auto);
  r.format = format;
  return r;
}

// Exact double equality: each edge must compute to the same double as the decimal literal, the
// target minus 1.2 and plus 2.8, e.g. 75 gives 73.8 and 77.8.
TEST(QualitySearchRules, BandEdgesAreTheDecimalValues) {
  EXPECT_EQ(bandFloor(75), 73.8);
  EXPECT_EQ(bandCeiling(75), 77.8);
  EXPECT_EQ(bandFloor(85), 83.8);
  EXPECT_EQ(bandCeiling(60), 62.8);
  EXPECT_EQ(bandFloor(68), 66.8);
}

// A lossy source with a known quality caps the top of the range; sourceQuality 0 means unknown and
// leaves the preset range as it is. The Lossless preset borrows HQ's range, and an out-of-range
// preset value borrows Standard's.
TEST(QualitySearchRules, Bounds) {
  struct Row {
    const char* name;
    SearchRequest req;
    QualityRange want;
  };
  // Takes the request by value, so each row gets its own modified copy.
  auto lossySource = [](SearchRequest r, int srcQ) {
    r.sourceLossy = true;
    r.sourceQuality = srcQ;
    return r;
  };
  const std::vector<Row> rows = {
      {"standard jpeg", jpegRequest(AutoPreset::Standard, 72), {58, 92}},
      {"eco2 avif", request(EncodeFormat::AVIF, AutoPreset::Eco2, 39), {22, 62}},
      {"hq webp", request(EncodeFormat::WebP, AutoPreset::HQ, 88), {72, 99}},
      {"lossless uses hq", request(EncodeFormat::WebP, AutoPreset::Lossless, 88), {72, 99}},
      {"unknown preset is standard", jpegRequest(static_cast<AutoPreset>(7), 72), {58, 92}},
      {"eco1 jpeg", jpegRequest(AutoPreset::Eco1, 62), {46, 84}},
      {"hq avif", request(EncodeFormat::AVIF, AutoPreset::HQ, 79), {58, 94}},
      // A JPEG source of quality 70 under Standard caps the top at max(q0, 74).
      {"source q70, q0 72", lossySource(jpegRequest(AutoPreset::Standard, 72), 70), {58, 74}},
      {"source q70, q0 80", lossySource(jpegRequest(AutoPreset::Standard, 80), 70), {58, 80}},
      {"lossy source of unknown quality", lossySource(jpegRequest(AutoPreset::Standard, 72), 0), {58, 92}},
      // The top never falls below the floor of the range.
      {"source q5 eco2", lossySource(jpegRequest(AutoPreset::Eco2, 1), 5), {1, 1}},
      {"source q98 hq", lossySource(jpegRequest(AutoPreset::HQ, 95), 98), {72, 99}},
  };
  // The whole QualityRange is compared, low and high together.
  for (const Row& r : rows) EXPECT_EQ(qualityBounds(r.req), r.want) << r.name;
}

// The expected score-per-quality slope by format and score: AVIF 0.4 from 80 up, 0.6 in [68, 80),
// 1.0 below 68; WebP 0.7 from 68 up, 0.5 below; JPEG 0.75 from 82 up, 0.58 in [68, 82), 0.5 below.
// A lower edge belongs to the band above it.
TEST(QualitySearchRules, Slope) {
  using F = EncodeFormat;
  struct Row {
    F format;
    double s, want;
  };
  const std::vector<Row> rows = {
      {F::AVIF, 82, 0.4},   {F::AVIF, 80, 0.4},    {F::AVIF, 79.99, 0.6}, {F::AVIF, 68, 0.6},
      {F::AVIF, 67.9, 1.0}, {F::WebP, 90, 0.7},    {F::WebP, 68, 0.7},    {F::WebP, 67.9, 0.5},
      {F::JPEG, 82, 0.75},  {F::JPEG, 81.9, 0.58}, {F::JPEG, 68, 0.58},   {F::JPEG, 67.9, 0.5},
      {F::PNG, 90, 0.75},  // a format without a curve of its own takes JPEG's
      {F::AVIF, -20, 1.0},
  };
  for (const Row& r : rows) EXPECT_EQ(slope(r.format, r.s), r.want) << toString(r.format) << " " << r.s;
}

// The expected step is q0 plus (target − s0) / slope at s0, rounded to the nearest integer,
// limited to ±16 and then clamped to the preset bounds. A rounded step of 0 becomes one step
// toward the target, so a score outside the band always proposes a different quality unless a
// bound blocks it.
TEST(QualitySearchRules, StepQuality) {
  struct Row {
    const char* name;
    SearchRequest req;
    double s0;
    int want;
  };
  // A near-lossless WebP request; for these rows the step moves to the neighbouring bucket instead
  // of following the slope.
  auto nl = [](int q0, AutoPreset p = AutoPreset::Standard) {
    SearchRequest r = request(EncodeFormat::WebP, p, q0);
    r.nearLossless = true;
    return r;
  };
  const std::vector<Row> rows = {
      // 5 / 0.58 = 8.62 → 9.
      {"standard jpeg below", jpegRequest(AutoPreset::Standard, 72), 70.0, 81},
      {"eco2 avif below", request(EncodeFormat::AVIF, AutoPreset::Eco2, 39), 50.0, 49},
      // 25 / 0.5 = 50 → clamped to +16.
      {"clamped to +16", jpegRequest(AutoPreset::Standard, 72), 50.0, 88},
      // (75 − 95) / 0.75 = −26.7 → −16.
      {"clamped to -16", jpegRequest(AutoPreset::Standard, 80), 95.0, 64},
      // ±0.34 rounds to 0, which becomes one step toward the target.
      {"zero becomes +1", jpegRequest(AutoPreset::Standard, 72), 74.8, 73},
      {"zero becomes -1", jpegRequest(AutoPreset::Standard, 72), 75.2, 71},
      // Rounding to the nearest step: 0.29 / 0.58 ≈ 0.5 → 1; −1.5 / 0.58 = −2.59 → −3.
      {"half a step rounds up", jpegRequest(AutoPreset::Standard, 72), 74.71, 73},
      {"negative rounds to nearest", jpegRequest(AutoPreset::Standard, 72), 76.5, 69},
      // The bounds clamp the step: HQ jpeg tops out at 99.
      {"clamped to high bound", jpegRequest(AutoPreset::HQ, 95), 60.0, 99},
      {"clamped to low bound", jpegRequest(AutoPreset::Eco2, 33), 90.0, 32},
      // WebP near-lossless moves between buckets of 20.
      {"near-lossless 85 below", nl(85), 70.0, 90},
      {"near-lossless 85 above", nl(85), 80.0, 70},
      {"near-lossless 75 below", nl(75), 70.0, 90},
      {"near-lossless 75 above", nl(75), 80.0, 58},  // bucket 50 is below the low bound 58
      // Under HQ (bounds 72-99) the bucket below 90 is out of range.
      {"near-lossless hq 85 above", nl(85, AutoPreset::HQ), 90.0, 72},
      {"near-lossless hq 85 below", nl(85, AutoPreset::HQ), 80.0, 90},
  };
  // Bounds and target are derived from each row's request exactly as the search would derive them,
  // then passed explicitly.
  for (const Row& r : rows) {
    const QualityRange b = qualityBounds(r.req);
    const int t = presetTargetScore(r.req.preset);
    EXPECT_EQ(stepQuality(r.req.q0, b.low, b.high, r.s0, t, r.req), r.want) << r.name;
  }
  // Buckets that fit the bounds are used as they are.
  SearchRequest wide = nl(15);
  // Bounds 1-100 with target 85 keep the preset's range from clamping, so only the bucket movement
  // is tested.
  EXPECT_EQ(stepQuality(15, 1, 100, 50.0, 85, wide), 30);
  EXPECT_EQ(stepQuality(15, 1, 100, 90.0, 85, wide), 10);
  EXPECT_EQ(stepQuality(45, 1, 100, 90.0, 85, wide), 30);
  // The same move as the line before with the low bound raised to 35: the bucket value 30 falls
  // below it, and the result is clamped up to 35.
  EXPECT_EQ(stepQuality(45, 35, 100, 90.0, 85, wide), 35);  // bucket of 35 (30) is out of range
}

// The corrective step of a tiled search: whole-image score below the band,
// standard JPEG (target 75, bounds 58-92; the table's slope at 76 is 0.58).
TEST(QualitySearchRules, CorrectiveQuality) {
  // A two-pass record; the measured slope between its probes is (S1 − S0) / (Q1 − Q0).
  auto probes = [](int q0, double s0, int q1, double s1) {
    QualitySearchInfo i;
    i.Q0 = q0;
    i.S0 = s0;
    i.Q1 = q1;
    i.S1 = s1;
    i.Passes = 2;
    return i;
  };
  // A one-pass record has no measured slope, so these rows fall back on the table.
  QualitySearchInfo onePass;
  onePass.Q0 = 72;
  onePass.S0 = 76;
  onePass.Passes = 1;
  struct Row {
    const char* name;
    QualitySearchInfo info;
    int q;
    double tile, whole;
    int want;
  };
  // The step is the ceiling of the gap from the whole-image score up to the target, divided by the
  // slope. Traced: a flat probe slope is (76 − 75.2) / 8 = 0.1, under half the table's 0.58, so
  // 0.29 is used; 2 / 0.29 = 6.9 gives 7, and 80 + 7 = 87. A falling probe slope uses 0.58: 2 /
  // 0.58 = 3.45 gives 4, so 84.
  const std::vector<Row> rows = {
      {"table slope: ceil(3 / 0.58)", onePass, 72, 76, 72, 78},
      {"a hair below the target: one step", onePass, 72, 76, 74.9, 73},
      {"the probes' slope: ceil(4 / 0.75)", probes(72, 70, 80, 76), 80, 76, 71, 86},
      {"a flat measured slope counts as half the table's", probes(72, 75.2, 80, 76), 80, 76, 73, 87},
      {"a falling measured slope is ignored", probes(72, 77, 80, 76), 80, 76, 73, 84},
      {"a far miss stops at the upper bound", onePass, 90, 76, 50, 92},
      {"at the upper bound: no step", onePass, 92, 76, 70, 92},
  };
  const SearchRequest req = jpegRequest(AutoPreset::Standard, 72);
  for (const Row& r : rows) EXPECT_EQ(correctiveQuality(req, r.info, r.q, r.tile, r.whole), r.want) << r.name;

  // Near-lossless WebP moves a whole bucket.
  SearchRequest nl = request(EncodeFormat::WebP, AutoPreset::Standard, 70);
  // Whole-image score 70 is below the band, so the request moves from quality 70 up to the next
  // bucket, 90.
  nl.nearLossless = true;
  EXPECT_EQ(correctiveQuality(nl, onePass, 70, 76, 70), 90);
}

// Expected order of the probe pick: if both probes reach the floor (inclusive), the lower quality
// wins whatever its score, and equal qualities keep the first. If only one reaches it, that one
// wins. If neither does, the higher score wins, and a tie goes to the lower quality. Index 0 is
// the first probe.
TEST(QualitySearchRules, PickProbeDecision) {
  struct Row {
    const char* name;
    Probe p0, p1;
    int want;
    const char* reason;
  };
  // bandFloor(75), the Standard target's floor.
  const double f = 73.8;
  const std::vector<Row> rows = {
      {"both meet, lower q even with lower score",
       {80, S::S420, 78.0},
       {72, S::S420, 74.0},
       1,
       "both meet floor 73.80; lower Q"},
      {"both meet, q0 lower", {72, S::S420, 74.0}, {80, S::S420, 78.0}, 0, "both meet floor 73.80; lower Q"},
      {"both meet, same q: first",
       {72, S::S420, 74.0},
       {72, S::S444, 79.0},
       0,
       "both meet floor 73.80; lower Q"},
      {"floor is inclusive", {80, S::S420, 73.8}, {88, S::S420, 78.0}, 0, "both meet floor 73.80; lower Q"},
      {"only first", {72, S::S420, 74.0}, {70, S::S420, 73.79}, 0, "only q=72 meets floor 73.80"},
      {"only second", {72, S::S420, 70.0}, {81, S::S420, 74.5}, 1, "only q=81 meets floor 73.80"},
      {"neither, tie → lower q",
       {72, S::S420, 70.0},
       {65, S::S420, 70.0},
       1,
       "neither meets floor 73.80; scores tie, lower Q"},
      {"neither, tie, q0 lower",
       {60, S::S420, 70.0},
       {65, S::S420, 70.0},
       0,
       "neither meets floor 73.80; scores tie, lower Q"},
      {"neither, first higher",
       {72, S::S420, 71.0},
       {81, S::S420, 70.0},
       0,
       "neither meets floor 73.80; higher score"},
      {"neither, second higher",
       {72, S::S420, 70.0},
       {81, S::S420, 73.0},
       1,
       "neither meets floor 73.80; higher score"},
  };
  // The reason strings are compared exactly because the search writes them into its debug trace.
  for (const Row& r : rows) {
    const ProbePick got = pickProbeDecision(r.p0, r.p1, f);
    EXPECT_EQ(got.index, r.want) << r.name;
    EXPECT_EQ(got.reason, r.reason) << r.name;
  }
}

// An empty reason means the 4:4:4 fallback probe runs. The rows show the skips: non-JPEG formats,
// a forced 4:4:4, greyscale, the eco presets, a picked score already at the floor, and two
// already-probed cases (one 4:2:0 and one 4:4:4 subsample, or both Auto).
TEST(QualitySearchRules, ChromaSkipReason) {
  struct Row {
    const char* name;
    SearchRequest req;
    S d, i;
    double picked;
    std::string want;
  };
  // Copies the request, applies the change and returns the copy, so the shared std request stays
  // unmodified for later rows.
  auto with = [](SearchRequest r, std::function<void(SearchRequest&)> f) {
    f(r);
    return r;
  };
  const SearchRequest std = jpegRequest(AutoPreset::Standard, 72);
  const std::vector<Row> rows = {
      {"webp", request(EncodeFormat::WebP, AutoPreset::Standard, 72), S::Auto, S::Auto, 60, "not jpeg"},
      {"forced", with(std, [](SearchRequest& r) { r.force444 = true; }), S::S444, S::S444, 60,
       "already 4:4:4"},
      {"grey", with(std, [](SearchRequest& r) { r.greyscale = true; }), S::S420, S::S420, 60, "greyscale"},
      {"eco1", jpegRequest(AutoPreset::Eco1, 62), S::S420, S::S420, 60, "eco stays 4:2:0"},
      {"eco2", jpegRequest(AutoPreset::Eco2, 50), S::S420, S::S420, 50, "eco stays 4:2:0"},
      {"meets floor", std, S::S420, S::S420, 74.0, "score 74.00 meets floor 73.80"},
      {"below floor: run", std, S::S420, S::S420, 73.7, ""},
      {"auto hq probed both", jpegRequest(AutoPreset::HQ, 88), S::S420, S::S444, 80,
       "already probed 4:2:0/4:4:4"},
      {"auto chroma", std, S::Auto, S::Auto, 60, "already probed auto/auto"},
  };
  for (const Row& r : rows) EXPECT_EQ(chromaSkipReason(r.req, r.d, r.i, r.picked, 73.8), r.want) << r.name;
}

// 4:4:4 wins if its score reaches the floor (inclusive) or gains at least 1.0 over the 4:2:0
// probe. A gain of 0.99 that is still below the floor keeps 4:2:0.
TEST(QualitySearchRules, PickChromaDecision) {
  struct Row {
    double s, s2;
    int want;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {70.0, 73.8, 1, "4:4:4 s=73.80 meets floor 73.80"},
      {70.0, 71.0, 1, "4:4:4 gain 1.00 >= 1.0"},
      {70.0, 70.99, 0, "keep 4:2:0 (4:4:4 gain 0.99 < 1.0, still below floor)"},
      {70.0, 65.0, 0, "keep 4:2:0 (4:4:4 gain -5.00 < 1.0, still below floor)"},
  };
  for (const Row& r : rows) {
    // The 4:2:0 probe is fixed at quality 72; only its score and the 4:4:4 score vary per row.
    const ProbePick got = pickChromaDecision({72, S::S420, r.s}, r.s2, 73.8);
    EXPECT_EQ(got.index, r.want) << r.s2;
    EXPECT_EQ(got.reason, r.reason) << r.s2;
  }
}

// The chroma recorded for a cached or chosen quality when none was stored.
TEST(QualitySearchRules, ResolveSubsample) {
  // Auto-chroma HQ starting at quality 88 with 4:2:0, the request's default sub0.
  SearchRequest autoHQ = jpegRequest(AutoPreset::HQ, 88);
  autoHQ.jpegAutoHQ = true;
  SearchRequest forced = jpegRequest(AutoPreset::Standard, 80, S::S444);
  forced.force444 = true;
  struct Row {
    const char* name;
    SearchRequest req;
    int q;
    S stored, want;
  };
  const std::vector<Row> rows = {
      {"stored kept", autoHQ, 91, S::S420, S::S420},
      {"forced", forced, 80, S::Auto, S::S444},
      {"auto hq above 90", autoHQ, 91, S::Auto, S::S444},
      {"auto hq below 90", autoHQ, 85, S::Auto, S::S420},
      {"auto hq at q0: starting chroma", autoHQ, 88, S::Auto, S::S420},
      {"plain", jpegRequest(AutoPreset::Standard, 72), 80, S::Auto, S::S420},
      {"webp", request(EncodeFormat::WebP, AutoPreset::Standard, 72), 80, S::Auto, S::Auto},
  };
  // A stored non-Auto subsample always wins. Otherwise: forced gives 4:4:4; auto HQ gives 4:4:4
  // above 90, 4:2:0 below, and the starting chroma at q0; plain JPEG gives 4:2:0; WebP keeps Auto.
  for (const Row& r : rows) EXPECT_EQ(resolveSubsample(r.req, r.q, r.stored), r.want) << r.name;
  // The second pass's chroma follows the same rule: auto HQ switches to 4:4:4 at 91 but not at 89,
  // forced is always 4:4:4, and plain JPEG stays 4:2:0 even at quality 95.
  EXPECT_EQ(secondPassSubsample(autoHQ, 91), S::S444);
  EXPECT_EQ(secondPassSubsample(autoHQ, 89), S::S420);
  EXPECT_EQ(secondPassSubsample(forced, 70), S::S444);
  EXPECT_EQ(secondPassSubsample(jpegRequest(AutoPreset::Standard, 72), 95), S::S420);
}

// The rows fix the order of the checks. Manual is reported before everything else, even for an
// animated lossless image. Lossless comes before animated, animated before size, and size before
// strategy. 3600 pixels is too small while 4096 is eligible.
TEST(QualitySearchRules, SkipReasons) {
  CommonOptions enhanced;
  enhanced.Automatic = true;
  enhanced.Strategy = QualityStrategy::Enhanced;
  CommonOptions manual = enhanced;
  manual.Automatic = false;
  CommonOptions basic = enhanced;
  basic.Strategy = QualityStrategy::Basic;
  CommonOptions accurate = enhanced;
  accurate.Strategy = QualityStrategy::Accurate;
  struct Row {
    const char* name;
    bool animated;
    std::int64_t pixels;
    bool lossy;
    CommonOptions opts;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"eligible", false, 4096, true, enhanced, ""},
      {"manual first", true, 10, false, manual, "manual"},
      {"lossless", true, 10, false, enhanced, "lossless"},
      {"animated", true, 1'000'000, true, enhanced, "animated"},
      {"too small", false, 3600, true, enhanced, "too small (3600 px)"},
      {"basic", false, 1'000'000, true, basic, "strategy=basic"},
      {"accurate", false, 1'000'000, true, accurate, "strategy=accurate"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(searchSkipReason(r.animated, r.pixels, r.lossy, r.opts), r.want) << r.name;
    // shouldSearch must agree with an empty skip reason on every row.
    EXPECT_EQ(shouldSearch(r.animated, r.pixels, r.lossy, r.opts), r.want.empty()) << r.name;
  }
}

// chromaName names any unknown enum value "auto". formatScore prints two decimals and "nan" for
// any non-finite score. vsTarget includes both band edges and prints the distance to the target
// with two decimals.
TEST(QualitySearchRules, Texts) {
  EXPECT_EQ(chromaName(S::S420), "4:2:0");
  EXPECT_EQ(chromaName(S::S444), "4:4:4");
  EXPECT_EQ(chromaName(static_cast<S>(5)), "auto");
  EXPECT_EQ(formatScore(73.456), "73.46");
  EXPECT_EQ(formatScore(kNaN), "nan");
  EXPECT_EQ(formatScore(std::numeric_limits<double>::infinity()), "nan");
  EXPECT_EQ(vsTarget(74.0, 75), "in deadband [73.8, 77.8]");
  EXPECT_EQ(vsTarget(77.8, 75), "in deadband [73.8, 77.8]");
  EXPECT_EQ(vsTarget(70.0, 75), "below target by 5.00");
  EXPECT_EQ(vsTarget(80.5, 75), "above target by 5.50");
}

// One scripted search: scoreOf gives the score for each encode, wantEncodes the exact (quality,
// chroma) encode sequence, and wantQ1 the stepped quality recorded even when it is not chosen.
struct SearchCase {
  const char* name;
  SearchRequest req;
  std::function<double(int, S)> scoreOf;
  std::vector<std::pair<int, S>> wantEncodes;
  int wantQ;
  S wantSub;
  int wantPasses;
  int wantQ1;
};

TEST(SearchQuality, Scenarios) {
  SearchRequest autoHQ = jpegRequest(AutoPreset::HQ, 88);
  autoHQ.jpegAutoHQ = true;
  SearchRequest forced = jpegRequest(AutoPreset::Standard, 80, S::S444);
  forced.force444 = true;
  SearchRequest grey = jpegRequest(AutoPreset::Standard, 72);
  grey.greyscale = true;
  // One pass whenever s0 falls in the band, edges included; otherwise a second pass at the stepped
  // quality. A third 4:4:4 encode happens only when both 4:2:0 passes miss the floor and
  // chromaSkipReason gives no reason. In the last row HQ's top bound 99 clamps the step back onto
  // q0, so there is no second encode, yet Q1 still reads 99.
  const std::vector<SearchCase> cases = {
      {"kept after one pass",
       jpegRequest(AutoPreset::Standard, 72),
       [](int, S) { return 74.0; },
       {{72, S::S420}},
       72,
       S::S420,
       1,
       0},
      {"floor edge kept",
       jpegRequest(AutoPreset::Standard, 72),
       [](int, S) { return 73.8; },
       {{72, S::S420}},
       72,
       S::S420,
       1,
       0},
      {"ceiling edge kept",
       jpegRequest(AutoPreset::Standard, 72),
       [](int, S) { return 77.8; },
       {{72, S::S420}},
       72,
       S::S420,
       1,
       0},
      // Below: step to 81, which meets the floor; both 4:2:0 and the pick
      // meets the floor, so no third encode.
      {"step up",
       jpegRequest(AutoPreset::Standard, 72),
       [](int q, S) { return q == 72 ? 70.0 : 75.0; },
       {{72, S::S420}, {81, S::S420}},
       81,
       S::S420,
       2,
       81},
      // Above: both meet the floor, the lower quality wins though it scores less.
      // −3.5 / 0.58 = −6.03 → q1 = 74.
      {"both meet floor",
       jpegRequest(AutoPreset::Standard, 80),
       [](int q, S) { return q == 80 ? 78.5 : 74.5; },
       {{80, S::S420}, {74, S::S420}},
       74,
       S::S420,
       2,
       74},
      // Above, and the step lands below the floor: only q0 meets it.
      {"only q0 meets",
       jpegRequest(AutoPreset::Standard, 80),
       [](int q, S) { return q == 80 ? 78.5 : 73.0; },
       {{80, S::S420}, {74, S::S420}},
       80,
       S::S420,
       2,
       74},
      // HQ auto chroma steps from 88 at 4:2:0 to 91 at 4:4:4; the fallback is
      // skipped as already probed.
      {"auto hq",
       autoHQ,
       [](int q, S) { return q == 88 ? 82.75 : 83.0; },
       {{88, S::S420}, {91, S::S444}},
       91,
       S::S444,
       2,
       91},
      // Both 4:2:0 passes below the floor: a third encode at 4:4:4 reaching it wins.
      {"chroma fallback wins",
       jpegRequest(AutoPreset::Standard, 72),
       [](int q, S s) { return s == S::S444 ? 74.0 : (q == 72 ? 70.0 : 72.0); },
       {{72, S::S420}, {81, S::S420}, {81, S::S444}},
       81,
       S::S444,
       3,
       81},
      {"chroma fallback gains a point",
       jpegRequest(AutoPreset::Standard, 72),
       [](int q, S s) { return s == S::S444 ? 73.0 : (q == 72 ? 70.0 : 72.0); },
       {{72, S::S420}, {81, S::S420}, {81, S::S444}},
       81,
       S::S444,
       3,
       81},
      {"chroma fallback loses",
       jpegRequest(AutoPreset::Standard, 72),
       [](int q, S s) { return s == S::S444 ? 72.5 : (q == 72 ? 70.0 : 72.0); },
       {{72, S::S420}, {81, S::S420}, {81, S::S444}},
       81,
       S::S420,
       3,
       81},
      // 3.48 / 0.58 = 6 → q1 = 86.
      {"forced 4:4:4 never falls back",
       forced,
       [](int q, S) { return q == 80 ? 71.52 : 73.0; },
       {{80, S::S444}, {86, S::S444}},
       86,
       S::S444,
       2,
       86},
      {"greyscale never falls back",
       grey,
       [](int q, S) { return q == 72 ? 70.0 : 72.0; },
       {{72, S::S420}, {81, S::S420}},
       81,
       S::S420,
       2,
       81},
      {"eco never falls back",
       jpegRequest(AutoPreset::Eco1, 60),
       [](int q, S) { return q == 60 ? 60.0 : 62.0; },
       {{60, S::S420}, {76, S::S420}},
       76,
       S::S420,
       2,
       76},
      {"webp",
       request(EncodeFormat::WebP, AutoPreset::Standard, 78),
       [](int q, S) { return q == 78 ? 70.0 : 76.0; },
       {{78, S::Auto}, {85, S::Auto}},
       85,
       S::Auto,
       2,
       85},
      {"avif eco2",
       request(EncodeFormat::AVIF, AutoPreset::Eco2, 39),
       [](int q, S) { return q == 39 ? 50.0 : 59.0; },
       {{39, S::Auto}, {49, S::Auto}},
       49,
       S::Auto,
       2,
       49},
      // A step clamped back onto q0 keeps the first encode.
      {"q1 clamped to q0",
       jpegRequest(AutoPreset::HQ, 99),
       [](int, S) { return 70.0; },
       {{99, S::S420}},
       99,
       S::S420,
       1,
       99},
  };
  // A fresh prober for each case, so its encode log holds only that case's encodes.
  auto check = [&](const SearchCase& c) {
    ScriptedProber p;
    p.scoreOf = c.scoreOf;
    QualitySearchInfo info;
    auto r = searchQuality({}, &p, c.req, &info);
    ASSERT_TRUE(r) << c.name << ": " << r.error().text;
    EXPECT_EQ(p.encodes, c.wantEncodes) << c.name;
    EXPECT_EQ(r->q, c.wantQ) << c.name;
    EXPECT_EQ(r->sub, c.wantSub) << c.name;
    EXPECT_EQ(r->passes, c.wantPasses) << c.name;
    // The budget may be exceeded by one pass, the 4:4:4 probe.
    EXPECT_LE(r->passes, c.req.passBudget + 1) << c.name;
    // The returned bytes are the chosen encode's, scored as reported.
    ASSERT_EQ(r->bytes.size(), 2u) << c.name;
    EXPECT_EQ(r->bytes[0], c.wantQ) << c.name;
    EXPECT_EQ(static_cast<S>(r->bytes[1]), c.wantSub) << c.name;
    EXPECT_EQ(r->score, c.scoreOf(c.wantQ, c.wantSub)) << c.name;
    // The record.
    EXPECT_EQ(info.Q0, c.req.q0) << c.name;
    // S0 is scored at q0 with the first encode's chroma, which is Auto for WebP and AVIF.
    EXPECT_EQ(info.S0, c.scoreOf(c.req.q0, c.wantEncodes[0].second)) << c.name;
    EXPECT_EQ(info.Q1, c.wantQ1) << c.name;
    // S1 is the second encode's score, or NaN when the search stopped after one encode.
    if (c.wantEncodes.size() >= 2)
      EXPECT_EQ(info.S1, c.scoreOf(c.wantEncodes[1].first, c.wantEncodes[1].second)) << c.name;
    else
      EXPECT_TRUE(std::isnan(info.S1)) << c.name;
    EXPECT_EQ(info.Passes, c.wantPasses) << c.name;
    EXPECT_EQ(info.ChosenQ, c.wantQ) << c.name;
    EXPECT_EQ(info.ChosenSubsample, c.wantSub) << c.name;
    EXPECT_EQ(info.ChosenScore, r->score) << c.name;
  };
  for (const SearchCase& c : cases) check(c);
}

// No scripted score is ever used here: both skipped requests must return before any encode.
TEST(SearchQuality, SkipsWithoutEncoding) {
  ScriptedProber p;
  p.scoreOf = [](int, S) { return 0.0; };
  QualitySearchInfo info;

  // A zero budget returns q0 unchanged, with empty bytes, zero passes and NaN in every score field
  // of the record.
  SearchRequest noBudget = jpegRequest(AutoPreset::Standard, 72);
  noBudget.passBudget = 0;
  auto r = searchQuality({}, &p, noBudget, &info);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->q, 72);
  EXPECT_EQ(r->passes, 0);
  EXPECT_TRUE(r->bytes.empty());
  EXPECT_EQ(info.Passes, 0);
  EXPECT_EQ(info.ChosenQ, 72);
  EXPECT_TRUE(std::isnan(info.S0) && std::isnan(info.S1) && std::isnan(info.ChosenScore));

  SearchRequest tiny = jpegRequest(AutoPreset::Standard, 72);
  // One pixel below the 4096 minimum: nothing is encoded and no error is returned.
  tiny.pixels = 4095;
  r = searchQuality({}, &p, tiny, &info);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->passes, 0);
  EXPECT_TRUE(p.encodes.empty());

  // With no prober, an otherwise eligible request fails with an error instead of skipping.
  r = searchQuality({}, nullptr, jpegRequest(AutoPreset::Standard, 72), &info);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "quality search: nil prober");
}

TEST(SearchQuality, Failures) {
  struct Row {
    const char* name;
    std::function<double(int, S)> scoreOf;
    int failEncode;
    bool cancelled;
    std::string want;
    size_t wantEncodes;
  };
  // A non-finite score aborts the search at whichever pass produces it. failEncode is the
  // zero-based index of the encode the prober fails, and the expected encode count includes that
  // failed attempt. A stop requested before the call ends the search before its first encode.
  const std::vector<Row> rows = {
      {"nan first score", [](int, S) { return kNaN; }, -1, false, "quality search: non-finite score", 1},
      {"infinite second score", [](int q, S) { return q == 72 ? 70.0 : HUGE_VAL; }, -1, false,
       "quality search: non-finite score", 2},
      {"nan third score", [](int q, S s) { return s == S::S444 ? kNaN : (q == 72 ? 70.0 : 72.0); }, -1, false,
       "quality search: non-finite score", 3},
      {"first encode fails", [](int, S) { return 70.0; }, 0, false, "encode failed", 1},
      {"third encode fails", [](int q, S) { return q == 72 ? 70.0 : 72.0; }, 2, false, "encode failed", 3},
      {"cancelled", [](int, S) { return 70.0; }, -1, true, "quality search: cancelled", 0},
  };
  auto check = [&](const Row& r) {
    ScriptedProber p;
    p.scoreOf = r.scoreOf;
    p.failEncode = r.failEncode;
    // The stop is requested before searchQuality starts, so the search sees a token that is
    // already cancelled.
    std::stop_source stop;
    if (r.cancelled) stop.request_stop();
    QualitySearchInfo info;
    auto got = searchQuality(stop.get_token(), &p, jpegRequest(AutoPreset::Standard, 72), &info);
    ASSERT_FALSE(got) << r.name;
    EXPECT_EQ(got.error().text, r.want) << r.name;
    EXPECT_EQ(p.encodes.size(), r.wantEncodes) << r.name;
  };
  for (const Row& r : rows) check(r);
}

TEST(SearchQuality, DebugTrace) {
  ::setenv("DEBUG", "1", 1);
  // The debug switch is re-read after each environment change, so the search picks up the new
  // setting.
  log::reloadDebugSwitch();
  ScriptedProber p;
  p.scoreOf = [](int q, S s) { return s == S::S444 ? 74.0 : (q == 72 ? 70.0 : 72.0); };
  SearchRequest req = jpegRequest(AutoPreset::Standard, 72);
  req.sourceLossy = true;
  req.sourceQuality = 90;
  QualitySearchInfo info;
  testing::internal::CaptureStderr();
  auto r = searchQuality({}, &p, req, &info);
  const std::string out = testing::internal::GetCapturedStderr();
  ::unsetenv("DEBUG");
  log::reloadDebugSwitch();
  ASSERT_TRUE(r);
  // The pieces must appear in this order; the gaps between them hold the timing values after
  // "total=" and each "encode=", which change from run to run.
  const std::vector<std::string> want = {
      "quality search test.png 1000x1000 direct jpeg preset=Standard pixels=1000000 q0=72 srcQ=90 total=",
      "; pass1 q=72 4:2:0 encode=",
      " s=70.00; q0=72 4:2:0 s0=70.00 target=75.0 below target by 5.00; step q1=81 slope=0.58 bounds=58-92; "
      "pass2 q=81 4:2:0 encode=",
      " s=72.00; pick q=81 4:2:0 (neither meets floor 73.80; higher score); chroma fallback: 4:2:0 s=72.00 "
      "below floor 73.80; probe 4:4:4 at q=81; pass3 q=81 4:4:4 encode=",
      " s=74.00; chroma pick: 4:4:4 s=74.00 meets floor 73.80; chosen q=81 4:4:4 score=74.00 passes=3\n",
  };
  size_t at = 0;
  for (const std::string& piece : want) {
    const size_t found = out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing " << piece << " in " << out;
    at = found + piece.size();
  }
  // The whole trace of a search is written as a single line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

  // Without DEBUG nothing is written.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(searchQuality({}, &p, req, &info));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vesk::imaging
