// Cost of image analysis against one JPEG encode of the same photo.
//
// For each corpus photo: the decode alone, Analyze on a fresh load (decode
// included), Analyze on already decoded pixels, and one libvips JPEG encode
// to memory at quality 80 of the decoded pixels. libvips runs one thread per
// call with its operation cache off, as during a batch. Prints a summary
// table with the ratios after Google Benchmark's own report, in process CPU
// time (all threads), which a busy shared machine disturbs far less than
// wall time.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/analyze.h"
#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesk::imaging::Image;

const char* const kFiles[] = {
    "photo-fox-1204x800.jpg",                      // 1 MP
    "photo-exif-xmp-iptc-adobergb-2000x1072.jpg",  // 2 MP
    "photo-coldripple-olympus-2560x1600.jpg",      // 4 MP
    "photo-8mp-jolla-3264x2448.jpg",               // 8 MP
    "photo-ultrahdr-gainmap-3840x2160.jpg",        // 8.3 MP
    "render-15mp-smooth-gradients-5120x2880.jpg",  // 15 MP
    "screenshot-qt-calendar-899x495.png",          // a screenshot for contrast
};

fs::path corpusDir() {
  if (const char* env = std::getenv("VESK_TEST_DATA"); env != nullptr && *env != '\0')
    return fs::path(env) / "corpus";
  return fs::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus";
}

// Seconds per run of each measure, by file.
struct Figures {
  double decode = 0, analyzeCold = 0, analyzeWarm = 0, encode = 0;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

// A fresh load (nothing decoded yet).
Image load(benchmark::State& state, const fs::path& path) {
  auto im = vesk::imaging::Load(path.string());
  if (!im) {
    state.SkipWithError(im.error().text.c_str());
    return {};
  }
  return std::move(*im);
}

// Asks for one pixel: libvips then decodes the whole file into memory (its
// random-access load), which every later read of the image reuses.
void decode(Image& im) {
  VipsRegion* region = vesk_region_new(im.vips());
  if (region == nullptr) return;
  if (vesk_region_prepare_row(region, vips_image_get_height(im.vips()) - 1, 1, nullptr) != 0)
    vips_error_clear();
  g_object_unref(region);
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds used by the whole process (libvips works on its own threads).
double processCPU() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

enum class Measure { Decode, AnalyzeCold, AnalyzeWarm, Encode };

void run(benchmark::State& state, const fs::path& path, Measure m) {
  double total = 0, cpu = 0;
  for (auto _ : state) {
    Image im = load(state, path);
    if (im.isNull()) return;
    if (m == Measure::AnalyzeWarm || m == Measure::Encode) decode(im);
    const auto t = Clock::now();
    const double c0 = processCPU();
    switch (m) {
      case Measure::Decode:
        decode(im);
        break;
      case Measure::AnalyzeCold:
      case Measure::AnalyzeWarm:
        if (auto a = vesk::imaging::Analyze(im); !a) state.SkipWithError(a.error().text.c_str());
        break;
      case Measure::Encode: {
        void* buf = nullptr;
        size_t len = 0;
        if (vips_jpegsave_buffer(im.vips(), &buf, &len, "Q", 80, nullptr) != 0) {
          state.SkipWithError(vips_error_buffer());
          vips_error_clear();
        }
        g_free(buf);
        break;
      }
    }
    const double s = since(t);
    cpu += processCPU() - c0;
    state.SetIterationTime(s);
    total += s;
  }
  (void)total;
  const double per = state.iterations() > 0 ? cpu / static_cast<double>(state.iterations()) : 0;
  Figures& f = figures()[path.filename().string()];
  switch (m) {
    case Measure::Decode:
      f.decode = per;
      break;
    case Measure::AnalyzeCold:
      f.analyzeCold = per;
      break;
    case Measure::AnalyzeWarm:
      f.analyzeWarm = per;
      break;
    case Measure::Encode:
      f.encode = per;
      break;
  }
}

void printSummary() {
  std::printf("\n%-44s %9s %9s %9s %9s %8s %8s\n", "file (CPU ms per run)", "decode", "an.cold", "an.warm",
              "jpeg q80", "warm/enc", "cold/d+e");
  for (const auto& [name, f] : figures()) {
    const double warmRatio = f.encode > 0 ? f.analyzeWarm / f.encode : 0;
    const double coldRatio = f.decode + f.encode > 0 ? f.analyzeCold / (f.decode + f.encode) : 0;
    std::printf("%-44s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f\n", name.c_str(), f.decode * 1e3,
                f.analyzeCold * 1e3, f.analyzeWarm * 1e3, f.encode * 1e3, warmRatio, coldRatio);
  }
  std::printf(
      "warm/enc: Analyze on decoded pixels over one encode of them; cold/d+e: Analyze of a fresh load over\n"
      "decode plus encode (the analysis pays the decode the encode then reuses).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (!vesk::imaging::Init()) return 1;
  vesk::imaging::SetConcurrency(1);
  vips_cache_set_max(0);  // as during a batch; repeated runs must not hit cached results

  const fs::path dir = corpusDir();
  const std::pair<const char*, Measure> measures[] = {{"decode", Measure::Decode},
                                                      {"analyze_cold", Measure::AnalyzeCold},
                                                      {"analyze_warm", Measure::AnalyzeWarm},
                                                      {"jpeg_encode_q80", Measure::Encode}};
  for (const char* file : kFiles) {
    const fs::path path = dir / file;
    if (!fs::exists(path)) {
      std::fprintf(stderr, "skipping %s: not found\n", path.c_str());
      continue;
    }
    for (const auto& [label, m] : measures) {
      benchmark::RegisterBenchmark((std::string(label) + "/" + file).c_str(),
                                   [path, m = m](benchmark::State& s) { run(s, path, m); })
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
