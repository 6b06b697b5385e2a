// Start to a shown, idle main window: the real vesk-gui, a cold process
// each time (catalogs loaded, preferences read from an empty configuration
// folder), on the offscreen platform. The environment value
// VESK_QUIT_WHEN_SHOWN makes the program quit from its event loop's first
// turn, once the window is shown; it is for this benchmark, not a user
// option. Goal: under 500 ms on the development machine. Run by hand:
//   build/bin/bench_startup_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/executable_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs vesk-gui once; its exit status, or -1 when it could not start.
int runOnce(const fs::path& gui, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string path = gui.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_StartToShownWindow(benchmark::State& state) {
  const fs::path gui = vesk::executableDir() / "vesk-gui";
  if (!fs::exists(gui)) {
    state.SkipWithError("vesk-gui is not built beside the benchmark");
    return;
  }
  const fs::path home = fs::temp_directory_path() / "vesk-bench-startup";
  fs::create_directories(home / "config");
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        v.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
  env.push_back("VESK_QUIT_WHEN_SHOWN=1");
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int code = runOnce(gui, env);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (code != 0) {
      state.SkipWithError("vesk-gui did not exit cleanly");
      break;
    }
    state.SetIterationTime(ms / 1000);
    worst = std::max(worst, ms);
  }
  state.counters["worst_ms"] = worst;
  state.counters["goal_ms"] = 500;
  fs::remove_all(home);
}
BENCHMARK(BM_StartToShownWindow)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
