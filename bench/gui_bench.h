#pragma once
// What the window's benchmarks share: a heartbeat that measures how long the
// GUI thread went without turning its event loop, and a main that runs the
// benchmarks inside an offscreen application with the catalogs loaded.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "i18n/i18n.h"
#include "imaging/image.h"

namespace vesk::bench {

// The longest gap between 5 ms heartbeats while it lives.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { worst_ = std::max(worst_, clock_.restart()); });
    clock_.start();
    timer_.start();
  }
  qint64 worstMs() const { return worst_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

inline int runGuiBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!i18n::Init()) return 1;
  // As the application starts: the pipeline's pool is the parallelism.
  if (!imaging::Init()) return 1;
  imaging::SetConcurrency(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vesk::bench
