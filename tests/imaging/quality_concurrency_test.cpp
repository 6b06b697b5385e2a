// Eight searches at once over shared pools: every encode and every scoring
// conversion must run under a processor token, so the number of them running
// at the same time never exceeds the pool's capacity.
//
// Also run under ThreadSanitizer (libvips and GLib are not instrumented, and
// their futex hand-offs would otherwise show as races):
//   cmake -S . -B build-tsan -G Ninja -DVESK_BUILD_BENCH=OFF
//     -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread
//     -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread                    (one line)
//   VESK_BUILD_DIR=build-tsan scripts/build test_imaging
//   TSAN_OPTIONS=ignore_noninstrumented_modules=1 build-tsan/bin/test_imaging
//     --gtest_filter='QualitySearchConcurrency*:SearchResources*:RunTiles*:EnhanceLossy*:EncoderProber*'
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "imaging/encode_buffer.h"
#include "imaging/pixel_fixtures.h"
#include "imaging/quality_enhance.h"

namespace vesk::imaging {
namespace {

Image noisy(int w, int h, std::uint32_t seed) {
  // One draw per sample, in row order.
  return testing::makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [&](int x, int, int) {
    seed = seed * 1664525u + 1013904223u;
    return std::clamp(x * 200 / w + static_cast<int>((seed >> 24) % 50), 0, 255);
  });
}

struct Gauge {
  std::atomic<int> now{0}, peak{0}, entries{0};
  struct Scope {
    Gauge& g;
    explicit Scope(Gauge& gauge) : g(gauge) {
      const int n = ++g.now;
      ++g.entries;
      for (int p = g.peak.load(); n > p && !g.peak.compare_exchange_weak(p, n);) {
      }
    }
    ~Scope() { --g.now; }
  };
};

TEST(QualitySearchConcurrency, EightSearchesOnTwoTokens) {
  Gauge gauge;
  CpuTokenPool tokens(2);
  SearchSlotPool slots([] { return std::int64_t{-1}; }, [] { return 8; });
  QualityCache cache;
  ProbeImageOps base = defaultProbeImageOps();
  ProbeImageOps ops = base;
  ops.normalize = [&, base](const Image& im) {
    Gauge::Scope busy(gauge);
    return base.normalize(im);
  };
  ProbeEncodeFunc encode = [&](Image& im, int q, JPEGSubsample sub, int keep) {
    Gauge::Scope busy(gauge);
    return saveJPEGBuffer(im, q, false, jpegSubsampleC(sub), keep);
  };

  std::vector<EnhanceResult> results(8);
  {
    std::vector<std::jthread> searches;
    for (int i = 0; i < 8; ++i) {
      searches.emplace_back([&, i] {
        // Half whole-image searches, half on three tiles.
        const bool tiled = i % 2 == 1;
        Image handle = noisy(tiled ? 900 : 200, tiled ? 700 : 150, 100u + static_cast<std::uint32_t>(i));
        Image prepared = handle.share();
        SearchInputs in;
        in.common.Automatic = true;
        in.common.Strategy = QualityStrategy::Enhanced;
        in.request.q0 = 60 + i;
        in.request.format = EncodeFormat::JPEG;
        in.request.subsample0 = JPEGSubsample::S420;
        if (tiled)
          for (int x : {64, 320, 576}) in.analysis.ProbeTiles.push_back({x, 300, x - 64, 236, 256, 256});
        SearchEnv env;
        env.tokens = &tokens;
        env.slots = &slots;
        env.cache = &cache;
        env.ops = ops;
        results[static_cast<size_t>(i)] = enhanceLossy(handle, prepared, {}, encode, in, env);
      });
    }
  }
  for (size_t i = 0; i < results.size(); ++i) EXPECT_TRUE(results[i].decided) << i;
  EXPECT_GT(gauge.entries.load(), 8 * 2);
  EXPECT_LE(gauge.peak.load(), 2);
  EXPECT_EQ(tokens.held(), 0);
  EXPECT_EQ(slots.active(), 0);
  EXPECT_EQ(cache.size(), 8u);
}

}  // namespace
}  // namespace vesk::imaging
