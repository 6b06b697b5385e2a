// Output bytes and encode time per format, automatic preset and strategy for
// a few corpus images (one encode each). Run by hand, e.g.
//   build/bin/bench_encoders_bench --benchmark_filter='fox.*Standard'
// Counters: bytes written, source bytes, and the quality the encoder chose.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/image.h"
#include "imaging/optimize.h"

namespace {

using namespace vesk::imaging;
namespace fs = std::filesystem;

// The label is the first segment of each benchmark name, as in "fox/jpeg/Standard/basic".
struct Source {
  const char* label;
  const char* file;
};
const Source kSources[] = {
    {"fox", "photo-fox-1204x800.jpg"},
    {"screenshot", "screenshot-dolphin-755x532.png"},
    {"diagram", "graphic-diagram-interconvert-516x251.png"},
    {"alpha", "alpha-semi-dice-200x150.png"},
    {"anim", "anim-gif-cogs-85x77.gif"},
};

struct Preset {
  const char* label;
  AutoPreset preset;
};
const Preset kPresets[] = {
    {"Lossless", AutoPreset::Lossless}, {"HQ", AutoPreset::HQ},     {"Standard", AutoPreset::Standard},
    {"Eco1", AutoPreset::Eco1},         {"Eco2", AutoPreset::Eco2},
};

using Encode = std::function<vesk::Result<EncodeReport>(Image&, const std::string&, const CommonOptions&)>;

// When searched is false, only the Basic strategy is registered for the format.
struct Format {
  const char* label;
  const char* ext;
  bool searched;  // the perceptual search applies
  Encode encode;
};
// Each entry passes the format's default options, so only the common options (preset and strategy)
// vary between benchmarks.
const Format kFormats[] = {
    {"jpeg", ".jpg", true,
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeJPEG(im, p, c, JPEGOptions{});
     }},
    {"webp", ".webp", true,
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeWebP(im, p, c, WebPOptions{});
     }},
    {"avif", ".avif", true,
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeAVIF(im, p, c, AVIFOptions{});
     }},
    {"png", ".png", false,
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizePNG(im, p, c, PNGOptions{});
     }},
    {"gif", ".gif", false,
     [](Image& im, const std::string& p, const CommonOptions& c) {
       return OptimizeGIF(im, p, c, GIFOptions{});
     }},
};

fs::path corpus(const char* file) { return fs::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus" / file; }

// 0 for PNG, GIF or any other format, so a q counter of 0 means the format has no quality setting,
// not a quality of zero.
int chosenQuality(const AppliedEncode& a) {
  if (a.Format == "jpeg") return a.JPEG.Quality;
  if (a.Format == "webp") return a.WebP.Quality;
  if (a.Format == "avif") return a.AVIF.Quality;
  return 0;
}

void runEncode(benchmark::State& state, fs::path src, const Format* f, AutoPreset preset,
               QualityStrategy strategy) {
  fs::path dir = fs::temp_directory_path() / "vesk-encoders-bench";
  fs::create_directories(dir);
  // All benchmarks write to one path per extension and overwrite each other; they run one after
  // another.
  const std::string out = (dir / (std::string("out") + f->ext)).string();
  CommonOptions c;
  c.Automatic = true;
  c.Preset = preset;
  c.Strategy = strategy;
  std::uintmax_t bytes = 0;
  int quality = 0;
  for (auto _ : state) {
    // Each iteration loads the source afresh with timing paused, so only the encode is timed.
    state.PauseTiming();
    auto im = Load(src.string());
    if (!im) {
      state.SkipWithError(im.error().text.c_str());
      return;
    }
    state.ResumeTiming();
    auto report = f->encode(*im, out, c);
    if (!report) {
      state.SkipWithError(report.error().text.c_str());
      return;
    }
    // Recording the report's figures is kept out of the timed span.
    state.PauseTiming();
    bytes = static_cast<std::uintmax_t>(report->BytesWritten);
    quality = chosenQuality(report->Applied);
    state.ResumeTiming();
  }
  // Figures from the last iteration; with Iterations(1) that is the single encode.
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["src_bytes"] = static_cast<double>(fs::file_size(src));
  state.counters["q"] = quality;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Init()) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  SetConcurrency(1);
  for (const Source& s : kSources) {
    fs::path src = corpus(s.file);
    // A missing source is skipped without a message.
    if (!fs::exists(src)) continue;
    for (const Format& f : kFormats) {
      for (const Preset& p : kPresets) {
        for (QualityStrategy st : {QualityStrategy::Basic, QualityStrategy::Enhanced}) {
          // Per source this registers 3 searched formats × 5 presets × 2 strategies plus 2 formats
          // × 5 presets × 1, that is 40 benchmarks, or 200 for all five sources.
          if (st == QualityStrategy::Enhanced && !f.searched) continue;
          std::string name = std::string(s.label) + "/" + f.label + "/" + p.label + "/" +
                             (st == QualityStrategy::Basic ? "basic" : "enhanced");
          // &f points into the static kFormats array, so it stays valid until the benchmark runs.
          benchmark::RegisterBenchmark(name.c_str(), runEncode, src, &f, p.preset, st)
              ->Iterations(1)
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
