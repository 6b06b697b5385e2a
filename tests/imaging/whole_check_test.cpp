/*
 * Tests for checkWhole, which rescores a tiled JPEG search's choice on the whole image and may
 * encode a stepped-up quality or the basic settings. ScriptedProber stands in for the encoder:
 * scoreOf supplies each whole-image score, encodes records every (quality, subsample) encoded in
 * order, and failEncode picks an encode to fail. Each table row gives the tiled outcome, the
 * scripted scores and the expected encodes, choice and record.
 */
#include "imaging/whole_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "imaging/scripted_prober.h"

namespace vesk::imaging {
namespace {

using S = JPEGSubsample;
using Encodes = std::vector<std::pair<int, S>>;

// A tiled standard JPEG search (target 75, floor 73.8, bounds 58-92) that
// started at q0 72 with 4:2:0.
SearchRequest tiledRequest() {
  SearchRequest r;
  r.q0 = 72;
  r.preset = AutoPreset::Standard;
  r.format = EncodeFormat::JPEG;
  r.subsample0 = S::S420;
  r.pixels = 8'000'000;
  r.passBudget = 2;
  r.tiled = true;
  r.label = "big.jpg 4000x2000 mosaic=6";
  return r;
}

// The lambda ignores the subsample and looks up only the quality. at() throws for any quality
// missing from the map, so an encode a row did not expect fails that row.
std::function<double(int, S)> table(std::map<int, double> scores) {
  return [scores](int q, S) { return scores.at(q); };
}

// Each row's tiled outcome lists its quality, its subsample and its tile score of 76, the second
// field aside. The step size is limited: 65 steps to 81 and 72 to 88 in the unusable rows.
TEST(WholeCheck, Decisions) {
  struct Row {
    const char* name;
    SearchOutcome tiled;
    std::function<double(int, S)> whole;
    Encodes wantEncodes;
    int wantQ;
    double wantScore;
    int wantQ2;
  };
  const std::vector<Row> rows = {
      {"in the band: kept", {72, 1, S::S420, 76, {}}, table({{72, 75}}), {{72, S::S420}}, 72, 75, 0},
      {"above the band: kept as the search chose",
       {72, 1, S::S420, 76, {}},
       table({{72, 80}}),
       {{72, S::S420}},
       72,
       80,
       0},
      // ceil((75 − 71) / 0.58) = 7 steps up.
      {"below the floor: the step meets it",
       {72, 1, S::S420, 76, {}},
       table({{72, 71}, {79, 75}}),
       {{72, S::S420}, {79, S::S420}},
       79,
       75,
       79},
      {"the step still below: the higher score",
       {72, 1, S::S420, 76, {}},
       table({{72, 71}, {79, 72.5}}),
       {{72, S::S420}, {79, S::S420}},
       79,
       72.5,
       79},
      {"the step scored lower: the first kept",
       {72, 1, S::S420, 76, {}},
       table({{72, 71}, {79, 70}}),
       {{72, S::S420}, {79, S::S420}},
       72,
       71,
       79},
      {"at the upper bound: no step",
       {92, 2, S::S420, 76, {}},
       table({{92, 70}}),
       {{92, S::S420}},
       92,
       70,
       0},
      {"4:4:4 stays 4:4:4",
       {72, 3, S::S444, 76, {}},
       table({{72, 71}, {79, 75}}),
       {{72, S::S444}, {79, S::S444}},
       79,
       75,
       79},
      // Below 30 the basic settings (q0 72, 4:2:0) are tried once.
      {"unusable: basic does better",
       {65, 2, S::S420, 76, {}},
       table({{65, 20}, {81, 25}, {72, 28}}),
       {{65, S::S420}, {81, S::S420}, {72, S::S420}},
       72,
       28,
       81},
      {"unusable: basic no better",
       {65, 2, S::S420, 76, {}},
       table({{65, 20}, {81, 25}, {72, 10}}),
       {{65, S::S420}, {81, S::S420}, {72, S::S420}},
       81,
       25,
       81},
      {"unusable: basic already measured",
       {72, 1, S::S420, 76, {}},
       table({{72, 10}, {88, 15}}),
       {{72, S::S420}, {88, S::S420}},
       88,
       15,
       88},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh prober per row keeps encodes from one row out of the next.
    ScriptedProber p;
    p.scoreOf = r.whole;
    QualitySearchInfo info;
    // The record starts as the tiled search leaves it, so the assertions show which fields
    // checkWhole fills in.
    info.Q0 = 72;
    info.S0 = r.tiled.score;
    info.Passes = 1;
    // An empty stop token can never report a stop request, so no row is cancelled here.
    auto got = checkWhole({}, p, tiledRequest(), r.tiled, info);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(p.encodes, r.wantEncodes);
    EXPECT_EQ(got->q, r.wantQ);
    EXPECT_EQ(got->score, r.wantScore);
    // The bytes are the encode of the choice.
    EXPECT_EQ(got->bytes, (Bytes{static_cast<std::uint8_t>(got->q), static_cast<std::uint8_t>(got->sub)}));
    EXPECT_TRUE(info.Tiled);
    EXPECT_FALSE(info.ScoreIsEstimate);
    EXPECT_EQ(info.TileScore, r.tiled.score);
    // WholeScore is the score of the tiled setting itself, not of any corrective encode.
    EXPECT_EQ(info.WholeScore, r.whole(r.tiled.q, r.tiled.sub));
    // Q2 is the stepped-up quality whenever a step was encoded, even when it lost, and 0 when no
    // step ran.
    EXPECT_EQ(info.Q2, r.wantQ2);
    EXPECT_EQ(info.ChosenQ, got->q);
    EXPECT_EQ(info.ChosenSubsample, got->sub);
    EXPECT_EQ(info.ChosenScore, got->score);
  }
}

TEST(WholeCheck, Failures) {
  struct Row {
    const char* name;
    int failEncode;
    std::function<double(int, S)> whole;
    bool stop;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"first encode", 0, table({{72, 70}}), false, "encode failed"},
      {"corrective encode", 1, table({{72, 70}, {79, 75}}), false, "encode failed"},
      {"non-finite score", -1, [](int, S) { return std::nan(""); }, false,
       "quality search: non-finite score"},
      {"stopped", -1, table({{72, 70}}), true, "quality search: cancelled"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedProber p;
    p.scoreOf = r.whole;
    // An index counts encodes from 0, so 1 fails the corrective encode; -1 fails none.
    p.failEncode = r.failEncode;
    std::stop_source stop;
    // Stopping before the call shows that cancellation is reported ahead of any result.
    if (r.stop) stop.request_stop();
    QualitySearchInfo info;
    info.ChosenQ = 72;
    info.ChosenScore = 76;
    // A 76 tile score sits above the band, so a stop or an error is the only way to reach the
    // whole-image branch's failures.
    auto got = checkWhole(stop.get_token(), p, tiledRequest(), {72, 1, S::S420, 76, {}}, info);
    // Each failure must leave the record as given: the choice fields keep the tiles' values and
    // Tiled stays false.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, r.want);
    // The record still describes the tiles' choice.
    EXPECT_EQ(info.ChosenQ, 72);
    EXPECT_EQ(info.ChosenScore, 76);
    EXPECT_FALSE(info.Tiled);
  }
}

}  // namespace
}  // namespace vesk::imaging
