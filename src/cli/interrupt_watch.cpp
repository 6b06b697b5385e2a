#include "cli/interrupt_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace vesk::cli {

InterruptWatch::InterruptWatch(std::stop_source stop) : stop_(std::move(stop)) {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  thread_ = std::thread([this] { run(); });
}

InterruptWatch::~InterruptWatch() {
  done_ = true;
  thread_.join();
}

void InterruptWatch::run() {
  const timespec tick{0, 100'000'000};
  while (!done_) {
    int sig = sigtimedwait(&set_, nullptr, &tick);
    if (sig < 0) continue;
    if (interrupted_) {
      std::fprintf(stderr, "\nvesk optimize: aborted\n");
      std::fflush(nullptr);
      _exit(kExitCancelled);
    }
    interrupted_ = true;
    std::fprintf(stderr, "\nvesk optimize: cancelling; images in progress finish (again to abort)\n");
    stop_.request_stop();
  }
}

}  // namespace vesk::cli
