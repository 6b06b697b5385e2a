// The Enhanced strategy through the real encoders on corpus images: the
// chosen encode, measured again from the written file (as `vesk score`
// measures it), lies in the preset's band or the search tried a second
// quality; passes stay within the budget; a second run is a cache hit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/optimize.h"
#include "imaging/preset_windows.h"
#include "imaging/quality_cache.h"
#include "imaging/transform.h"
#include "metrics/ref.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

// SSIMULACRA2 of a file against an original, as the score command computes it.
double scoreFile(const std::string& original, const std::string& candidate) {
  auto a = Load(original);
  auto b = Load(candidate);
  EXPECT_TRUE(a && b);
  auto pa = NormalizeSRGB8(*a);
  auto pb = NormalizeSRGB8(*b);
  EXPECT_TRUE(pa && pb);
  auto ref = metrics::newRef(pa->bytes(), pa->Width, pa->Height, pa->Stride, metrics::kSSIMULACRA2);
  EXPECT_TRUE(ref);
  auto s = ref->Compare(pb->bytes(), pb->Stride);
  EXPECT_TRUE(s) << s.error().text;
  return s ? s->SSIMULACRA2 : std::nan("");
}

CommonOptions enhanced(AutoPreset preset) {
  CommonOptions c;
  c.Automatic = true;
  c.Strategy = QualityStrategy::Enhanced;
  c.Preset = preset;
  return c;
}

struct Case {
  const char* file;
  const char* format;
  AutoPreset preset;
};

class EnhancedEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EnhancedEndToEnd, ChosenEncodeLiesInTheBand) {
  const Case c = GetParam();
  const auto src = test::corpusFile(c.file);
  VESK_REQUIRE_FILE(src);
  ASSERT_TRUE(Init());
  test::TempDir dir;
  std::string out;
  qualityCache().clear();  // a first run that really searches

  auto run = [&]() -> std::optional<QualitySearchInfo> {
    auto im = Load(src.string());
    EXPECT_TRUE(im) << im.error().text;
    if (!im) return std::nullopt;
    Result<EncodeReport> r;
    const std::string f = c.format;
    if (f == "jpeg") {
      out = (dir / "out.jpg").string();
      r = OptimizeJPEG(*im, out, enhanced(c.preset), JPEGOptions{});
    } else if (f == "webp") {
      out = (dir / "out.webp").string();
      r = OptimizeWebP(*im, out, enhanced(c.preset), WebPOptions{});
    } else {
      out = (dir / "out.avif").string();
      r = OptimizeAVIF(*im, out, enhanced(c.preset), AVIFOptions{});
    }
    EXPECT_TRUE(r) << r.error().text;
    if (!r) return std::nullopt;
    return r->QualitySearch;
  };

  auto info = run();
  ASSERT_TRUE(info) << "no search record";
  const int target = presetTargetScore(c.preset);
  EXPECT_GE(info->Passes, 1);
  EXPECT_LE(info->Passes, PassBudget(QualityStrategy::Enhanced) + 1);  // two steps and the 4:4:4 probe
  ASSERT_TRUE(std::isfinite(info->ChosenScore));

  // The written file scores what the search measured (the file is the
  // chosen probe itself); a small tolerance for metadata-driven colour
  // handling of the decoded file.
  const double measured = scoreFile(src.string(), out);
  EXPECT_NEAR(measured, info->ChosenScore, 0.05) << c.file << " " << c.format;
  const bool inBand = measured >= bandFloor(target) && measured <= bandCeiling(target);
  if (!inBand) {
    // Out of the band only after trying another quality (or being clamped
    // at the bounds, which leaves Q1 set).
    EXPECT_NE(info->Q1, 0) << c.file << " " << c.format << " s=" << measured;
  }

  // The same image again: a cache hit with no pass.
  auto again = run();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Passes, 0);
  EXPECT_EQ(again->ChosenQ, info->ChosenQ);
  EXPECT_EQ(again->ChosenSubsample, info->ChosenSubsample);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EnhancedEndToEnd,
    testing::Values(Case{"photo-a98-icc-sample-290x442.jpg", "jpeg", AutoPreset::Standard},
                    Case{"photo-progressive-cat-320x240.jpg", "webp", AutoPreset::Standard},
                    Case{"webp-lossy-photo-flower-480x360.webp", "avif", AutoPreset::Eco1},
                    Case{"photo-progressive-cat-320x240.jpg", "jpeg", AutoPreset::HQ},
                    Case{"screenshot-dolphin-755x532.png", "jpeg", AutoPreset::Standard},
                    Case{"screenshot-dolphin-755x532.png", "webp", AutoPreset::Eco2}),
    [](const testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

// Above 2.2 megapixels the search encodes the probe tiles only: at most six
// cells of at most 640 × 640 per pass, then the final encode once.
TEST(EnhancedEndToEndTiles, LargePhotoSearchesOnTiles) {
  const auto src = test::corpusFile("photo-coldripple-olympus-2560x1600.jpg");
  VESK_REQUIRE_FILE(src);
  ASSERT_TRUE(Init());
  test::TempDir dir;
  qualityCache().clear();
  auto im = Load(src.string());
  ASSERT_TRUE(im);
  std::mutex mu;
  std::vector<int> progress;
  im->OnProgress = [&](int p) {
    std::lock_guard g(mu);
    progress.push_back(p);
  };
  auto r = OptimizeJPEG(*im, (dir / "out.jpg").string(), enhanced(AutoPreset::Standard), JPEGOptions{});
  ASSERT_TRUE(r) << r.error().text;
  const auto& info = r->QualitySearch;
  ASSERT_TRUE(info);
  EXPECT_GE(info->Passes, 1);
  EXPECT_LE(info->Passes, 3);
  ASSERT_TRUE(im->analyzed());
  const auto tiles = im->Analysis().ProbeTiles;
  ASSERT_FALSE(tiles.empty());
  EXPECT_LE(tiles.size(), 6u);
  for (const ProbeTile& t : tiles) {
    EXPECT_LE(t.InnerW + 128, 640);
    EXPECT_LE(t.InnerH + 128, 640);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "out.jpg"));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.back(), 30);  // the search reports up to 30; the final encode maps to 30..100
}

}  // namespace
}  // namespace vesk::imaging
