// A batch from the window against the same batch from the command line: the
// shared corpus's images, the Default settings with the basic strategy, all
// processors, outputs into a fresh folder each time; images per second for
// both, their ratio (goal: the window within 1.05x the command line), and the
// longest time the window's GUI thread went without turning its event loop
// during its run (goal under 50 ms, a 5 ms heartbeat). Needs the shared
// corpus (../shared or $VESK_TEST_DATA). Run by hand, offscreen:
//   build/bin/bench_gui_batch_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "base/executable_dir.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/combo_fill.h"
#include "gui_bench.h"
#include "search_formats.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpusImages() {
  std::vector<std::string> out;
  const fs::path corpus = vesk::bench::corpusDir();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(corpus, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".jpg" || ext == ".png" || ext == ".webp" || ext == ".gif" || ext == ".avif")
      out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double cliSeconds(const std::vector<std::string>& images, const std::string& outDir) {
  const fs::path vesk = vesk::executableDir() / "vesk";
  std::vector<std::string> args = {vesk.string(), "optimize", "--strategy", "basic", "--out", outDir};
  args.insert(args.end(), images.begin(), images.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return double(clock.nsecsElapsed()) / 1e9;
}

void BM_GuiBatchAgainstCli(benchmark::State& state) {
  const std::vector<std::string> images = corpusImages();
  if (images.empty()) {
    state.SkipWithError("shared corpus not found (set VESK_TEST_DATA)");
    return;
  }
  {
    // Files in the page cache and the libraries loaded for both runs alike.
    QTemporaryDir warm;
    cliSeconds(images, warm.path().toStdString());
  }
  for (auto _ : state) {
    QTemporaryDir guiOut, cliOut;
    vesk::gui::AppWindow w;
    w.window()->show();
    w.addPaths(images);
    QApplication::processEvents();
    vesk::gui::MainWindowUi& ui = w.ui();
    ui.destCustomRadio->setChecked(true);
    ui.destEdit->setText(guiOut.path());
    vesk::gui::selectComboValue(ui.strategyBox, "basic");
    vesk::gui::WindowDialogs quiet = vesk::gui::standardDialogs(w.window());
    quiet.summary = [](const vesk::gui::optimizeSummary&) {};
    w.setDialogs(quiet);

    QElapsedTimer clock;
    clock.start();
    qint64 worst = 0;
    {
      vesk::bench::Heartbeat beat;
      ui.optimizeBtn->click();
      while (w.running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      worst = beat.worstMs();
    }
    const double guiS = double(clock.nsecsElapsed()) / 1e9;

    const double cliS = cliSeconds(images, cliOut.path().toStdString());
    state.SetIterationTime(guiS);
    state.counters["images"] = double(images.size());
    state.counters["gui_images_per_s"] = double(images.size()) / guiS;
    state.counters["cli_images_per_s"] = double(images.size()) / cliS;
    state.counters["gui_over_cli_time"] = guiS / cliS;
    state.counters["worst_block_ms"] = double(worst);
  }
}
BENCHMARK(BM_GuiBatchAgainstCli)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vesk::bench::runGuiBenchmarks(argc, argv); }
