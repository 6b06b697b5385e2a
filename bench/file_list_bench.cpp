// The file list with 10,000 files, on the offscreen platform: adding a
// folder until every row is shown, sorting by name, size and status, and the
// longest time the GUI thread went without turning its event loop during the
// add (a 5 ms heartbeat timer). Goals on the development machine: all rows
// under 1 s, each sort under 0.2 s, no block over 100 ms. Run by hand:
//   build/bin/bench_file_list_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "gui/filelist/file_sort.h"
#include "gui/mainwindow/app_window.h"
#include "gui_bench.h"
#include "guiutil/dropped_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

void BM_FileList10k(benchmark::State& state) {
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  for (int i = 0; i < kFiles; ++i) {
    // Sizes and names vary so the sorts have work to do.
    std::ofstream(root / ("photo " + std::to_string((i * 7919) % kFiles) + ".jpg"), std::ios::binary)
        << std::string(size_t(1 + (i * 31) % 700), 'x');
  }
  for (auto _ : state) {
    vesk::gui::AppWindow w;
    w.window()->show();
    QApplication::processEvents();
    QTableWidget* table = w.ui().fileTable;

    vesk::bench::Heartbeat beat;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] { w.addSources({{}, {root.string()}, false}); });
    while (table->rowCount() < kFiles) QApplication::processEvents(QEventLoop::AllEvents, 10);
    table->viewport()->repaint();
    const double rowsMs = double(clock.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    const qint64 worst = beat.worstMs();

    double sortMs[3] = {};
    const int columns[3] = {0, 2, 3};
    for (int i = 0; i < 3; ++i) {
      clock.restart();
      vesk::gui::sortFileList(table, columns[i], false);
      table->viewport()->repaint();
      sortMs[i] = double(clock.nsecsElapsed()) / 1e6;
    }
    state.SetIterationTime(rowsMs / 1000.0);
    state.counters["rows_ms"] = rowsMs;
    state.counters["worst_block_ms"] = double(worst);
    state.counters["sort_name_ms"] = sortMs[0];
    state.counters["sort_size_ms"] = sortMs[1];
    state.counters["sort_status_ms"] = sortMs[2];
  }
}
BENCHMARK(BM_FileList10k)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vesk::bench::runGuiBenchmarks(argc, argv); }
