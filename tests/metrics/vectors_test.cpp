// Scores against the published reference implementation's: the shared
// vectors (decoded with libvips, as they were scored) and synthetic pairs
// made here. Each runs on every SIMD target this CPU supports, so the
// fallbacks for CPUs without AVX2 or FMA are checked too.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/ref.h"
#include "pixels.h"
#include "support/testdata.h"
#include "support/vector_decoder.h"

namespace vesk::metrics {
namespace {

using vesk::test::Rgb8;

// The plain score; the error map's comparison must give the same one, to
// the bit, with every value of its map in [0, 1].
double score(const Rgb8& a, const Rgb8& b) {
  auto ref = newRef(a.px, a.width, a.height, a.stride(), kSSIMULACRA2);
  EXPECT_TRUE(ref.has_value()) << ref.error().text;
  if (!ref) return NAN;
  auto s = ref->Compare(b.px, b.stride());
  EXPECT_TRUE(s.has_value()) << s.error().text;
  auto map = ref->CompareMap(b.px, b.stride());
  EXPECT_TRUE(map.has_value()) << map.error().text;
  ref->Close();
  if (s && map) {
    EXPECT_EQ(map->scores.SSIMULACRA2, s->SSIMULACRA2);
    const auto [lo, hi] = std::minmax_element(map->values.begin(), map->values.end());
    EXPECT_GE(*lo, 0.0f);
    EXPECT_LE(*hi, 1.0f);
  }
  return s ? s->SSIMULACRA2 : NAN;
}

std::vector<std::int64_t> targetsToTest() {
  std::vector<std::int64_t> out;
  for (std::int64_t t : hwy::SupportedAndGeneratedTargets()) {
    // The best target, one SIMD target without FMA, and the scalar baseline.
    if (out.empty() || t == HWY_SSE4 || t == HWY_SCALAR || t == HWY_EMU128) out.push_back(t);
  }
  return out;
}

class Ssimulacra2Target : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

struct VectorRow {
  std::string original, candidate, note;
  double expected = 0;
};

std::vector<VectorRow> readExpected(const std::filesystem::path& tsv) {
  std::vector<VectorRow> rows;
  std::ifstream in(tsv);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    VectorRow r;
    std::string score;
    std::getline(fields, r.original, '\t');
    std::getline(fields, r.candidate, '\t');
    std::getline(fields, score, '\t');
    std::getline(fields, r.note, '\t');
    r.expected = std::stod(score);
    rows.push_back(r);
  }
  return rows;
}

// Decoded once for all targets.
const Rgb8& decoded(const std::filesystem::path& file) {
  static std::map<std::filesystem::path, Rgb8> cache;
  auto it = cache.find(file);
  if (it == cache.end()) {
    std::string err;
    Rgb8 im = vesk::test::decodeRgb8(file, &err);
    EXPECT_FALSE(im.px.empty()) << file << ": " << err;
    it = cache.emplace(file, std::move(im)).first;
  }
  return it->second;
}

TEST_P(Ssimulacra2Target, MatchesReferenceVectors) {
  const auto tsv = vesk::test::metricVectorFile("expected.tsv");
  VESK_REQUIRE_FILE(tsv);
  const auto rows = readExpected(tsv);
  ASSERT_EQ(rows.size(), 35u);
  auto check = [&](const VectorRow& r) {
    SCOPED_TRACE(r.candidate);
    const Rgb8& a = decoded(tsv.parent_path() / r.original);
    const Rgb8& b = decoded(tsv.parent_path() / r.candidate);
    ASSERT_FALSE(a.px.empty() || b.px.empty());
    // The fallback targets are slow: they skip the largest photo (whose pairs
    // the best target covers) and the scalar one keeps to small images.
    if (GetParam() != targetsToTest().front() && a.width * a.height > 250000) return;
    if (GetParam() == HWY_SCALAR && a.width * a.height > 128 * 128) return;
    const double s = score(a, b);
    if (r.candidate.find(".identical.") != std::string::npos) {
      EXPECT_EQ(s, 100.0) << r.candidate << " (" << r.note << ")";
    } else {
      // The bar set for the presets' target bands; our numerics follow the
      // reference's and land within about 1e-8.
      EXPECT_NEAR(s, r.expected, vesk::test::vectorTolerance(r.candidate, 0.02))
          << r.candidate << " (" << r.note << ")";
    }
  };
  for (const VectorRow& r : rows) check(r);
}

TEST_P(Ssimulacra2Target, MatchesSyntheticReferenceScores) {
  struct Case {
    int w, h;
    double noise, blocks;
  };
  // Reference scores of the same integer formulas. The tolerance is tight on
  // purpose: these pixels do not depend on any decoder, so a drift here means
  // the float numerics changed (flat and graphic images feel that most).
  const Case cases[] = {
      {256, 192, 90.26301648, 92.60068059},
      {64, 48, 82.40190721, 76.87612041},
      {37, 29, 83.90884794, 63.41694685},
  };
  for (const Case& c : cases) {
    const Rgb8 ref = vesk::test::synthGradient(c.w, c.h);
    EXPECT_NEAR(score(ref, vesk::test::synthNoise(c.w, c.h)), c.noise, 1e-6) << c.w << "x" << c.h << " noise";
    EXPECT_NEAR(score(ref, vesk::test::synthBlocks(c.w, c.h)), c.blocks, 1e-6)
        << c.w << "x" << c.h << " blocks";
    EXPECT_EQ(score(ref, ref), 100.0) << c.w << "x" << c.h;
  }
  EXPECT_NEAR(score(vesk::test::flat(64, 64, 128), vesk::test::flat(64, 64, 129)), 97.98672126, 1e-6);
  EXPECT_EQ(score(vesk::test::flat(64, 64, 128), vesk::test::flat(64, 64, 128)), 100.0);
}

// The map from every target agrees with the best one's: the fallbacks
// compute it with the same float steps (the inputs agree to rounding ties).
TEST(Ssimulacra2Targets, ErrorMapsAgree) {
  const Rgb8 a = vesk::test::synthGradient(64, 48);
  const std::vector<Rgb8> candidates = {vesk::test::synthNoise(64, 48), vesk::test::synthBlocks(64, 48)};
  const std::vector<std::int64_t> targets = targetsToTest();
  std::vector<std::vector<float>> best;
  for (std::int64_t t : targets) {
    SCOPED_TRACE(hwy::TargetName(t));
    hwy::SetSupportedTargetsForTest(t);
    auto ref = newRef(a.px, a.width, a.height, a.stride(), kSSIMULACRA2);
    ASSERT_TRUE(ref.has_value()) << ref.error().text;
    for (size_t i = 0; i < candidates.size(); ++i) {
      auto map = ref->CompareMap(candidates[i].px, candidates[i].stride());
      ASSERT_TRUE(map.has_value()) << map.error().text;
      if (best.size() <= i) {
        best.push_back(map->values);
        continue;
      }
      float worst = 0;
      for (size_t k = 0; k < best[i].size(); ++k)
        worst = std::max(worst, std::fabs(map->values[k] - best[i][k]));
      // Float rounding of a few steps; a misplaced lane or row is 0.01 or more.
      EXPECT_LT(worst, 1e-4f) << "candidate " << i;
    }
    ref->Close();
  }
  hwy::SetSupportedTargetsForTest(0);
}

INSTANTIATE_TEST_SUITE_P(Targets, Ssimulacra2Target, ::testing::ValuesIn(targetsToTest()),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           return std::string(hwy::TargetName(info.param));
                         });

}  // namespace
}  // namespace vesk::metrics
