// The compare view end to end with the real pipeline, offscreen, the window
// at 1920 x 1080: from the request to both sides on the canvas with the final
// size shown, for a 1 MP PNG, a 12 MP JPEG (Standard preset, Basic and
// Enhanced strategy; goal for Enhanced: within 2.5 s on the development
// machine) and a 31-frame GIF; how much later the newest request's result
// arrives when it superseded one still encoding (goal: at most the rest of
// one item); and the compare view's peak memory on a 24 MP photo, relative to
// that photo's 8-bit RGB frame. Each case runs once in a fresh window (the
// quality cache of a search would answer a second run). The fixtures are
// made from shared corpus photos (../shared or $VESK_TEST_DATA). Painting is
// measured by bench_gui_compare_canvas_bench. Run by hand:
//   build/bin/bench_gui_compare_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_info_bar.h"
#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui/panels/preset_menu.h"
#include "gui_bench.h"
#include "search_formats.h"

namespace {

namespace fs = std::filesystem;

// Fixtures made once: scaled copies of corpus photos in a private folder.
struct Fixtures {
  QTemporaryDir dir;
  std::string png1mp, jpeg12mp, jpeg24mp, gif;
  bool ok = false;

  Fixtures() {
    const fs::path corpus = vesk::bench::corpusDir();
    const QImage fox(QString::fromStdString((corpus / "photo-fox-1204x800.jpg").string()));
    const QImage big(QString::fromStdString((corpus / "photo-8mp-jolla-3264x2448.jpg").string()));
    gif = (corpus / "anim-gif-chi-320x240.gif").string();
    if (fox.isNull() || big.isNull() || !fs::exists(gif)) return;
    const auto path = [this](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    png1mp = path("fox-1250x833.png").toStdString();
    jpeg12mp = path("jolla-4000x3000.jpg").toStdString();
    jpeg24mp = path("jolla-6000x4000.jpg").toStdString();
    ok = fox.scaled(1250, 833, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(path("fox-1250x833.png")) &&
         big.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(path("jolla-4000x3000.jpg"), "JPEG", 92) &&
         big.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
             .save(path("jolla-6000x4000.jpg"), "JPEG", 92);
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// A window at the Default preset with the given strategy, shown.
std::unique_ptr<vesk::gui::AppWindow> window(const char* strategy) {
  auto w = std::make_unique<vesk::gui::AppWindow>();
  w->presets()->applyDefaultPreset();
  vesk::gui::selectComboValue(w->ui().strategyBox, strategy);
  w->window()->resize(1920, 1080);
  w->window()->show();
  QApplication::processEvents();
  return w;
}

// Both sides on the canvas and the final size in the bar, nothing running.
bool settled(vesk::gui::ComparePane* pane) {
  return pane->canvas()->ready() && !pane->controlsHeld() && pane->shownOutputPath().has_value() &&
         !pane->infoBar()->optSize()->isHidden();
}

// Turns the event loop until done() holds or timeoutMs pass; whether it held.
// The loop sleeps between events: processEvents with a time limit ignores
// WaitForMoreEvents and would spin, taking a processor from the preview.
bool waitUntil(const std::function<bool()>& done, qint64 timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (done() || clock.elapsed() > timeoutMs) loop.quit();
  });
  tick.start(5);
  if (!done()) loop.exec();
  return done();
}

// Milliseconds from the request to a settled pane; -1 after 120 s.
double requestToScreen(vesk::gui::AppWindow& w, const std::string& path) {
  vesk::gui::ComparePane* pane = w.comparePane();
  w.addPaths({path});
  QElapsedTimer clock;
  clock.start();
  pane->preview(path);
  if (!waitUntil([pane] { return settled(pane); }, 120000)) return -1;
  return double(clock.nsecsElapsed()) / 1e6;
}

void BM_CompareRequestToScreen(benchmark::State& state, const std::string& (*path)(), const char* strategy) {
  if (!fixtures().ok) {
    state.SkipWithError("shared corpus not found (set VESK_TEST_DATA)");
    return;
  }
  for (auto _ : state) {
    auto w = window(strategy);
    const double ms = requestToScreen(*w, path());
    if (ms < 0) {
      state.SkipWithError("the preview did not settle within 120 s");
      return;
    }
    state.SetIterationTime(ms / 1000);
    const QImage shown = QImage(QString::fromStdString(path()));
    state.counters["megapixels"] = double(shown.width()) * shown.height() / 1e6;
  }
}

const std::string& png1mp() { return fixtures().png1mp; }
const std::string& jpeg12mp() { return fixtures().jpeg12mp; }
const std::string& gif31() { return fixtures().gif; }

BENCHMARK_CAPTURE(BM_CompareRequestToScreen, png_1mp_enhanced, &png1mp, "enhanced")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareRequestToScreen, jpeg_12mp_basic, &jpeg12mp, "basic")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareRequestToScreen, jpeg_12mp_enhanced, &jpeg12mp, "enhanced")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareRequestToScreen, gif_31_frames, &gif31, "enhanced")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The newest request when it superseded one still encoding, against the same
// request alone in a fresh window.
void BM_CompareSupersededDelay(benchmark::State& state) {
  if (!fixtures().ok) {
    state.SkipWithError("shared corpus not found (set VESK_TEST_DATA)");
    return;
  }
  const std::string& path = fixtures().jpeg12mp;
  for (auto _ : state) {
    double alone = 0;
    {
      auto w = window("basic");
      vesk::gui::selectComboValue(w->ui().modeBox, "auto_hq");
      alone = requestToScreen(*w, path);
    }
    auto w = window("basic");
    vesk::gui::ComparePane* pane = w->comparePane();
    w->addPaths({path});
    pane->preview(path);
    // The first job is encoding once its progress shows; then the newest.
    QElapsedTimer wait;
    wait.start();
    while (!w->ui().progressBar->isVisible() && wait.elapsed() < 10000) QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    vesk::gui::selectComboValue(w->ui().modeBox, "auto_hq");
    waitUntil([pane] { return settled(pane); }, 120000);
    const double newest = double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(newest / 1000);
    state.counters["alone_ms"] = alone;
    state.counters["superseding_ms"] = newest;
    state.counters["added_ms"] = newest - alone;
  }
}
BENCHMARK(BM_CompareSupersededDelay)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory above the start while a 24 MP photo is compared,
// relative to its 8-bit RGB frame.
std::int64_t statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
  return -1;
}

void BM_CompareMemory24MP(benchmark::State& state) {
  if (!fixtures().ok) {
    state.SkipWithError("shared corpus not found (set VESK_TEST_DATA)");
    return;
  }
  for (auto _ : state) {
    auto w = window("basic");
    std::ofstream("/proc/self/clear_refs") << "5";  // peak back to the present
    const std::int64_t before = statusKB("VmRSS:");
    const double ms = requestToScreen(*w, fixtures().jpeg24mp);
    const std::int64_t peak = statusKB("VmHWM:");
    state.SetIterationTime(ms / 1000);
    const double frameMB = 6000.0 * 4000 * 3 / 1e6;
    state.counters["frame_MB"] = frameMB;
    state.counters["peak_above_start_MB"] = double(peak - before) / 1e3;
    state.counters["peak_over_frame"] = double(peak - before) * 1e3 / (frameMB * 1e6);
  }
}
BENCHMARK(BM_CompareMemory24MP)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vesk::bench::runGuiBenchmarks(argc, argv); }
