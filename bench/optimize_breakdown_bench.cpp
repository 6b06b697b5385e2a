// Where the time of one 12 MP photo goes, stage by stage, as `vesk optimize`
// and the compare view run it (WebP at the Standard preset, the Default's
// choice for a photo), each stage against a plain in-memory encode of the
// same pixels measured in the same process. The fixture is a corpus photo
// scaled to 4000 x 3000 and saved as a quality-92 JPEG. Run by hand:
//   build/bin/bench_optimize_breakdown_bench
// Counters (milliseconds; x_ is the stage over encode_ms):
//   encode_ms      the plain encode at the quality the encoder chose
//   decode_ms      Load: open, decode and check every row
//   analyze_ms     the analysis on the decoded image
//   basic_ms       the whole encoder call, basic strategy, analysis stored
//   enhanced_ms    the same with the enhanced strategy, quality cache empty
//   display_orig_ms, display_opt_ms  each side decoded for the compare view
//   display_both_ms  both sides decoded side by side, as the view does
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/analyze.h"
#include "imaging/encode_buffer.h"
#include "imaging/export.h"
#include "imaging/optimize.h"
#include "imaging/quality_cache.h"
#include "imaging/transform.h"
#include "search_formats.h"

namespace {

using namespace vesk::imaging;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesk::fail;
using vesk::Result;
using vesk::bench::msSince;

// The 12 MP JPEG, made once beside the outputs.
struct Fixture {
  fs::path dir, jpeg;
  bool ok = false;

  Fixture() {
    dir = fs::temp_directory_path() / ("vesk-breakdown-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    jpeg = dir / "jolla-4000x3000.jpg";
    auto src = Load((vesk::bench::corpusDir() / "photo-8mp-jolla-3264x2448.jpg").string());
    if (!src) return;
    auto big = Resample(*src, 4000, 3000, false, true, ResamplingFilter::Lanczos3);
    if (!big) return;
    auto bytes = saveJPEGBuffer(*big, 92, false, 0, 0);
    ok = bytes && writeSearchBuf(*big, jpeg.string(), *bytes);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

CommonOptions standard(QualityStrategy strategy) {
  CommonOptions c;
  c.Automatic = true;
  c.Preset = AutoPreset::Standard;
  c.Strategy = strategy;
  return c;
}

// Milliseconds of one call of fn, or -1 when it failed.
template <typename F>
double timed(F&& fn) {
  const auto t0 = Clock::now();
  return fn() ? msSince(t0) : -1;
}

void BM_Breakdown12MP(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("shared corpus not found (set VESK_TEST_DATA)");
    return;
  }
  // One image at a time, as the command line runs each worker.
  SetConcurrency(1);
  const std::string out = (f.dir / "out.webp").string();
  for (auto _ : state) {
    Result<Image> im = fail("not loaded");
    const double decodeMs = timed([&] { return bool(im = Load(f.jpeg.string())); });
    if (!im) {
      state.SkipWithError(im.error().text.c_str());
      return;
    }
    const double analyzeMs = timed([&] {
      auto a = Analyze(*im);
      if (a) im->setAnalysis(*a);
      return bool(a);
    });
    Result<EncodeReport> basic = fail("not run");
    const double basicMs =
        timed([&] { return bool(basic = OptimizeWebP(*im, out, standard(QualityStrategy::Basic), {})); });
    if (!basic) {
      state.SkipWithError(basic.error().text.c_str());
      return;
    }
    const WebPOptions& w = basic->Applied.WebP;
    const double encodeMs = timed(
        [&] { return bool(saveWebPBuffer(*im, w.Quality, w.Lossless, w.NearLossless, w.Effort, false, 0)); });
    qualityCache().clear();
    const double enhancedMs =
        timed([&] { return bool(OptimizeWebP(*im, out, standard(QualityStrategy::Enhanced), {})); });
    im->Free();

    // The compare view decodes with every processor, one preview at a time.
    SetConcurrency(2);
    ExportOptions limits;
    limits.MaxBytes = 256 * 1024 * 1024;
    const double origMs = timed([&] { return bool(LoadAnimationOpts(f.jpeg.string(), limits, nullptr)); });
    const double optMs = timed([&] { return bool(LoadAnimationOpts(out, limits, nullptr)); });
    const double bothMs = timed([&] {
      bool origOk = false;
      {
        std::jthread orig([&] { origOk = bool(LoadAnimationOpts(f.jpeg.string(), limits, nullptr)); });
        if (!LoadAnimationOpts(out, limits, nullptr)) return false;
      }
      return origOk;
    });
    SetConcurrency(1);

    state.SetIterationTime(basicMs / 1000);
    state.counters["encode_ms"] = encodeMs;
    const auto put = [&](const char* name, const char* ratio, double ms) {
      state.counters[name] = ms;
      state.counters[ratio] = ms / encodeMs;
    };
    put("decode_ms", "x_decode", decodeMs);
    put("analyze_ms", "x_analyze", analyzeMs);
    put("basic_ms", "x_basic", basicMs);
    put("enhanced_ms", "x_enhanced", enhancedMs);
    put("display_orig_ms", "x_display_orig", origMs);
    put("display_opt_ms", "x_display_opt", optMs);
    put("display_both_ms", "x_display_both", bothMs);
  }
}
BENCHMARK(BM_Breakdown12MP)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Init()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
