// Scores against the published reference implementation's: the shared
// vectors (decoded with libvips, as they were scored) and synthetic pairs
// made here. Each runs on every SIMD target this CPU supports, so the
// fallbacks for CPUs without AVX2 or FMA are checked too.
#include <gtest/gtest.h>
#include <hwy/targets.h>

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

double score(const Rgb8& a, const Rgb8& b) {
  auto ref = newRef(a.px, a.width, a.height, a.stride(), kSSIMULACRA2);
  EXPECT_TRUE(ref.has_value()) << ref.error().text;
  if (!ref) return NAN;
  auto s = ref->Compare(b.px, b.stride());
  EXPECT_TRUE(s.has_value()) << s.error().text;
  ref->Close();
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

INSTANTIATE_TEST_SUITE_P(Targets, Ssimulacra2Target, ::testing::ValuesIn(targetsToTest()),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           return std::string(hwy::TargetName(info.param));
                         });

}  // namespace
}  // namespace vesk::metrics
