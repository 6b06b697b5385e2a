// Cost of the Enhanced strategy against a plain encode, per format, for
// corpus photos of about 1, 4 and 15 megapixels (the first searched whole,
// the others on probe tiles). One measurement each; run by hand, a few at a
// time (AVIF on the large photo takes a while), e.g.
//   build/bin/bench_quality_search_bench --benchmark_filter='1mp'
// Counters (milliseconds unless noted):
//   encode_ms     one in-memory encode of the loaded image at q0
//   basic_ms      the whole encoder call with the basic strategy
//   enhanced_ms   the whole encoder call with the enhanced strategy (cache empty)
//   x_basic       enhanced_ms / basic_ms
//   x_encode      (enhanced_ms − basic_ms + encode_ms) / encode_ms: what the
//                 search and its final encode cost in plain encodes, with the
//                 shared preparation taken out
// The analysis is stored on the handle by an untimed first call.
//   passes, q0, q  the search's passes, starting and chosen quality
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "imaging/quality_cache.h"
#include "search_formats.h"

namespace {

using namespace vesk::imaging;
namespace fs = std::filesystem;

struct Source {
  const char* label;
  const char* file;
};
const Source kSources[] = {
    {"1mp", "photo-fox-1204x800.jpg"},
    {"4mp", "photo-progressive-summer1am-2560x1600.jpg"},
    {"15mp", "render-15mp-smooth-gradients-5120x2880.jpg"},
};

fs::path corpus(const char* file) {
  fs::path p = vesk::bench::corpusDir() / file;
  return fs::exists(p) ? p : fs::path();
}

using Format = vesk::bench::SearchedFormat;

void run(benchmark::State& state, const Source& src, const Format& fmt) {
  const fs::path file = corpus(src.file);
  if (file.empty() || !Init()) {
    state.SkipWithError("corpus or libvips missing");
    return;
  }
  const auto dir = fs::temp_directory_path() / "vesk-bench-quality-search";
  fs::create_directories(dir);
  const std::string out = (dir / (std::string(src.label) + "-" + fmt.label)).string();
  CommonOptions c;
  c.Automatic = true;
  c.Preset = AutoPreset::Standard;

  for (auto _ : state) {
    auto im = Load(file.string());
    if (!im) {
      state.SkipWithError(im.error().text.c_str());
      return;
    }
    auto run = vesk::bench::runSearchTimed(*im, fmt, c, out);
    if (!run) {
      state.SkipWithError(run.error().text.c_str());
      return;
    }
    state.SetIterationTime(run->enhancedMs / 1000);
    const auto& info = run->enhanced.QualitySearch;
    state.counters["encode_ms"] = run->encodeMs;
    state.counters["basic_ms"] = run->basicMs;
    state.counters["enhanced_ms"] = run->enhancedMs;
    state.counters["x_basic"] = run->enhancedMs / run->basicMs;
    state.counters["x_encode"] = run->xEncode();
    state.counters["passes"] = info ? info->Passes : -1;
    state.counters["q0"] = info ? info->Q0 : -1;
    state.counters["q"] = info ? info->ChosenQ : -1;
  }
  fs::remove_all(dir);
}

const bool kRegistered = [] {
  for (const Source& s : kSources)
    for (const Format& f : vesk::bench::kSearchedFormats)
      benchmark::RegisterBenchmark((std::string(s.label) + "/" + f.label).c_str(),
                                   [&s, &f](benchmark::State& st) { run(st, s, f); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
