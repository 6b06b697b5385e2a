// The compare canvas painting one frame of a 12 MP pair (4000 x 3000) in a
// 1920 x 1080 view on the offscreen platform, at the fit scale and at 1:1,
// once the smaller copies it draws from exist (goal on the development
// machine: each repaint under 8 ms), and the first paint of a new pair at the
// fit scale, which builds them. Run by hand:
//   build/bin/bench_gui_compare_canvas_bench
#include <benchmark/benchmark.h>

#include <QApplication>

#include "gui/compare/compare_canvas.h"
#include "gui_bench.h"

namespace {

std::unique_ptr<vesk::gui::AnimSide> gradientSide(int w, int h, int tint) {
  QImage im(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; y++) {
    auto* row = reinterpret_cast<QRgb*>(im.scanLine(y));
    for (int x = 0; x < w; x++) row[x] = qRgb(x * 255 / w, y * 255 / h, tint);
  }
  return vesk::gui::newAnimSide({im}, {}, 0);
}

void paintPair(benchmark::State& state, bool actualSize) {
  vesk::gui::CompareCanvas canvas;
  canvas.resize(1920, 1080);
  canvas.show();
  QApplication::processEvents();
  canvas.applyAnimation(gradientSide(4000, 3000, 40), gradientSide(4000, 3000, 200), false);
  if (actualSize) canvas.actualSize();
  canvas.repaint();  // builds the mip level this scale draws from
  for (auto _ : state) canvas.repaint();
  state.counters["scale"] = canvas.view().scale;
}

void BM_CanvasPaintFit(benchmark::State& state) { paintPair(state, false); }

void BM_CanvasFirstPaintFit(benchmark::State& state) {
  vesk::gui::CompareCanvas canvas;
  canvas.resize(1920, 1080);
  canvas.show();
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    canvas.applyAnimation(gradientSide(4000, 3000, 40), gradientSide(4000, 3000, 200), false);
    state.ResumeTiming();
    canvas.repaint();
  }
}
void BM_CanvasPaintActualSize(benchmark::State& state) { paintPair(state, true); }

}  // namespace

BENCHMARK(BM_CanvasPaintFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPaintActualSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasFirstPaintFit)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) { return vesk::bench::runGuiBenchmarks(argc, argv); }
