/*
 * Tests the encoder prober, which encodes a work image at a chosen quality and scores the decoded
 * result against a reference built once from the source. ScoreRef builds that reference. For
 * partly transparent images it flattens over two greys and keeps the lower score. CountingOps
 * wraps the default image operations to count cuts, flattens and normalisations. Direct probes
 * encode the whole image; tiled probes encode one margin-padded cell per tile, on the caller or on
 * a CPU token pool, and tile scores are combined with the worst tile weighted 70 percent. The last
 * test runs the quality search over a real prober.
 */
#include "imaging/encoder_prober.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/pixel_fixtures.h"
#include "imaging/quality_search.h"

namespace vesk::imaging {
namespace {

// A deterministic textured image: smooth gradients plus hashed noise, so
// that lossy encodes lose visibly at low quality. With alpha, one pixel (or
// the whole image) can be made partly transparent.
Image texture(int w, int h, int bands, int alphaAt = -1, std::uint8_t alpha = 255) {
  // seed is captured by reference and advanced once per pixel with a linear congruential step, so
  // each pixel's noise depends on how many pixels came before it.
  std::uint32_t seed = 12345;
  const auto interp = bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  return testing::makeImage(w, h, bands, interp, [&](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte modulo 48, minus 24, gives noise in -24..23.
    const int noise = static_cast<int>((seed >> 24) % 48) - 24;
    std::vector<int> p(static_cast<size_t>(bands));
    p[0] = std::clamp(x * 255 / w + noise, 0, 255);
    if (bands >= 3) {
      p[1] = std::clamp(y * 255 / h - noise, 0, 255);
      p[2] = std::clamp(128 + static_cast<int>(60 * std::sin(x * 0.2)) + noise, 0, 255);
    }
    // With alphaAt negative every pixel gets the given alpha; otherwise only pixel index y*w+x
    // does and the rest stay opaque.
    if (bands == 4 || bands == 2) p[bands - 1] = (alphaAt < 0 || alphaAt == y * w + x) ? alpha : 255;
    return p;
  });
}

// Probe encoders written directly against libvips (the product's in-memory
// encoders are tested with the encoders).
Result<Bytes> saveWith(int rc, void* buf, size_t len) {
  // The text is copied before libvips' error buffer is cleared, so a later failure does not carry
  // stale messages.
  if (rc != 0) {
    std::string e = vips_error_buffer();
    vips_error_clear();
    return fail(e);
  }
  return copyGBytes(buf, static_cast<std::int64_t>(len));
}

Result<Bytes> jpegProbe(Image& im, int q, JPEGSubsample sub, int) {
  void* buf = nullptr;
  size_t len = 0;
  // Only S444 turns subsampling off; Auto and S420 both subsample.
  const int mode = sub == JPEGSubsample::S444 ? VIPS_FOREIGN_SUBSAMPLE_OFF : VIPS_FOREIGN_SUBSAMPLE_ON;
  const int rc = vips_jpegsave_buffer(im.vips(), &buf, &len, "Q", q, "subsample_mode", mode, nullptr);
  return saveWith(rc, buf, len);
}

Result<Bytes> webpProbe(Image& im, int q, JPEGSubsample, int) {
  void* buf = nullptr;
  size_t len = 0;
  const int rc = vips_webpsave_buffer(im.vips(), &buf, &len, "Q", q, nullptr);
  return saveWith(rc, buf, len);
}

// Default operations that count what they are asked to do.
struct CountingOps {
  // The lock guards the counters because tiled probes may call these operations from worker
  // threads.
  std::mutex mu;
  std::vector<int> flattenGreys;
  int cells = 0, inners = 0, normalizes = 0;
  ProbeImageOps ops() {
    ProbeImageOps base = defaultProbeImageOps();
    ProbeImageOps o;
    // Each wrapper records the call under the lock and then delegates to a captured copy of the
    // defaults, so results match unwrapped operations.
    o.extractCell = [this, base](const Image& im, const ProbeTile& t) {
      std::lock_guard g(mu);
      ++cells;
      return base.extractCell(im, t);
    };
    o.extractInner = [this, base](const Image& im, const ProbeTile& t) {
      std::lock_guard g(mu);
      ++inners;
      return base.extractInner(im, t);
    };
    o.flatten = [this, base](const Image& im, int grey) {
      std::lock_guard g(mu);
      flattenGreys.push_back(grey);
      return base.flatten(im, grey);
    };
    o.normalize = [this, base](const Image& im) {
      std::lock_guard g(mu);
      ++normalizes;
      return base.normalize(im);
    };
    return o;
  }
};

// The third and fourth values sit 64 pixels before the tile on each axis; the tiled test expects a
// 640 cell for a 512 tile, a 64-pixel margin each side.
ProbeTile tileAt(int x, int y, int size = 512) { return ProbeTile{x, y, x - 64, y - 64, size, size}; }

TEST(TileScores, WorstTileWeighsSeventyPercent) {
  // 65 is 0.7 × 60 for the worst tile plus 0.3 × the mean of all six (460 / 6 ≈ 76.67, giving 23);
  // an empty list yields NaN, not zero.
  EXPECT_NEAR(combineTileScores({80, 80, 80, 80, 80, 60}), 65.0, 1e-9);
  EXPECT_DOUBLE_EQ(combineTileScores({70}), 70.0);
  EXPECT_TRUE(std::isnan(combineTileScores({})));
}

TEST(ScoreRefTest, OpaqueAlphaBuildsOneReference) {
  CountingOps counting;
  Image opaque = texture(64, 64, 4);  // alpha 255 everywhere
  auto ref = ScoreRef::create(opaque, false, counting.ops());
  ASSERT_TRUE(ref) << ref.error().text;
  auto s = ref->Score(opaque);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_NEAR(*s, 100.0, 1e-6);
  // Fully opaque alpha is treated as no alpha: nothing is flattened.
  EXPECT_TRUE(counting.flattenGreys.empty());
  EXPECT_EQ(counting.normalizes, 2);  // one reference, one candidate
}

TEST(ScoreRefTest, PartialAlphaScoresOverDarkAndLight) {
  CountingOps counting;
  // Index 64 * 10 + 10 is the pixel at (10, 10).
  Image src = texture(64, 64, 4, 64 * 10 + 10, 128);  // one half-transparent pixel
  ASSERT_TRUE(*partialAlpha(src));
  auto ref = ScoreRef::create(src, false, counting.ops());
  ASSERT_TRUE(ref) << ref.error().text;
  // Partial alpha builds two references, flattened over grey 26 and then grey 230.
  EXPECT_EQ(counting.flattenGreys, (std::vector<int>{26, 230}));

  // A candidate whose colour behind the transparent pixels differs: over the
  // dark grey it looks like the source, over the light one it does not.
  Image cand = texture(64, 64, 4, -1, 255);
  counting.flattenGreys.clear();
  // Scoring flattens the candidate over both greys again in the same order, even when it is the
  // source itself.
  auto s = ref->Score(src);
  ASSERT_TRUE(s);
  EXPECT_NEAR(*s, 100.0, 1e-6);
  EXPECT_EQ(counting.flattenGreys, (std::vector<int>{26, 230}));

  // The lower of the two counts: compare with separate single references.
  auto scoreOver = [&](int grey) {
    auto r = newMetricRef(src, false, grey, defaultProbeImageOps());
    EXPECT_TRUE(r);
    auto v = scoreImage(cand, *r, grey, nullptr, defaultProbeImageOps());
    EXPECT_TRUE(v);
    r->Close();
    return *v;
  };
  auto both = ref->Score(cand);
  ASSERT_TRUE(both);
  // The combined score must equal the lower of the two single-grey scores exactly.
  EXPECT_DOUBLE_EQ(*both, std::min(scoreOver(26), scoreOver(230)));
}

TEST(ScoreRefTest, NilAndClosed) {
  auto nil = ScoreRef::create(Image(), false);
  ASSERT_FALSE(nil);
  EXPECT_EQ(nil.error().text, "nil image");

  Image src = texture(32, 32, 3);
  auto ref = ScoreRef::create(src, false);
  ASSERT_TRUE(ref);
  // A second Close is harmless, and a closed reference fails Score exactly as a
  // default-constructed one does.
  ref->Close();
  ref->Close();
  auto s = ref->Score(src);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "nil score ref");
  ScoreRef absent;
  EXPECT_EQ(absent.Score(src).error().text, "nil score ref");
  absent.Close();
}

TEST(EncoderProberDirect, ScoresFollowQualityAndProgressRises) {
  Image work = texture(160, 120, 3);
  std::vector<int> progress;
  std::mutex mu;
  CountingOps counting;
  ProberConfig cfg;
  cfg.work = &work;
  cfg.encode = jpegProbe;
  cfg.onProgress = [&](int p) {
    std::lock_guard g(mu);
    progress.push_back(p);
  };
  cfg.ops = counting.ops();
  EncoderProber prober({}, cfg);

  auto lo = prober.Encode(20, JPEGSubsample::S420);
  ASSERT_TRUE(lo) << lo.error().text;
  auto sLo = prober.Score(*lo);
  ASSERT_TRUE(sLo) << sLo.error().text;
  auto hi = prober.Encode(95, JPEGSubsample::S444);
  ASSERT_TRUE(hi);
  auto sHi = prober.Score(*hi);
  ASSERT_TRUE(sHi);
  EXPECT_GT(*sHi, *sLo);
  EXPECT_LE(*sHi, 100.0);
  // One reference for both passes: 1 reference + 2 candidates normalised.
  EXPECT_EQ(counting.normalizes, 3);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());  // strictly rising
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_FALSE(work.OnProgress);  // the image's own callback is restored
  prober.Close();
  prober.Close();
  // Close drops the reference, so Score fails even for bytes that scored before.
  EXPECT_EQ(prober.Score(*hi).error().text, "quality search: no reference");
}

TEST(EncoderProberDirect, Failures) {
  Image work = texture(64, 64, 3);
  // A candidate of another size.
  {
    ProberConfig cfg;
    cfg.work = &work;
    // The halved candidate is 32x32 against a 64x64 reference; Score reports the mismatch rather
    // than resizing.
    cfg.encode = [](Image& im, int q, JPEGSubsample s, int keep) -> Result<Bytes> {
      VipsImage* half = nullptr;
      if (vips_resize(im.vips(), &half, 0.5, nullptr) != 0) return fail("resize");
      Image small = wrap(im, half);
      return jpegProbe(small, q, s, keep);
    };
    EncoderProber prober({}, cfg);
    auto b = prober.Encode(80, JPEGSubsample::S420);
    ASSERT_TRUE(b);
    auto s = prober.Score(*b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "quality search: decoded 32x32, reference 64x64");
  }
  // Empty bytes, and a reference failure remembered for every later Encode.
  {
    int encodes = 0;
    ProberConfig cfg;
    cfg.work = &work;
    // Encode passes the empty bytes through but Score refuses them.
    cfg.encode = [&](Image&, int, JPEGSubsample, int) -> Result<Bytes> {
      ++encodes;
      return Bytes{};
    };
    EncoderProber prober({}, cfg);
    auto b = prober.Encode(80, JPEGSubsample::S420);
    ASSERT_TRUE(b);
    EXPECT_EQ(prober.Score(*b).error().text, "quality search: empty probe");

    // The copy shares the lambda that captures encodes by reference, so the final count is one
    // call from the prober above plus one from failing.
    ProberConfig bad = cfg;
    bad.ops.normalize = [](const Image&) -> Result<SRGB8Pixels> { return fail("normalize broke"); };
    EncoderProber failing({}, bad);
    // The reference failure comes back from Encode itself and again, unchanged, on the next call.
    EXPECT_EQ(failing.Encode(80, JPEGSubsample::S420).error().text, "normalize broke");
    EXPECT_EQ(failing.Encode(70, JPEGSubsample::S420).error().text, "normalize broke");
    // The first encode ran beside the failed reference; none follows it.
    EXPECT_EQ(encodes, 2);
  }
}

// A stop request that arrives while a comparison is about to run reaches the
// metric's cancel flag.
TEST(EncoderProberDirect, CancelReachesTheMetric) {
  Image work = texture(64, 64, 3);
  std::stop_source stop;
  int normalizes = 0;
  ProberConfig cfg;
  cfg.work = &work;
  cfg.encode = jpegProbe;
  ProbeImageOps base = defaultProbeImageOps();
  cfg.ops.normalize = [&, base](const Image& im) {
    // The first normalisation builds the reference, so the stop arrives only once the reference
    // exists.
    if (++normalizes == 2) stop.request_stop();  // the candidate's conversion
    return base.normalize(im);
  };
  EncoderProber prober(stop.get_token(), cfg);
  auto b = prober.Encode(80, JPEGSubsample::S420);
  ASSERT_TRUE(b);
  auto s = prober.Score(*b);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "vesk_metrics cancelled");
  // After the stop, the next Encode fails with the Cancelled kind.
  EXPECT_TRUE(prober.Encode(70, JPEGSubsample::S420).error().is(ErrorKind::Cancelled));
}

TEST(EncoderProberDirect, ReferenceDropsICCOnlyWhenAsked) {
  Image work = texture(64, 64, 3);
  // An sRGB to sRGB transform attaches libvips' sRGB profile.
  VipsImage* tagged = nullptr;
  ASSERT_EQ(vips_icc_transform(work.vips(), &tagged, "srgb", "input_profile", "srgb", nullptr), 0);
  Image withICC = wrap(work, tagged);
  ASSERT_TRUE(withICC.hasMeta("icc-profile-data"));
  // sawICC[0] comes from the reference's normalisation, which runs first; with stripICC it must
  // see no profile.
  for (bool strip : {false, true}) {
    std::vector<bool> sawICC;
    ProberConfig cfg;
    cfg.work = &withICC;
    cfg.encode = jpegProbe;
    cfg.stripICC = strip;
    ProbeImageOps base = defaultProbeImageOps();
    cfg.ops.normalize = [&, base](const Image& im) {
      sawICC.push_back(im.hasMeta("icc-profile-data"));
      return base.normalize(im);
    };
    EncoderProber prober({}, cfg);
    ASSERT_TRUE(prober.Encode(80, JPEGSubsample::S420));
    ASSERT_FALSE(sawICC.empty());
    EXPECT_EQ(sawICC[0], !strip) << strip;
    EXPECT_TRUE(withICC.hasMeta("icc-profile-data"));  // the work image keeps it
  }
}

TEST(EncoderProberTiles, SixCellsPerPassAndRefsOnce) {
  // Six 512 tiles form a 3×2 grid; the last column's cell spans 960 to 1600 and the second row's
  // 448 to 1088, inside the 1664×1152 image.
  Image work = texture(1664, 1152, 3);
  std::vector<ProbeTile> tiles;
  for (int y : {0, 512})
    for (int x : {0, 512, 1024}) tiles.push_back(tileAt(x, y));
  for (int capacity : {2, 4}) {  // tiles on the caller, and on workers
    CpuTokenPool pool(capacity);
    CountingOps counting;
    std::mutex mu;
    std::vector<std::pair<int, int>> encoded;
    std::vector<int> progress;
    ProberConfig cfg;
    cfg.work = &work;
    cfg.tiles = tiles;
    cfg.direct = false;
    cfg.pool = &pool;
    cfg.ops = counting.ops();
    cfg.encode = [&](Image& im, int q, JPEGSubsample s, int keep) {
      {
        std::lock_guard g(mu);
        encoded.emplace_back(im.vips()->Xsize, im.vips()->Ysize);
      }
      return jpegProbe(im, q, s, keep);
    };
    cfg.onProgress = [&](int p) {
      std::lock_guard g(mu);
      progress.push_back(p);
    };
    EncoderProber prober({}, cfg);
    for (int q : {30, 90}) {
      auto b = prober.Encode(q, JPEGSubsample::S420);
      ASSERT_TRUE(b) << b.error().text;
      // A tiled Encode returns empty bytes, yet Score accepts them, unlike the direct case where
      // empty bytes fail.
      EXPECT_TRUE(b->empty());
      auto s = prober.Score(*b);
      ASSERT_TRUE(s) << s.error().text;
      EXPECT_GT(*s, 0.0);
    }
    // Six tiles over two passes give 12 encodes, each a 640×640 cell: 512 plus 64 on each side.
    ASSERT_EQ(encoded.size(), 12u);
    for (auto [w, h] : encoded) {
      EXPECT_EQ(w, 640);
      EXPECT_EQ(h, 640);
    }
    EXPECT_EQ(counting.cells, 6 + 12);  // references once, then one cut per tile per pass
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 30);
    // Every token taken from the pool must be back once both passes finish.
    EXPECT_EQ(pool.held(), 0);
  }
}

TEST(EncoderProberTiles, EmptyTileIsAnError) {
  Image work = texture(700, 700, 3);
  ProberConfig cfg;
  cfg.work = &work;
  cfg.tiles = {tileAt(0, 0, 256), tileAt(256, 256, 256)};
  cfg.direct = false;
  cfg.encode = [](Image& im, int q, JPEGSubsample s, int keep) -> Result<Bytes> {
    // A 384-wide cell is a 256 tile plus 64 on each side; at quality 50 it comes back empty, and
    // Encode must turn that into an error.
    if (im.vips()->Xsize == 384 && q == 50) return Bytes{};
    return jpegProbe(im, q, s, keep);
  };
  EncoderProber prober({}, cfg);
  auto b = prober.Encode(50, JPEGSubsample::S420);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text, "quality search: empty tile");
}

// Scores over a transparent tile: WebP keeps the alpha, and both greys are used.
TEST(EncoderProberTiles, TransparentTilesUseBothGreys) {
  Image work = texture(600, 600, 4, -1, 180);
  CountingOps counting;
  ProberConfig cfg;
  cfg.work = &work;
  cfg.tiles = {tileAt(64, 64, 256)};
  cfg.direct = false;
  cfg.encode = webpProbe;
  cfg.ops = counting.ops();
  EncoderProber prober({}, cfg);
  auto b = prober.Encode(75, JPEGSubsample::Auto);
  ASSERT_TRUE(b) << b.error().text;
  auto s = prober.Score(*b);
  ASSERT_TRUE(s) << s.error().text;
  // Alpha 180 on every pixel means one tile gives two flattens for its reference and two for the
  // candidate, dark before light each time.
  EXPECT_EQ(counting.flattenGreys, (std::vector<int>{26, 230, 26, 230}));
}

// The search over a real prober: finite scores, the budget held, and the
// chosen encode's bytes re-score to the reported score.
TEST(EncoderProberSearch, DirectSearchEndToEnd) {
  Image work = texture(200, 150, 3);
  ProberConfig cfg;
  cfg.work = &work;
  cfg.encode = jpegProbe;
  EncoderProber prober({}, cfg);
  SearchRequest req;
  req.q0 = 72;
  req.format = EncodeFormat::JPEG;
  req.subsample0 = JPEGSubsample::S420;
  req.pixels = 200 * 150;
  req.passBudget = 2;
  QualitySearchInfo info;
  auto r = searchQuality({}, &prober, req, &info);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_GE(r->passes, 1);
  EXPECT_LE(r->passes, 3);
  EXPECT_FALSE(r->bytes.empty());
  // Re-scoring the chosen bytes through the same reference must reproduce the reported score
  // exactly, and info must record the chosen quality.
  auto again = prober.Score(r->bytes);
  ASSERT_TRUE(again);
  EXPECT_DOUBLE_EQ(*again, r->score);
  EXPECT_EQ(info.ChosenQ, r->q);
}

}  // namespace
}  // namespace vesk::imaging
