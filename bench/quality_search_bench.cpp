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
#include <functional>
#include <string>

#include "imaging/encode_buffer.h"
#include "imaging/image.h"
#include "imaging/optimize.h"
#include "imaging/quality_cache.h"

namespace {

using namespace vesk::imaging;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Source {
  const char* label;
  const char* file;
};
const Source kSources[] = {
    {"1mp", "photo-fox-1204x800.jpg"},
    {"4mp", "photo-progressive-summer1am-2560x1600.jpg"},
    {"15mp", "render-15mp-smooth-gradients-5120x2880.jpg"},
};

struct Format {
  const char* label;
  std::function<vesk::Result<EncodeReport>(Image&, const std::string&, const CommonOptions&)> optimize;
  // A plain in-memory encode at the quality the encoder chose.
  std::function<vesk::Result<Bytes>(Image&, const AppliedEncode&)> encode;
};

const Format kFormats[] = {
    {"jpeg",
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeJPEG(im, p, c, JPEGOptions{});
     },
     [](Image& im, const AppliedEncode& a) {
       return EncodeJPEGBuffer(im, a.JPEG.Quality, a.JPEG.Progressive, a.JPEG.Subsample, 0);
     }},
    {"webp",
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeWebP(im, p, c, WebPOptions{});
     },
     [](Image& im, const AppliedEncode& a) {
       return EncodeWebPBuffer(im, a.WebP.Quality, a.WebP.NearLossless, a.WebP.Effort, false, 0);
     }},
    {"avif",
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeAVIF(im, p, c, AVIFOptions{});
     },
     [](Image& im, const AppliedEncode& a) {
       return EncodeAVIFBuffer(im, a.AVIF.Quality, a.AVIF.Effort, 0);
     }},
};

fs::path corpus(const char* file) {
  fs::path p = fs::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus" / file;
  return fs::exists(p) ? p : fs::path();
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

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
    c.Strategy = QualityStrategy::Basic;
    // A first call stores the analysis on the handle, so that neither timed
    // call pays for it.
    if (auto st = fmt.optimize(*im, out, c); !st) {
      state.SkipWithError(st.error().text.c_str());
      return;
    }
    auto t0 = Clock::now();
    auto basicReport = fmt.optimize(*im, out, c);
    if (!basicReport) {
      state.SkipWithError(basicReport.error().text.c_str());
      return;
    }
    const double basic = msSince(t0);
    const AppliedEncode applied = basicReport->Applied;

    t0 = Clock::now();
    auto bytes = fmt.encode(*im, applied);
    const double encode = msSince(t0);
    if (!bytes) {
      state.SkipWithError(bytes.error().text.c_str());
      return;
    }

    qualityCache().clear();
    c.Strategy = QualityStrategy::Enhanced;
    t0 = Clock::now();
    auto enhancedReport = fmt.optimize(*im, out, c);
    if (!enhancedReport) {
      state.SkipWithError(enhancedReport.error().text.c_str());
      return;
    }
    const double enhanced = msSince(t0);
    state.SetIterationTime(enhanced / 1000);

    const auto& info = enhancedReport->QualitySearch;
    state.counters["encode_ms"] = encode;
    state.counters["basic_ms"] = basic;
    state.counters["enhanced_ms"] = enhanced;
    state.counters["x_basic"] = enhanced / basic;
    state.counters["x_encode"] = (enhanced - basic + encode) / encode;
    state.counters["passes"] = info ? info->Passes : -1;
    state.counters["q0"] = info ? info->Q0 : -1;
    state.counters["q"] = info ? info->ChosenQ : -1;
  }
  fs::remove_all(dir);
}

const bool kRegistered = [] {
  for (const Source& s : kSources)
    for (const Format& f : kFormats)
      benchmark::RegisterBenchmark((std::string(s.label) + "/" + f.label).c_str(),
                                   [&s, &f](benchmark::State& st) { run(st, s, f); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
