// Opening an image (header only, pixels stay lazy): Load, which sniffs the
// loader, probes for a source loader and reads through a fresh source so a
// replaced file is never served from the cache, against a plain
// vips_image_new_from_file with the operation cache off. Run by hand:
// build/bin/bench_image_load_bench.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <string>

#include "imaging/cache_control.h"
#include "imaging/image.h"

namespace {

using namespace vesk::imaging;

std::string corpusFile(const char* name) {
  return std::string(VESK_SOURCE_DIR) + "/../shared/corpus/" + name;
}

const char* const kFiles[] = {"photo-fox-1204x800.jpg", "anim-gif-chi-320x240.gif",
                              "avif-photo-fox-8bit-420-1204x800.avif", "screenshot-dolphin-755x532.png"};

void BM_Load(benchmark::State& state) {
  std::string path = corpusFile(kFiles[state.range(0)]);
  state.SetLabel(kFiles[state.range(0)]);
  for (auto _ : state) {
    auto im = Load(path);
    if (!im) state.SkipWithError(im.error().text.c_str());
    benchmark::DoNotOptimize(im);
  }
}

void BM_PlainNewFromFile(benchmark::State& state) {
  std::string path = corpusFile(kFiles[state.range(0)]);
  state.SetLabel(kFiles[state.range(0)]);
  (void)Init();
  SuspendOperationCache();
  for (auto _ : state) {
    VipsImage* img = vips_image_new_from_file(path.c_str(), nullptr);
    if (img == nullptr) state.SkipWithError(vips_error_buffer());
    g_object_unref(img);
  }
  ResumeOperationCache();
}

BENCHMARK(BM_Load)->DenseRange(0, 3);
BENCHMARK(BM_PlainNewFromFile)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
