// The built programs as a user runs them: exit codes, texts and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "gui/app/launch_args.h"
#include "gui/app/tempdirs.h"
#include "support/testdata.h"

// The parent's environment, copied into each child with selected keys replaced.
extern char** environ;

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A child process with its standard output and error captured.
class Child {
 public:
  // Spawns `program` with `args` after it. Its standard output and error go to pipes that this
  // object reads, and its standard input comes from /dev/null. Entries in `env` replace or add
  // variables in a copy of the current environment.
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env = {}) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends from leaking into the child through exec. The dup2 actions
    // below give the child its own descriptors 1 and 2, which carry no close-on-exec flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // /dev/null as standard input, so the child gets end of file at once instead of waiting on the
    // test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);

    // argv[0] is the program path itself, followed by the given arguments.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    // Copies each inherited NAME=value unless NAME is overridden. For example, with env {"TMPDIR":
    // "/t"} the parent's TMPDIR entry is dropped and "TMPDIR=/t" is appended after the loop.
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (!env.count(kv.substr(0, kv.find('=')))) envStore.push_back(kv);
    }
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    // The char pointers point into argStore and envStore, which must stay alive until posix_spawn
    // returns. Both arrays end with the null pointer that exec requires.
    std::vector<char*> argv, envp;
    for (auto& s : argStore) argv.push_back(s.data());
    for (auto& s : envStore) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    // On failure pid_ becomes -1, so started() reports false and the destructor sends no signal.
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, a read returns 0 once the child's copies are gone too.
    // That is how pump sees the end of each stream.
    outFd_ = out[0];
    errFd_ = err[0];
  }
  // A child still running, for instance after a failed ASSERT, is killed and reaped, so no test
  // leaves a process or zombie behind.
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
  }

  // posix_spawn fills pid_ only on success, so a positive pid means the child started.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Reads output until standard error contains `marker`; false on time-out
  // or when the child closed its output first.
  bool waitForStderr(const std::string& marker, milliseconds timeout) {
    // One deadline covers the whole wait, however many reads it takes.
    const auto end = steady_clock::now() + timeout;
    while (err_.find(marker) == std::string::npos) {
      // pump returns false on time-out, on a poll error, and once both pipes are closed. Any of
      // these ends the wait without the marker.
      if (steady_clock::now() >= end || !pump(end)) return false;
    }
    return true;
  }

  // Waits for the exit and returns the raw wait status; -1 on time-out.
  int wait(milliseconds timeout) {
    // Both pipes are drained until they close or time runs out before reaping. A child that fills
    // a pipe nobody reads would block and never exit.
    const auto end = steady_clock::now() + timeout;
    while (pump(end)) {
    }
    while (true) {
      int status = 0;
      // WNOHANG polls the exit every 2 ms, so a hung child cannot block past the deadline.
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      // Marks the child as reaped, so the destructor neither kills nor waits on it again.
      if (r == pid_) {
        exited_ = true;
        return status;
      }
      // waitpid failing, or the deadline passing, both give -1. exitCode then turns that into a
      // value no real exit produces.
      if (r < 0 || steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(2ms);
    }
  }

 private:
  // Reads what is available before `end`; false once both pipes are closed
  // or the time is up.
  bool pump(steady_clock::time_point end) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // With both pipes closed there is nothing left to read, and wait moves on to waitpid.
    if (outFd_ < 0 && errFd_ < 0) return false;
    // Remaining time in whole milliseconds, used as poll's time-out.
    const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
    if (left <= 0) return false;
    // Zero (time-out) and negative (error) both end the pumping.
    if (::poll(fds, 2, int(left)) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is read too. A read on a hung-up pipe returns 0, and the branch below then closes
      // it.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      int& fd = i == 0 ? outFd_ : errFd_;
      // End of file or a read error closes that pipe and stores -1. poll ignores negative
      // descriptors, so later calls skip it.
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? out_ : err_).append(buf, size_t(n));
      }
    }
    return true;
  }

  // -1 until a successful spawn.
  pid_t pid_ = -1;
  // Set only when waitpid has reaped the child.
  bool exited_ = false;
  // Read ends of the two pipes. -1 once closed, or when the pipes were never made.
  int outFd_ = -1, errFd_ = -1;
  // Everything read so far from standard output and standard error, appended in arrival order.
  std::string out_, err_;
};

// VESK_BIN_DIR must be defined at build time as the folder holding both built programs.
const std::string kGui = std::string(VESK_BIN_DIR) + "/vesk-gui";
const std::string kCli = std::string(VESK_BIN_DIR) + "/vesk";

// A generous bound for a child that should end on its own; only a hang hits it.
constexpr milliseconds kExitTimeout = seconds(30);

// Normal exits give 0–255, and a death by signal gives -1000 minus the signal number (SIGKILL, 9,
// gives -1009), so a killed child never compares equal to an exit code.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

TEST(GuiProcess, HelpPrintsUsageAndExitsZero) {
  // The offscreen platform lets the GUI program start without a display.
  Child c(kGui, {"--help"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(c.started());
  EXPECT_EQ(exitCode(c.wait(kExitTimeout)), 0);
  // The whole of standard output must equal the usage text byte for byte, trailing newline
  // included.
  EXPECT_EQ(c.out(), kUsageText);
  EXPECT_EQ(c.err(), "");
}

TEST(GuiProcess, VersionPrintsTheVersionAndExitsZero) {
  Child c(kGui, {"--version"}, {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(c.started());
  EXPECT_EQ(exitCode(c.wait(kExitTimeout)), 0);
  // The version line is the program name, a space, kVersion and a newline.
  EXPECT_EQ(c.out(), std::string("vesk-gui ") + kVersion + "\n");
  EXPECT_EQ(c.err(), "");
}

// The second case puts --help first, to show that a bad folder option still wins over help.
TEST(GuiProcess, BadCommandLineExitsTwo) {
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--folder"}, "--folder requires a folder path\n"},
      {{"--help", "--folder-recursive="}, "--folder-recursive requires a folder path\n"},
  };
  auto check = [&](const auto& tc) {
    SCOPED_TRACE(tc.err);
    Child c(kGui, tc.args, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(c.started());
    // The exit code the program uses for a bad command line, shared from launch_args.h.
    EXPECT_EQ(exitCode(c.wait(kExitTimeout)), kExitBadCommandLine) << tc.err;
    EXPECT_EQ(c.err(), tc.err);
    // Standard output is checked too, so a usage text printed alongside the error fails the test.
    EXPECT_EQ(c.out(), "") << "no usage text on a bad line";
  };
  for (const auto& tc : cases) check(tc);
}

// Runs once per signal, each time with a fresh temp folder and a fresh child.
TEST(GuiProcess, QuitSignalEndsTheEventLoopWithZero) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // A private temp folder, with a stale preview folder in it for the sweep.
    test::TempDir tmp;
    // The name starts with the preview prefix, so the start-up sweep treats it as one of its own
    // folders.
    const fs::path stale = tmp / "vesk-gui-preview-old";
    fs::create_directory(stale);
    // The access time is left alone (UTIME_OMIT) and the modification time is set 25 hours back,
    // which the sweep counts as stale.
    const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 25 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);

    // TMPDIR points the program at the private folder, so its sweep runs there and nowhere else.
    Child c(kGui, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"DEBUG", "1"}, {"TMPDIR", tmp.path().string()}});
    ASSERT_TRUE(c.started());
    // The signal is sent only after this marker appears on standard error, so it reaches the
    // running event loop rather than start-up.
    ASSERT_TRUE(c.waitForStderr("start-up complete", kExitTimeout)) << c.err();
    // The stale folder is gone by the time start-up completes.
    EXPECT_FALSE(fs::exists(stale)) << "swept at start";

    // Timed from just before the kill until wait returns.
    const auto sent = steady_clock::now();
    ASSERT_EQ(::kill(c.pid(), sig), 0);
    const int status = c.wait(kExitTimeout);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - sent);
    EXPECT_EQ(exitCode(status), 0) << c.err();
    // The quit goes through the idle event loop; a second is far more than
    // it needs even on a loaded machine.
    EXPECT_LT(took, seconds(1));
    // Prints the measured time in the test output for each signal.
    std::printf("  %s to exit: %lld ms\n", strsignal(sig), (long long)took.count());
  }
}

TEST(CliProcess, VersionAndHelp) {
  {
    // The command-line program is run without any environment changes.
    Child c(kCli, {"--version"});
    ASSERT_TRUE(c.started());
    EXPECT_EQ(exitCode(c.wait(kExitTimeout)), 0);
    EXPECT_EQ(c.out(), std::string(kProductName) + " " + kVersion + "\n");
  }
  {
    Child c(kCli, {"--help"});
    ASSERT_TRUE(c.started());
    EXPECT_EQ(exitCode(c.wait(kExitTimeout)), 0);
    EXPECT_TRUE(c.out().starts_with("Usage: vesk COMMAND")) << c.out();
  }
  {
    Child c(kCli, {});
    ASSERT_TRUE(c.started());
    // With no command the program prints its usage to standard error and exits 2.
    EXPECT_EQ(exitCode(c.wait(kExitTimeout)), 2) << "no command is a usage error";
    EXPECT_TRUE(c.err().starts_with("Usage: vesk COMMAND")) << c.err();
  }
}

}  // namespace
}  // namespace vesk::gui
