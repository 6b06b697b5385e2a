// SSIMULACRA2 cost: reference preparation and one comparison against a
// prepared reference, plain and with the error map, in ms per megapixel, at
// 1, 4 and 12 megapixels, and the memory a 12-megapixel reference holds and
// peaks at. One thread, as the search runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "metrics/ref.h"

namespace {

struct Size {
  int w, h;
};

Size sizeFor(int megapixels) {
  switch (megapixels) {
    case 1:
      return {1152, 864};
    case 4:
      return {2304, 1728};
    default:
      return {4000, 3000};
  }
}

// Photo-like content: smooth gradients, some edges and fine texture.
std::vector<std::uint8_t> makeImage(int w, int h, unsigned seed) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 3);
  std::uint32_t state = 2463534242u ^ seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int texture = static_cast<int>(state % 17) - 8;
      const int edge = ((x / 61 + y / 47) % 2) ? 40 : 0;
      std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 200 / w + edge + texture, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 180 / h + 30 + texture, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 150 / (w + h) + 60 - edge / 2 + texture, 0, 255));
    }
  }
  return px;
}

long procStatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

// Resets the peak resident size so the next reading covers what follows.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// CPU time of this thread (user and system, so page faults count), which
// stays meaningful on a busy machine where wall time does not.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and CPU time per iteration divided by the megapixels.
void reportMsPerMp(benchmark::State& state, double wallSeconds, double cpuSeconds, double mp) {
  if (state.iterations() == 0) return;
  state.counters["ms_per_MP"] = wallSeconds * 1e3 / static_cast<double>(state.iterations()) / mp;
  state.counters["cpu_ms_per_MP"] = cpuSeconds * 1e3 / static_cast<double>(state.iterations()) / mp;
}

void BM_PrepareReference(benchmark::State& state) {
  const Size s = sizeFor(static_cast<int>(state.range(0)));
  const auto ref = makeImage(s.w, s.h, 1);
  // One untimed run first: the first use of fresh memory in a process costs
  // extra page zeroing, which BM_Reference12MPMemory shows on its own.
  if (auto warm = vesk::metrics::newRef(ref, s.w, s.h, s.w * 3, vesk::metrics::kSSIMULACRA2)) warm->Close();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpuSeconds();
    auto r = vesk::metrics::newRef(ref, s.w, s.h, s.w * 3, vesk::metrics::kSSIMULACRA2);
    cpu += threadCpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
      state.SkipWithError(r.error().text.c_str());
      return;
    }
    r->Close();
  }
  reportMsPerMp(state, seconds, cpu, s.w * static_cast<double>(s.h) / 1e6);
}

enum class Output { Score, FreshMap, ReusedMap };

// One comparison, plain or with the error map (a new one each time, or one
// map reused as a view redrawing it would). The plain one's figures must not
// move when the map's code changes.
void compare(benchmark::State& state, Output output) {
  const Size s = sizeFor(static_cast<int>(state.range(0)));
  const auto ref = makeImage(s.w, s.h, 1);
  const auto cand = makeImage(s.w, s.h, 2);
  auto r = vesk::metrics::newRef(ref, s.w, s.h, s.w * 3, vesk::metrics::kSSIMULACRA2);
  if (!r) {
    state.SkipWithError(r.error().text.c_str());
    return;
  }
  // The first map also makes the scratch its reference keeps for later
  // maps: untimed, as a view redrawing its map pays it once.
  vesk::metrics::ErrorMap reused;
  if (output != Output::Score && !r->CompareMapInto(cand, s.w * 3, reused)) {
    state.SkipWithError("first map failed");
    return;
  }
  double seconds = 0, cpu = 0, score = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpuSeconds();
    vesk::Status st = vesk::ok();
    switch (output) {
      case Output::Score:
        if (auto sc = r->Compare(cand, s.w * 3)) {
          score = sc->SSIMULACRA2;
        } else {
          st = vesk::fail(sc.error());
        }
        break;
      case Output::FreshMap:
        if (auto map = r->CompareMap(cand, s.w * 3)) {
          score = map->scores.SSIMULACRA2;
        } else {
          st = vesk::fail(map.error());
        }
        break;
      case Output::ReusedMap:
        st = r->CompareMapInto(cand, s.w * 3, reused);
        score = reused.scores.SSIMULACRA2;
        break;
    }
    cpu += threadCpuSeconds() - c0;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!st) {
      state.SkipWithError(st.error().text.c_str());
      return;
    }
  }
  reportMsPerMp(state, seconds, cpu, s.w * static_cast<double>(s.h) / 1e6);
  state.counters["score"] = score;
  r->Close();
}

void BM_Compare(benchmark::State& state) { compare(state, Output::Score); }
void BM_CompareMap(benchmark::State& state) { compare(state, Output::FreshMap); }
void BM_CompareMapReused(benchmark::State& state) { compare(state, Output::ReusedMap); }

// Memory of a 12-megapixel reference: what it holds after preparation, the
// peak while preparing, the peak of its first comparison (which allocates
// the scratch that later comparisons reuse) and that of its first error map
// (the map and the coarser scales' planes on top). Resident sizes, in MB.
// Runs first, so its preparation time is that of a fresh process (memory not
// yet touched), unlike the warmed-up BM_PrepareReference.
void BM_Reference12MPMemory(benchmark::State& state) {
  const Size s = sizeFor(12);
  const auto ref = makeImage(s.w, s.h, 1);
  const auto cand = makeImage(s.w, s.h, 2);
  for (auto _ : state) {
    resetPeak();
    const long base = procStatusKb("VmRSS:");
    const double c0 = threadCpuSeconds();
    auto r = vesk::metrics::newRef(ref, s.w, s.h, s.w * 3, vesk::metrics::kSSIMULACRA2);
    state.counters["first_prepare_cpu_ms_per_MP"] = (threadCpuSeconds() - c0) * 1e3 / 12.0;
    if (!r) {
      state.SkipWithError(r.error().text.c_str());
      return;
    }
    const long held = procStatusKb("VmRSS:") - base;
    const long peak = procStatusKb("VmHWM:") - base;
    resetPeak();
    const long beforeCompare = procStatusKb("VmRSS:");
    auto sc = r->Compare(cand, s.w * 3);
    const long comparePeak = procStatusKb("VmHWM:") - beforeCompare;
    resetPeak();
    const long beforeMap = procStatusKb("VmRSS:");
    auto map = r->CompareMap(cand, s.w * 3);
    const long mapPeak = procStatusKb("VmHWM:") - beforeMap;
    r->Close();
    state.counters["held_MB"] = held / 1024.0;
    state.counters["prepare_peak_MB"] = peak / 1024.0;
    state.counters["compare_peak_MB"] = comparePeak / 1024.0;
    state.counters["compare_map_peak_MB"] = mapPeak / 1024.0;
    benchmark::DoNotOptimize(sc);
    benchmark::DoNotOptimize(map);
  }
}

}  // namespace

BENCHMARK(BM_Reference12MPMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareReference)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareMap)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareMapReused)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
