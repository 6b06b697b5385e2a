// Display export of a large still and of an animation: time, and how far
// the process's peak resident memory rises compared with one frame of
// pixels. Run by hand: build/bin/bench_export_bench.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/export.h"
#include "imaging/image.h"

namespace {

using namespace vesk::imaging;

double peakRSSMB() {
  // ru_maxrss is the peak so far, not the current size, so it can only rise. For example,
  // 2,097,152 KB gives 2048 MB.
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // KB on Linux
}

// A 6000 x 4000 JPEG (24 MP) with some texture, written once by streaming.
std::string photo24MP() {
  // Built once per process. A file left by an earlier run is reused without being generated again.
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "vesk-bench-24mp.jpg").string();
    if (std::filesystem::exists(p)) return p;
    (void)Init();
    VipsImage *noise = nullptr, *rgb = nullptr, *u8 = nullptr;
    vips_gaussnoise(&noise, 6000, 4000, "mean", 128.0, "sigma", 40.0, nullptr);
    // The same noise image is used for all three bands, so the photo is grey.
    VipsImage* bands[3] = {noise, noise, noise};
    vips_bandjoin(bands, &rgb, 3, nullptr);
    vips_cast(rgb, &u8, VIPS_FORMAT_UCHAR, nullptr);
    u8->Type = VIPS_INTERPRETATION_sRGB;
    // A failed save is only printed; Load then fails, and the benchmark skips with that error.
    if (vips_jpegsave(u8, p.c_str(), "Q", 85, nullptr) != 0)
      std::fprintf(stderr, "%s\n", vips_error_buffer());
    g_object_unref(noise);
    g_object_unref(rgb);
    g_object_unref(u8);
    return p;
  }();
  return path;
}

void BM_ExportPixels24MP(benchmark::State& state) {
  std::string path = photo24MP();
  // Taken before the first load, so the rise covers loading and export together.
  double before = peakRSSMB();
  double frameMB = 0;
  for (auto _ : state) {
    auto im = Load(path);
    if (!im) {
      state.SkipWithError(im.error().text.c_str());
      return;
    }
    auto px = ExportPixels(*im);
    if (!px) {
      state.SkipWithError(px.error().text.c_str());
      return;
    }
    // Bytes of the exported buffer in MB (divided by 1024²).
    frameMB = static_cast<double>(px->Data.size()) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(px->Data.data());
  }
  state.counters["frame_MB"] = frameMB;
  state.counters["peak_rise_MB"] = peakRSSMB() - before;
}
BENCHMARK(BM_ExportPixels24MP)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportAnimationBudget(benchmark::State& state) {
  std::filesystem::path gif =
      std::filesystem::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus" / "anim-gif-chi-320x240.gif";
  for (auto _ : state) {
    auto loaded = LoadAnimationOpts(gif.string(), {1'000'000, 0}, nullptr);
    if (!loaded) {
      state.SkipWithError(loaded.error().text.c_str());
      return;
    }
    // Keeps the loaded frames from being optimised away. With no Iterations set, the library picks
    // how many runs to time.
    benchmark::DoNotOptimize(loaded->Buffer.Data.data());
  }
}
BENCHMARK(BM_ExportAnimationBudget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
