// The truth table of the Enhanced search on large images (searched on probe
// tiles): for each corpus image over the direct-search limit and each
// searched format, what the search reported, what the written file scores
// when measured whole, its passes and its cost. Run by hand, e.g.
//   build/bin/bench_search_truth_bench                  (Standard)
//   VESK_BENCH_PRESET=eco1 build/bin/bench_search_truth_bench
// and read the table printed at the end. Columns:
//   tile      the tile estimate for the chosen settings
//   whole     the written file's score against the source, measured whole
//   reported  the score the result carries
//   passes    the search's passes (+c: a corrective whole-image step)
//   x_encode  (enhanced − basic + encode) / encode: the search and its final
//             encode in plain encodes, the shared preparation taken out
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "imaging/encoder_prober.h"
#include "imaging/preset_windows.h"
#include "imaging/quality_cache.h"
#include "imaging/quality_search.h"
#include "search_formats.h"

namespace {

using namespace vesk::imaging;
namespace fs = std::filesystem;
using vesk::bench::SearchedFormat;

struct Row {
  std::string image, format;
  int q0 = 0, q = 0, passes = 0;
  bool corrected = false;
  double tile = NAN, whole = NAN, reported = NAN;
  double enhancedMs = 0, encodeMs = 0, xEncode = 0;
  long long bytes = 0;
};
std::vector<Row> gRows;

AutoPreset benchPreset() {
  const char* p = std::getenv("VESK_BENCH_PRESET");
  const std::string_view v = p != nullptr ? p : "standard";
  if (v == "eco1") return AutoPreset::Eco1;
  if (v == "eco2") return AutoPreset::Eco2;
  if (v == "hq") return AutoPreset::HQ;
  return AutoPreset::Standard;
}

// Corpus images searched on tiles, smallest first.
std::vector<fs::path> largeImages() {
  std::vector<std::pair<std::int64_t, fs::path>> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(vesk::bench::corpusDir(), ec)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".jpg" && ext != ".png" && ext != ".webp" && ext != ".avif" && ext != ".tif") continue;
    auto im = Load(e.path().string());
    if (!im || im->IsAnimated()) continue;
    auto size = im->Size();
    if (!size) continue;
    const std::int64_t px = std::int64_t{size->width} * size->height;
    if (px > kDirectSearchMaxPixels) found.emplace_back(px, e.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// The written file's score against the source, both decoded as `vesk score`
// decodes them.
vesk::Result<double> wholeScore(const Image& source, const std::string& output) {
  auto out = Load(output);
  if (!out) return vesk::fail(out.error());
  auto ref = ScoreRef::create(source, false);
  if (!ref) return vesk::fail(ref.error());
  return ref->Score(*out);
}

double tileEstimate(const QualitySearchInfo& info) { return info.Tiled ? info.TileScore : info.ChosenScore; }
bool corrected(const QualitySearchInfo& info) { return info.Q2 != 0; }

void run(benchmark::State& state, const fs::path& file, const SearchedFormat& fmt) {
  const auto dir = fs::temp_directory_path() / "vesk-bench-search-truth";
  fs::create_directories(dir);
  const std::string out = (dir / (file.stem().string() + "." + fmt.label)).string();
  CommonOptions c;
  c.Automatic = true;
  c.Preset = benchPreset();
  for (auto _ : state) {
    auto im = Load(file.string());
    if (!im) {
      state.SkipWithError(im.error().text.c_str());
      return;
    }
    auto run = vesk::bench::runSearchTimed(*im, fmt, c, out);
    if (!run || !run->enhanced.QualitySearch) {
      state.SkipWithError(run ? "no search ran" : run.error().text.c_str());
      return;
    }
    state.SetIterationTime(run->enhancedMs / 1000);
    const QualitySearchInfo& info = *run->enhanced.QualitySearch;
    auto whole = wholeScore(*im, out);
    Row row;
    row.image = file.stem().string();
    row.format = fmt.label;
    row.q0 = info.Q0;
    row.q = info.ChosenQ;
    row.passes = info.Passes;
    row.corrected = corrected(info);
    row.tile = tileEstimate(info);
    row.whole = whole ? *whole : NAN;
    row.reported = info.ChosenScore;
    row.enhancedMs = run->enhancedMs;
    row.encodeMs = run->encodeMs;
    row.xEncode = run->xEncode();
    row.bytes = static_cast<long long>(run->enhanced.BytesWritten);
    state.counters["tile"] = row.tile;
    state.counters["whole"] = row.whole;
    state.counters["x_encode"] = row.xEncode;
    gRows.push_back(row);
  }
  fs::remove_all(dir);
}

void printTable() {
  const double floor = bandFloor(presetTargetScore(benchPreset()));
  std::printf("\npreset %s, band floor %.1f\n\n", std::string(toString(benchPreset())).c_str(), floor);
  std::printf(
      "| image | format | q0 → q | passes | tile | whole | reported | bytes | search ms | encode ms | "
      "x_encode |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  int below = 0, over = 0;
  double x = 0;
  for (const Row& r : gRows) {
    std::printf("| %s | %s | %d → %d | %d%s | %.2f | %.2f | %.2f | %lld | %.0f | %.0f | %.2f |\n",
                r.image.c_str(), r.format.c_str(), r.q0, r.q, r.passes, r.corrected ? "+c" : "", r.tile,
                r.whole, r.reported, r.bytes, r.enhancedMs, r.encodeMs, r.xEncode);
    if (!(r.whole >= floor)) ++below;
    if (r.whole > floor + 6) ++over;
    x += r.xEncode;
  }
  if (!gRows.empty())
    std::printf("\n%zu outputs: %d below the floor, %d more than 6 above it; mean x_encode %.2f\n",
                gRows.size(), below, over, x / static_cast<double>(gRows.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Init()) {
    std::fprintf(stderr, "imaging library missing\n");
    return 1;
  }
  const std::vector<fs::path> images = largeImages();
  if (images.empty())
    std::fprintf(stderr, "no corpus image over the direct-search limit in %s\n",
                 vesk::bench::corpusDir().c_str());
  for (const fs::path& f : images)
    for (const SearchedFormat& fmt : vesk::bench::kSearchedFormats)
      benchmark::RegisterBenchmark((f.stem().string() + "/" + fmt.label).c_str(),
                                   [f, &fmt](benchmark::State& st) { run(st, f, fmt); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
