/*
 * Tests enhanceLossy, the quality search for lossy encodes, against a fixture that supplies a
 * shared quality cache, a search slot pool and a CPU token pool. A RecordingEncoder acts as the
 * probe encoder. It logs the size, quality and operation-cache suspension count of every call and
 * can fail on request, so each test can see which encodes the search ran. The cases cover a direct
 * search followed by a cache hit, a miss after the source file changes, and chroma derived on a
 * hit. They also cover inputs that skip the search, failures that fall back to basic, tiled
 * probing with a whole-image check, and the fields of qualityCacheKey.
 */
#include "imaging/quality_enhance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "imaging/cache_control.h"
#include "imaging/pixel_fixtures.h"
#include "imaging/preset_windows.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

// Red is a horizontal ramp plus noise in -20..19, green a vertical ramp plus half that noise, and
// blue a sine pattern. The seed starts at 777 on each call and advances once per pixel, so two
// calls with the same size give equal images, which the cache-hit tests rely on.
Image texture(int w, int h) {
  std::uint32_t seed = 777;
  return testing::makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [&](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    const int noise = static_cast<int>((seed >> 24) % 40) - 20;
    return std::vector<int>{std::clamp(x * 255 / w + noise, 0, 255),
                            std::clamp(y * 255 / h + noise / 2, 0, 255),
                            std::clamp(128 + static_cast<int>(50 * std::sin(x * 0.1 + y * 0.05)), 0, 255)};
  });
}

// A JPEG probe encoder that records what it is given.
struct RecordingEncoder {
  // Guards the three logs, since the search may call the encoder from several threads at once.
  std::mutex mu;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> qualities;
  std::vector<int> suspensions;
  bool failAll = false;
  // The default 0 x 0 matches no real image, so nothing fails unless a test sets it.
  std::pair<int, int> failSize{0, 0};  // images of this size fail

  ProbeEncodeFunc func() {
    return [this](Image& im, int q, JPEGSubsample sub, int) -> Result<Bytes> {
      {
        std::lock_guard g(mu);
        sizes.emplace_back(im.vips()->Xsize, im.vips()->Ysize);
        qualities.push_back(q);
        // Records the operation-cache suspension count during each encode; tests expect 1 while
        // probing.
        suspensions.push_back(operationCacheSuspensions());
      }
      // A forced failure returns before any libvips call and is still logged above.
      if (failAll || std::pair(im.vips()->Xsize, im.vips()->Ysize) == failSize) return fail("encode failed");
      void* buf = nullptr;
      size_t len = 0;
      // Only S444 turns chroma subsampling off; any other value, Auto included, turns it on.
      const int mode = sub == JPEGSubsample::S444 ? VIPS_FOREIGN_SUBSAMPLE_OFF : VIPS_FOREIGN_SUBSAMPLE_ON;
      if (vips_jpegsave_buffer(im.vips(), &buf, &len, "Q", q, "subsample_mode", mode, nullptr) != 0) {
        // Clears the libvips error buffer so later error text is not stale.
        vips_error_clear();
        return fail("jpegsave failed");
      }
      return copyGBytes(buf, static_cast<std::int64_t>(len));
    };
  }
};

// Baseline inputs: an automatic Enhanced search with the Standard preset, JPEG from q0 with 4:2:0,
// on a photo. Each test changes only what it is about.
SearchInputs jpegInputs(int q0) {
  SearchInputs in;
  in.common.Automatic = true;
  in.common.Strategy = QualityStrategy::Enhanced;
  in.common.Preset = AutoPreset::Standard;
  in.request.q0 = q0;
  in.request.format = EncodeFormat::JPEG;
  in.request.subsample0 = JPEGSubsample::S420;
  in.analysis.ImageType = ImageType::Photo;
  return in;
}

struct Fixture : ::testing::Test {
  QualityCache cache;
  // Its memory function returns -1 and its other function 2; unlike the pool that returns 1000 in
  // FailuresFallBackToBasic, this one grants slots, and tests check that none stay active.
  SearchSlotPool slots{[] { return std::int64_t{-1}; }, [] { return 2; }};
  CpuTokenPool tokens{2};
  // Wires in the fixture's cache, slots and tokens, leaving the stop token and image ops at their
  // defaults.
  SearchEnv env() {
    SearchEnv e;
    e.cache = &cache;
    e.slots = &slots;
    e.tokens = &tokens;
    return e;
  }
};

using EnhanceLossy = Fixture;

TEST_F(EnhanceLossy, DirectSearchThenCacheHit) {
  Image handle = texture(240, 180);
  Image prepared = handle.share();
  RecordingEncoder enc;
  std::vector<int> progress;
  handle.OnProgress = [&](int p) { progress.push_back(p); };
  const SearchInputs in = jpegInputs(72);

  // A direct search returns the bytes of the chosen encode (bufferReturned), so the caller can
  // write them without encoding again.
  EnhanceResult r = enhanceLossy(handle, prepared, {}, enc.func(), in, env());
  ASSERT_TRUE(r.decided);
  EXPECT_TRUE(r.bufferReturned);
  EXPECT_FALSE(r.mappedProgress);
  EXPECT_FALSE(r.bytes.empty());
  EXPECT_NE(r.subsample, JPEGSubsample::Auto);
  const auto& info = r.info;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Q0, 72);
  EXPECT_GE(info->Passes, 1);
  EXPECT_LE(info->Passes, 3);
  EXPECT_EQ(info->ChosenQ, r.quality);
  EXPECT_TRUE(std::isfinite(info->ChosenScore));
  // One probe encode per pass, with passes between 1 and 3.
  EXPECT_EQ(static_cast<int>(enc.qualities.size()), info->Passes);
  for (int s : enc.suspensions) EXPECT_EQ(s, 1);  // the operation cache is suspended while probing
  EXPECT_EQ(operationCacheSuspensions(), 0);      // and resumed afterwards
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(slots.active(), 0);
  EXPECT_EQ(cache.size(), 1u);

  // The same search again: answered from the cache, no encode.
  enc.qualities.clear();
  // A fresh but identical image, so the hit comes from key equality and not from reusing the same
  // object.
  Image handle2 = texture(240, 180);
  Image prepared2 = handle2.share();
  EnhanceResult again = enhanceLossy(handle2, prepared2, {}, enc.func(), in, env());
  ASSERT_TRUE(again.decided);
  EXPECT_FALSE(again.bufferReturned);
  EXPECT_TRUE(again.bytes.empty());
  EXPECT_EQ(again.quality, r.quality);
  EXPECT_EQ(again.subsample, r.subsample);
  EXPECT_TRUE(enc.qualities.empty());
  const auto& hit = again.info;
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Passes, 0);
  // No pass ran, so the probe scores are NaN and Q1 is 0, while the chosen score comes back from
  // the cache entry.
  EXPECT_TRUE(std::isnan(hit->S0));
  EXPECT_TRUE(std::isnan(hit->S1));
  EXPECT_EQ(hit->Q1, 0);
  EXPECT_EQ(hit->ChosenScore, info->ChosenScore);  // the cache keeps the score it measured
  EXPECT_FALSE(hit->ScoreIsEstimate);
  EXPECT_EQ(hit->ChosenQ, r.quality);
}

// Editing the source file (a new modification time) makes the next search
// miss the cache.
TEST_F(EnhanceLossy, TouchedSourceMissesTheCache) {
  test::TempDir dir;
  const auto path = dir / "src.png";
  {
    Image made = texture(120, 90);
    ASSERT_EQ(vips_pngsave(made.vips(), path.c_str(), nullptr), 0);
  }
  RecordingEncoder enc;
  // Each search reloads the file, so the stamp, and thus the key, reflects the file's current
  // state.
  auto search = [&]() {
    auto im = Load(path.string());
    EXPECT_TRUE(im);
    Image prepared = im->share();
    EnhanceResult r = enhanceLossy(*im, prepared, {}, enc.func(), jpegInputs(72), env());
    EXPECT_TRUE(r.decided);
    return r.info ? r.info->Passes : -1;
  };
  // The first search misses and encodes; the second is a hit with 0 passes.
  EXPECT_GE(search(), 1);
  EXPECT_EQ(search(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Moving the modification time 7 s later changes the stamp, so the third search misses again.
  timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 7, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_GE(search(), 1);
}

// A cached entry stored without chroma is re-derived for auto-HQ JPEG.
TEST_F(EnhanceLossy, CacheHitDerivesMissingChroma) {
  Image handle = texture(100, 100);
  Image prepared = handle.share();
  SearchInputs in = jpegInputs(88);
  in.common.Preset = AutoPreset::HQ;
  in.request.jpegAutoHQ = true;
  // The entry is stored under the exact key the search will compute for this 100 x 100 image and
  // empty identity, but with Auto chroma. The hit must resolve it to S444 for auto-HQ without any
  // encode.
  cache.put({91, JPEGSubsample::Auto}, qualityCacheKey(handle, 100, 100, {}, in));
  RecordingEncoder enc;
  EnhanceResult r = enhanceLossy(handle, prepared, {}, enc.func(), in, env());
  ASSERT_TRUE(r.decided);
  EXPECT_EQ(r.quality, 91);
  EXPECT_EQ(r.subsample, JPEGSubsample::S444);
  ASSERT_TRUE(r.info);
  EXPECT_EQ(r.info->ChosenSubsample, JPEGSubsample::S444);
  EXPECT_TRUE(enc.qualities.empty());
}

TEST_F(EnhanceLossy, NotSearched) {
  ::setenv("DEBUG", "1", 1);
  // Reloads the debug switch after DEBUG is set, so skip reasons are logged to stderr and can be
  // captured.
  log::reloadDebugSwitch();
  struct Row {
    const char* name;
    int w, h;
    std::function<void(SearchInputs&, EncoderIdentity&)> change;
    std::string wantLog;  // empty: nothing logged
  };
  // Each row keeps the search from running. 60 x 60 gives 3600 pixels, which is too small. 1500 x
  // 1500 gives 2,250,000 pixels without probe tiles, which falls back. The basic strategy logs
  // nothing at all.
  const std::vector<Row> rows = {
      {"manual", 100, 100, [](SearchInputs& in, EncoderIdentity&) { in.common.Automatic = false; },
       "quality search jpeg (memory): skip manual"},
      {"basic", 100, 100,
       [](SearchInputs& in, EncoderIdentity&) { in.common.Strategy = QualityStrategy::Basic; }, ""},
      {"lossless", 100, 100, [](SearchInputs&, EncoderIdentity& id) { id.lossy = false; },
       "quality search jpeg (memory): skip lossless"},
      {"too small", 60, 60, [](SearchInputs&, EncoderIdentity&) {},
       "quality search jpeg (memory): skip too small (3600 px)"},
      {"large without tiles", 1500, 1500, [](SearchInputs&, EncoderIdentity&) {},
       "quality search jpeg: 2250000 pixels and no probe tiles; falling back to basic"},
  };
  for (const Row& r : rows) {
    Image handle = texture(r.w, r.h);
    Image prepared = handle.share();
    SearchInputs in = jpegInputs(72);
    EncoderIdentity id;
    // A row may change the inputs, the encoder identity, or neither.
    r.change(in, id);
    RecordingEncoder enc;
    ::testing::internal::CaptureStderr();
    EnhanceResult got = enhanceLossy(handle, prepared, id, enc.func(), in, env());
    const std::string out = ::testing::internal::GetCapturedStderr();
    // An undecided result carries no info and ran no encode, so the caller is left to its basic
    // path.
    EXPECT_FALSE(got.decided) << r.name;
    EXPECT_TRUE(enc.qualities.empty()) << r.name;
    EXPECT_FALSE(got.info) << r.name;
    if (r.wantLog.empty())
      EXPECT_EQ(out, "") << r.name;
    else
      EXPECT_NE(out.find(r.wantLog), std::string::npos) << r.name << ": " << out;
  }
  ::unsetenv("DEBUG");
  // Restores the debug switch after DEBUG is removed, so later tests log as before.
  log::reloadDebugSwitch();
}

TEST_F(EnhanceLossy, FailuresFallBackToBasic) {
  Image handle = texture(120, 120);
  Image prepared = handle.share();
  RecordingEncoder enc;
  // Every encode fails. The search gives up with a log line naming the fallback quality, caches
  // nothing, and frees its slot and cache suspension.
  enc.failAll = true;
  ::testing::internal::CaptureStderr();
  EnhanceResult r = enhanceLossy(handle, prepared, {}, enc.func(), jpegInputs(72), env());
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.decided);
  EXPECT_NE(out.find("quality search jpeg: encode failed; falling back to basic q=72"), std::string::npos)
      << out;
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(slots.active(), 0);
  EXPECT_EQ(operationCacheSuspensions(), 0);

  // No slot for lack of memory.
  SearchSlotPool starved([] { return std::int64_t{1000}; }, [] { return 2; });
  // This pool's memory function reports 1000, too little for a slot, so the search ends before any
  // encode.
  SearchEnv e = env();
  e.slots = &starved;
  RecordingEncoder ok;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(enhanceLossy(handle, prepared, {}, ok.func(), jpegInputs(72), e).decided);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok.qualities.empty());

  // A stop request ends the search and falls back.
  std::stop_source stop;
  // The stop is requested before the call, so the search ends at once with the basic fallback.
  stop.request_stop();
  e = env();
  e.stop = stop.get_token();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(enhanceLossy(handle, prepared, {}, ok.func(), jpegInputs(72), e).decided);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("falling back to basic q=72"), std::string::npos);
}

TEST_F(EnhanceLossy, TileModeProbesCellsThenTheWholeImage) {
  // Larger than the 2,250,000 pixels that fell back without tiles; given probe tiles, this image
  // is searched in tile mode.
  Image handle = texture(1600, 1400);  // 2,240,000 pixels
  Image prepared = handle.share();
  SearchInputs in = jpegInputs(72);
  // Six tiles in two rows of three. Each cell starts 64 px before its tile and is 512 + 128 = 640
  // px square, which is the size the cell encodes report.
  for (int y : {64, 700})
    for (int x : {64, 600, 1000}) in.analysis.ProbeTiles.push_back({x, y, x - 64, y - 64, 512, 512});
  RecordingEncoder enc;
  std::vector<int> progress;
  handle.OnProgress = [&](int p) { progress.push_back(p); };
  // Four tokens instead of the fixture's two.
  CpuTokenPool four(4);
  SearchEnv e = env();
  e.tokens = &four;
  EnhanceResult r = enhanceLossy(handle, prepared, {}, enc.func(), in, e);
  ASSERT_TRUE(r.decided);
  EXPECT_TRUE(r.bufferReturned);
  EXPECT_FALSE(r.bytes.empty());
  const auto& info = r.info;
  ASSERT_TRUE(info);
  // The search encodes the cells only; then the whole image follows.
  const size_t cells = static_cast<size_t>(6 * info->Passes);
  ASSERT_GT(enc.sizes.size(), cells);
  EXPECT_LE(enc.sizes.size(), cells + 3);
  for (size_t i = 0; i < enc.sizes.size(); ++i)
    EXPECT_EQ(enc.sizes[i], i < cells ? std::pair(640, 640) : std::pair(1600, 1400)) << i;
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 100);

  // When the whole image cannot be encoded, or memory cannot hold the check
  // (2,240,000 pixels need about 102 MiB), the tiles' choice stands and its
  // score is marked an estimate; estimates are not cached.
  SearchSlotPool tight{[] { return std::int64_t{100} << 20; }, [] { return 2; }};
  struct Row {
    const char* name;
    std::pair<int, int> failSize;
    SearchSlotPool* slots;
    const char* log;
  };
  // One row makes the whole-image encode fail. The other uses a pool whose 100 MiB is short of the
  // 102 MiB the check needs.
  const std::vector<Row> rows = {
      {"encode fails",
       {1600, 1400},
       &slots,
       "whole-image check: encode failed; reporting the tiles' estimate"},
      {"memory",
       {0, 0},
       &tight,
       "whole-image check: needs about 102 MiB of available memory; reporting the tiles' estimate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingEncoder limited;
    limited.failSize = row.failSize;
    // Starts each row with an empty cache, so the first run cannot hit an entry from an earlier
    // search.
    cache.clear();
    SearchEnv le = e;
    le.slots = row.slots;
    // Two runs: because estimates are not cached, the second run searches again instead of
    // hitting.
    for (int run = 0; run < 2; ++run) {
      ::testing::internal::CaptureStderr();
      EnhanceResult est = enhanceLossy(handle, prepared, {}, limited.func(), in, le);
      const std::string log = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(est.decided && est.info);
      EXPECT_FALSE(est.bufferReturned);
      // With no checked buffer to hand back, the result reports mapped progress instead, the
      // reverse of the direct case.
      EXPECT_TRUE(est.mappedProgress);
      EXPECT_TRUE(est.info->ScoreIsEstimate);
      EXPECT_TRUE(est.info->Tiled);
      EXPECT_EQ(est.info->ChosenScore, est.info->TileScore);
      EXPECT_GT(est.info->Passes, 0) << "run " << run;  // searched again, not a cache hit
      EXPECT_NE(log.find(row.log), std::string::npos) << log;
    }
  }
}

// Probe tiles on smooth gradients while the rest of the image is noise: the
// tiles overrate the image. The whole-image check measures the choice,
// steps up, and what is written scores what the record says; a repeat is
// answered from the cache with that score.
TEST_F(EnhanceLossy, WholeImageCheckCorrectsEasyTiles) {
  const int w = 1600, h = 1400;
  // Two tiles of 256 px, whose cells are 384 px square, at the top-left corner and near the
  // bottom-right.
  const std::vector<ProbeTile> tiles = {{64, 64, 0, 0, 256, 256}, {1200, 900, 1136, 836, 256, 256}};
  // Matches a cell's extent: from CellX and CellY, the inner size plus 128 px.
  auto inCell = [&](int x, int y) {
    for (const ProbeTile& t : tiles)
      if (x >= t.CellX && x < t.CellX + t.InnerW + 128 && y >= t.CellY && y < t.CellY + t.InnerH + 128)
        return true;
    return false;
  };
  // The seed restarts at 99 on each call, so both images made here are identical.
  auto makeSource = [&] {
    std::uint32_t seed = 99;
    return testing::makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [&](int x, int y) {
      seed = seed * 1664525u + 1013904223u;
      const int g = (x + y) * 255 / (w + h);
      // Inside a cell there is a smooth diagonal gradient with no noise; outside, noise in -45..44
      // is added.
      if (inCell(x, y)) return std::vector<int>{g, 255 - g, 128};
      const int n = static_cast<int>((seed >> 24) % 90) - 45;
      return std::vector<int>{std::clamp(g + n, 0, 255), std::clamp(128 + n / 2, 0, 255),
                              std::clamp(255 - g - n, 0, 255)};
    });
  };
  Image handle = makeSource();
  Image prepared = handle.share();
  SearchInputs in = jpegInputs(72);
  in.analysis.ProbeTiles = tiles;
  RecordingEncoder enc;
  std::vector<int> progress;
  handle.OnProgress = [&](int p) { progress.push_back(p); };

  EnhanceResult r = enhanceLossy(handle, prepared, {}, enc.func(), in, env());
  ASSERT_TRUE(r.decided);
  ASSERT_TRUE(r.info);
  const QualitySearchInfo& info = *r.info;
  // The pass mark is the band floor of the Standard preset's target score.
  const double floor = bandFloor(presetTargetScore(AutoPreset::Standard));
  EXPECT_TRUE(info.Tiled);
  EXPECT_FALSE(info.ScoreIsEstimate);
  EXPECT_GE(info.TileScore, floor);   // the tiles looked fine
  EXPECT_LT(info.WholeScore, floor);  // the image did not
  EXPECT_GT(info.Q2, 0);              // so one corrective step was taken
  EXPECT_GE(info.ChosenScore, info.WholeScore);
  EXPECT_EQ(info.ChosenQ, r.quality);
  // The whole-image check encodes the full image two or three times: the tiles' choice, one
  // corrective step, and possibly one more.
  const auto wholeEncodes = std::count(enc.sizes.begin(), enc.sizes.end(), std::pair{w, h});
  EXPECT_GE(wholeEncodes, 2);
  EXPECT_LE(wholeEncodes, 3);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The whole-image check reports progress past the end of the search proper.
  EXPECT_GT(progress.back(), kSearchProgressEnd);

  // The bytes to write are the encode the score describes.
  ASSERT_TRUE(r.bufferReturned);
  EXPECT_FALSE(r.mappedProgress);
  // Decodes the returned bytes and scores them against the prepared image, to show that the
  // recorded score belongs to these bytes.
  auto written = imageFromEncoded(r.bytes);
  ASSERT_TRUE(written);
  auto ref = ScoreRef::create(prepared, false);
  ASSERT_TRUE(ref);
  auto measured = ref->Score(*written);
  ASSERT_TRUE(measured);
  EXPECT_NEAR(*measured, info.ChosenScore, 1e-6);

  enc.sizes.clear();
  Image again = makeSource();
  Image preparedAgain = again.share();
  // The repeat is a hit with no encodes, carrying the corrected, measured score and not an
  // estimate.
  EnhanceResult hit = enhanceLossy(again, preparedAgain, {}, enc.func(), in, env());
  ASSERT_TRUE(hit.decided && hit.info);
  EXPECT_TRUE(enc.sizes.empty());
  EXPECT_EQ(hit.quality, r.quality);
  EXPECT_EQ(hit.subsample, r.subsample);
  EXPECT_EQ(hit.info->ChosenScore, info.ChosenScore);
  EXPECT_FALSE(hit.info->ScoreIsEstimate);
  EXPECT_TRUE(hit.info->Tiled);
}

TEST(QualityCacheKey, FollowsInputs) {
  Image handle = texture(64, 64);
  SearchInputs in = jpegInputs(72);
  // The key copies effort 4 and the progressive flag from this identity.
  EncoderIdentity id{true, 4, true, true, false};
  in.common.Transparency.Background = RGB{1, 2, 3};
  in.analysis.ColorsCount = 257;
  // Of the tiles, the key keeps their count and the first tile's x and y.
  in.analysis.ProbeTiles = {{512, 64, 448, 0, 512, 512}, {0, 0, -64, -64, 512, 512}};
  QCacheKey k = qualityCacheKey(handle, 64, 48, id, in);
  EXPECT_EQ(k.path, "");
  EXPECT_EQ(k.w, 64);
  EXPECT_EQ(k.h, 48);
  EXPECT_EQ(k.effort, 4);
  EXPECT_TRUE(k.progressive);
  EXPECT_EQ(k.drawing, 1);
  EXPECT_EQ(k.bgR, 1);
  EXPECT_EQ(k.bgB, 3);
  EXPECT_EQ(k.colors, 257);
  EXPECT_EQ(k.nTiles, 2);
  EXPECT_EQ(k.tile0x, 512);
  EXPECT_EQ(k.tile0y, 64);
  // The S420 subsample in the inputs is stored in the key as 1.
  EXPECT_EQ(k.subsample0, 1);
  in.common.Transparency.Background.reset();
  // Without a background colour, the key stores 255 in the green channel checked here.
  k = qualityCacheKey(handle, 64, 48, id, in);
  EXPECT_EQ(k.bgG, 255);
}

}  // namespace
}  // namespace vesk::imaging
