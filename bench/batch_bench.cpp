// The batch over the whole public corpus with the Default preset's settings:
// 1 and 2 workers (images per second, bytes in and out, the second worker's
// speed-up; the search's own tile pool may use a second processor even with
// one worker), the Basic strategy on 1 and 2 workers, and a plain libvips encode of
// every file at the format and quality the Basic run chose, so that the
// pipeline's own overhead shows as a ratio. Run by hand (minutes):
//   build/bin/bench_batch_bench
// Targets: Basic within 1.25 x the plain encodes; 2 workers >= 1.7 x faster.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/quality_cache.h"
#include "pipeline/item.h"
#include "pipeline/pool.h"
#include "pipeline/source_files.h"

namespace {

namespace fs = std::filesystem;
using vesk::pipeline::Item;
using vesk::pipeline::Settings;

// Always the source tree's shared corpus; this benchmark has no environment override for its
// location.
fs::path corpusDir() { return fs::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus"; }

// The Default preset's settings (strategy as given), into dir.
Settings defaults(const std::string& strategy, const std::string& dir) {
  Settings s;
  s.Format = "auto";
  s.Mode = vesk::pipeline::Mode::AutoNormal;
  s.Strategy = vesk::imaging::ParseQualityStrategy(strategy).value();
  s.AutoEffort = vesk::imaging::CompressionEffort::Balanced;
  s.Metadata = {true, true, true, true, true};
  s.Destination = dir;
  s.FileHandling.IfExists = vesk::pipeline::ExistsPolicy::UniqueName;
  return s;
}

// A failed directory scan gives an empty list, which runPipeline reports as a missing corpus.
std::vector<std::string> corpusFiles() {
  auto files = vesk::pipeline::collectImagesInDir(corpusDir().string(), false);
  return files ? *files : std::vector<std::string>{};
}

// What one pipeline run measured.
struct RunFigures {
  double seconds = 0;
  int images = 0, failed = 0;
  std::int64_t bytesIn = 0, bytesOut = 0;
};
// Keyed by run label and read by printTable once every benchmark has finished.
std::map<std::string, RunFigures> gRuns;
// The Basic run's choice per source: the encoder settings it applied.
struct Choice {
  std::string format;
  int quality = 0;
  bool lossless = false;
  int effort = 0;
  bool progressive = false;
  int subsample = 0;  // JPEGSubsample
};
// Filled only by Basic runs and keyed by source path, so basic-2 overwrites basic-1's entries for
// the same files. runPlain re-encodes from this map, so it has work only after a Basic run.
std::map<std::string, Choice> gChoices;
// Stays 0 when the plain run was skipped, which printTable uses to leave out its rows.
double gPlainSeconds = 0;
int gPlainFailed = 0;

// label names both the temporary output folder and the gRuns entry, so the four runs never share
// outputs or figures.
void runPipeline(benchmark::State& state, std::string label, std::string strategy, int workers) {
  auto files = corpusFiles();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  fs::path dir = fs::temp_directory_path() / ("vesk-batch-bench-" + label);
  RunFigures fig;
  for (auto _ : state) {
    // Clearing the folder and building the items happen with timing paused; the reported seconds
    // come from this function's own clock, started just before RunProgress.
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<Item> items;
    for (size_t i = 0; i < files.size(); ++i) {
      Item it;
      it.Index = static_cast<int>(i);
      it.Source = files[i];
      it.Variants.push_back({{}, {}, defaults(strategy, dir.string())});
      items.push_back(it);
    }
    // Reset so the figures describe only the last iteration; with Iterations(1) that is the only
    // one.
    fig = RunFigures{};
    // Each run starts cold: a cached search outcome would skip the search.
    vesk::imaging::qualityCache().clear();
    // Guards fig and gChoices against overlapping calls of the result callback.
    std::mutex mu;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    vesk::pipeline::RunProgress(
        std::stop_token(), items, workers,
        [&](const vesk::pipeline::Result& r) {
          std::lock_guard lock(mu);
          fig.images++;
          // A failed item counts in images but adds nothing to the byte totals.
          if (r.Err) {
            fig.failed++;
            return;
          }
          // Read from the source file on disk when its result arrives.
          fig.bytesIn += static_cast<std::int64_t>(fs::file_size(r.Source));
          fig.bytesOut += r.OutputSize;
          if (strategy == "basic" && r.HasApplied) {
            const auto& a = r.Applied;
            Choice c;
            c.format = a.Format;
            if (a.Format == "jpeg") {
              c.quality = a.JPEG.Quality;
              c.progressive = a.JPEG.Progressive;
              // Kept as an int. plainEncode maps 1 to subsampling on, 2 to off and any other value
              // to automatic.
              c.subsample = static_cast<int>(a.JPEG.Subsample);
            } else if (a.Format == "webp") {
              c.quality = a.WebP.Quality;
              c.lossless = a.WebP.Lossless;
              c.effort = a.WebP.Effort;
            } else if (a.Format == "avif") {
              c.quality = a.AVIF.Quality;
              c.lossless = a.AVIF.Lossless;
              c.effort = a.AVIF.Effort;
            }
            gChoices[r.Source] = c;
          }
        },
        nullptr);
    // Wall time from just before RunProgress until it returns.
    fig.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  fs::remove_all(dir);
  gRuns[label] = fig;
  // For example, 40 images in 20 s gives 2.0.
  state.counters["images_per_s"] = fig.images / fig.seconds;
  state.counters["bytes_in"] = static_cast<double>(fig.bytesIn);
  state.counters["bytes_out"] = static_cast<double>(fig.bytesOut);
  state.counters["failed"] = fig.failed;
}

// Loads every page where the loader allows it (as the pipeline does).
VipsImage* plainLoad(const std::string& path) {
  // "n" = -1 asks for every page. A loader that rejects the option fails, so the load is retried
  // without it and the error is cleared so it does not show up in a later message. Sequential
  // access suffices because each image is read once, top to bottom, for one encode.
  VipsImage* im = vips_image_new_from_file(path.c_str(), "n", -1, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (im == nullptr) {
    vips_error_clear();
    im = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  }
  return im;
}

// One plain encode to memory with the settings the pipeline chose (and the
// fixed saver options its encoders pass), metadata stripped.
bool plainEncode(VipsImage* im, const Choice& c) {
  void* buf = nullptr;
  size_t len = 0;
  // Stays -1 for any format outside the five handled, so such a choice counts as a failure.
  int rc = -1;
  if (c.format == "jpeg") {
    VipsForeignSubsample mode = c.subsample == 1   ? VIPS_FOREIGN_SUBSAMPLE_ON
                                : c.subsample == 2 ? VIPS_FOREIGN_SUBSAMPLE_OFF
                                                   : VIPS_FOREIGN_SUBSAMPLE_AUTO;
    rc = vips_jpegsave_buffer(im, &buf, &len, "Q", c.quality, "interlace", c.progressive, "subsample_mode",
                              mode, "strip", TRUE, nullptr);
  } else if (c.format == "webp") {
    rc = vips_webpsave_buffer(im, &buf, &len, "Q", c.quality, "lossless", c.lossless, "effort", c.effort,
                              "min_size", TRUE, "smart_subsample", TRUE, "strip", TRUE, nullptr);
  } else if (c.format == "avif") {
    rc = vips_heifsave_buffer(im, &buf, &len, "Q", c.quality, "lossless", c.lossless, "effort", c.effort,
                              "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "strip", TRUE, nullptr);
  } else if (c.format == "png") {
    rc = vips_pngsave_buffer(im, &buf, &len, "strip", TRUE, nullptr);
  } else if (c.format == "gif") {
    rc = vips_gifsave_buffer(im, &buf, &len, "strip", TRUE, nullptr);
  }
  // Freed on every path; when no encode ran, buf is still null and g_free does nothing.
  g_free(buf);
  if (rc != 0) vips_error_clear();
  return rc == 0;
}

void runPlain(benchmark::State& state) {
  if (gChoices.empty()) {
    state.SkipWithError("run the basic pipeline first");
    return;
  }
  // Walks gChoices in path order. Each file is loaded and then encoded, so the time covers the
  // same load-plus-encode work the pipeline does.
  for (auto _ : state) {
    gPlainFailed = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& [path, choice] : gChoices) {
      VipsImage* im = plainLoad(path);
      // A failed load and a failed encode each count once. Only a loaded image is released.
      if (im == nullptr || !plainEncode(im, choice)) gPlainFailed++;
      if (im != nullptr) g_object_unref(im);
    }
    gPlainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Files per second over the whole map, including any that failed.
  state.counters["images_per_s"] = gChoices.size() / gPlainSeconds;
  state.counters["failed"] = gPlainFailed;
}

void printTable() {
  std::printf("\n%-22s %8s %8s %10s %12s %12s\n", "run", "images", "seconds", "images/s", "bytes in",
              "bytes out");
  // Fixed row order. A run that was filtered out or skipped has no entry and no row.
  for (const char* label : {"enhanced-1", "enhanced-2", "basic-1", "basic-2"}) {
    auto it = gRuns.find(label);
    if (it == gRuns.end()) continue;
    const RunFigures& f = it->second;
    std::printf("%-22s %8d %8.2f %10.2f %12lld %12lld\n", label, f.images, f.seconds, f.images / f.seconds,
                (long long)f.bytesIn, (long long)f.bytesOut);
  }
  if (gPlainSeconds > 0) {
    std::printf("%-22s %8zu %8.2f %10.2f\n", "plain libvips encodes", gChoices.size(), gPlainSeconds,
                gChoices.size() / gPlainSeconds);
  }
  // One-worker seconds over two-worker seconds; for example, 60 s and 34 s give 1.76 x, which
  // meets the 1.7 target.
  if (gRuns.count("enhanced-1") && gRuns.count("enhanced-2")) {
    std::printf("speed-up of the second worker (defaults): %.2f x (target >= 1.7)\n",
                gRuns["enhanced-1"].seconds / gRuns["enhanced-2"].seconds);
  }
  if (gRuns.count("basic-1") && gRuns.count("basic-2")) {
    std::printf("speed-up of the second worker (basic):    %.2f x\n",
                gRuns["basic-1"].seconds / gRuns["basic-2"].seconds);
  }
  // For example, 25 s through the pipeline against 21 s of plain encodes gives 1.19 x, within the
  // 1.25 target.
  if (gRuns.count("basic-1") && gPlainSeconds > 0) {
    std::printf("pipeline (basic, 1 worker) / plain encodes: %.2f x (target <= 1.25)\n",
                gRuns["basic-1"].seconds / gPlainSeconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!vesk::imaging::Init()) {
    std::fprintf(stderr, "libvips did not start\n");
    return 1;
  }
  // One setting for every run, so the worker count is what differs between them.
  vesk::imaging::SetConcurrency(1);
  // Registration order is run order: both pipeline pairs come before the plain run, which needs a
  // Basic run's choices. Real time is reported because the work happens off the benchmark thread.
  benchmark::RegisterBenchmark("batch/defaults/workers:1", runPipeline, "enhanced-1", "enhanced", 1)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("batch/defaults/workers:2", runPipeline, "enhanced-2", "enhanced", 2)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("batch/basic/workers:1", runPipeline, "basic-1", "basic", 1)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("batch/basic/workers:2", runPipeline, "basic-2", "basic", 2)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  // If a filter excludes the Basic runs, this run skips with an error.
  benchmark::RegisterBenchmark("plain/chosen-quality", runPlain)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed after Google Benchmark's own report.
  printTable();
  return 0;
}
