/*
 * Finds an external PNG recompressor, builds its command line, runs it as a child process and
 * turns its output into errors. It also derives marker paths and copies files.
 * findAdvancedPNGCompressor gives the tool path that runAdvancedPNGCompressor takes. That function
 * builds argv with advancedPNGArgs, then spawns the tool with posix_spawn and reads its combined
 * standard output and error from one pipe with drain. It reaps the child with waitpid and passes
 * any failure output through wrapAdvancedPNGError.
 */
#include "imaging/png_advanced.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/executable_dir.h"
#include "base/strings.h"

extern char** environ;

namespace vesk::imaging {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotFound = "advanced PNG compressor not found";
constexpr const char* kFailed = "advanced PNG compression failed";
// Output kept from the child is capped at 64 KiB. Anything beyond is still read from the pipe and
// thrown away.
constexpr std::size_t kOutputCap = 64 * 1024;

bool isRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// access with X_OK checks execute permission for the process's real user and group. Folders are
// rejected by the regular-file test first.
bool isExecutableFile(const fs::path& p) { return isRegularFile(p) && ::access(p.c_str(), X_OK) == 0; }

// Walks $PATH entries left to right and returns the absolute path of the first executable match.
// It returns empty when PATH is unset or nothing matches. For example, PATH "/usr/bin::/bin" tries
// /usr/bin/name, then ./name, then /bin/name.
fs::path searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (true) {
    std::size_t colon = rest.find(':');
    // When there is no colon, colon is npos and substr takes the whole remainder, which is the
    // last entry.
    std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder.
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / name;
    if (isExecutableFile(candidate)) {
      // The error-code form: this runs on worker threads, where nothing may
      // throw.
      std::error_code ec;
      fs::path abs = fs::absolute(candidate, ec);
      // If the absolute form cannot be built, the loop moves on to the next entry instead of
      // returning a relative path.
      if (!ec) return abs;
    }
    // The last entry has been tried, so the search ends empty.
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Only lowercase letters are listed because mentionsTool lowercases its text first.
bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Case-insensitive: the word "ect" on its own, or "efficient compression".
bool mentionsTool(std::string_view text) {
  std::string lower = asciiLower(text);
  if (lower.find("efficient compression") != std::string::npos) return true;
  // Each search restarts one past the last hit, so every occurrence is tested. In "select ect" the
  // hit at 3 follows 'l' and is rejected. The hit at 7 follows a space and ends the text, so it
  // matches.
  for (std::size_t at = lower.find("ect"); at != std::string::npos; at = lower.find("ect", at + 1)) {
    bool startOk = at == 0 || !isWordChar(lower[at - 1]);
    bool endOk = at + 3 >= lower.size() || !isWordChar(lower[at + 3]);
    if (startOk && endOk) return true;
  }
  return false;
}

// The marker goes before the last dot, but only if that dot lies after the last '/' or '\'.
// "dir/name.png" with ".m" gives "dir/name.m.png", and "a.tar.gz" gives "a.tar.m.gz". "a.b/name"
// gives "a.b/name.m" because its only dot is in the folder part.
std::string insertMarker(std::string_view path, std::string_view marker) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
    return std::string(path) + std::string(marker);
  std::string out(path.substr(0, dot));
  out.append(marker).append(path.substr(dot));
  return out;
}

// Owns a file descriptor.
struct Fd {
  // -1 means no descriptor is held.
  int fd = -1;
  ~Fd() { reset(); }
  // Setting -1 after closing makes reset and the destructor safe to call again without a second
  // close.
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads everything from fd until end of file, keeping at most kOutputCap
// bytes (the rest is drained so the child never blocks on a full pipe).
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // room is how much the cap still allows, and it drops to 0 once the cap is reached. With
    // 65,000 bytes kept and n = 4096, only 536 bytes are appended.
    std::size_t room = kOutputCap - std::min(out.size(), kOutputCap);
    out.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  return out;
}

}  // namespace

// The lookup order is: the environment variable, then the executable's folder, then PATH. A
// non-empty variable ends the search whether or not its file exists, and it is checked only for
// being a regular file, not for execute permission.
Result<std::string> findAdvancedPNGCompressor() {
  if (const char* env = std::getenv("VESK_PNG_ADVANCED"); env != nullptr && *env != '\0') {
    if (isRegularFile(env)) return std::string(env);
    return fail(kNotFound);
  }
  // An empty executableDir skips straight to the PATH search.
  if (fs::path dir = executableDir(); !dir.empty()) {
    for (const char* name : {"ect", "ect.exe"}) {
      if (isExecutableFile(dir / name)) return (dir / name).string();
    }
  }
  for (const char* name : {"ect.exe", "ect"}) {
    if (fs::path p = searchPath(name); !p.empty()) return p.string();
  }
  return fail(kNotFound);
}

std::string pngAdvancedFlagForLevel(int level) {
  // Out-of-range levels are replaced, so 0 and 7 both give "-2".
  if (level < 1 || level > 6) level = 2;
  return sformat("-%d", level);
}

std::vector<std::string> advancedPNGArgs(const std::string& file, int level, bool keepColourType) {
  std::error_code ec;
  // If the absolute path fails, "./" is prefixed instead, so "-x.png" becomes "./-x.png" and still
  // cannot be read as an option.
  fs::path abs = fs::absolute(file, ec);
  std::vector<std::string> args{pngAdvancedFlagForLevel(level), "-quiet"};
  if (keepColourType) args.emplace_back("--reuse");
  args.push_back(ec ? "./" + file : abs.string());
  return args;
}

// The "%.*s" format takes the view's length explicitly because a string_view need not be
// NUL-terminated.
Error wrapAdvancedPNGError(std::string_view output) {
  std::string_view text = trimSpace(output);
  if (text.empty() || mentionsTool(text)) return Error(kFailed);
  return Error(sformat("%s: %.*s", kFailed, static_cast<int>(text.size()), text.data()));
}

Status runAdvancedPNGCompressor(const std::string& tool, const std::string& file, int level,
                                bool keepColourType) {
  std::vector<std::string> args = advancedPNGArgs(file, level, keepColourType);
  // The tool path becomes argv[0]. The argument strings must stay alive until posix_spawn returns,
  // because argv points into them.
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps these descriptors out of other children spawned at the same time. The dup2
  // actions below give the child its own copies on 1 and 2, and those copies do not carry the
  // flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(wrapAdvancedPNGError(std::strerror(errno)));
  // Both ends are closed on every return path.
  Fd readEnd{fds[0]}, writeEnd{fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 2);

  // The GUI blocks the quit signals in every thread for its signal thread;
  // the child must not inherit that mask or ignored dispositions.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and default-signal attributes take effect only when these flags are set.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns its error number instead of setting errno,
  // hence strerror(rc).
  int rc = ::posix_spawn(&pid, tool.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end before reading, or the pipe never reports end of file and
  // drain never returns.
  writeEnd.reset();
  if (rc != 0) return fail(wrapAdvancedPNGError(std::strerror(rc)));

  // Reading to end of file before waiting avoids a deadlock. Otherwise the child could block on a
  // full pipe while the parent blocks in waitpid.
  std::string output = drain(readEnd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(wrapAdvancedPNGError(output));
  }
  // Only a normal exit with status 0 counts as success. Death by a signal falls through to
  // failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
  return fail(wrapAdvancedPNGError(output));
}

std::string advancedPNGTempPath(std::string_view path) { return insertMarker(path, ".vesk-adv-tmp"); }
std::string advancedPNGWorkPath(std::string_view path) { return insertMarker(path, ".vesk-adv-ect"); }

Status copyFile(const std::string& from, const std::string& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0)
    return fail(systemError(errno, sformat("open %s: %s", quote(from).c_str(), std::strerror(errno))));
  // O_EXCL makes an existing destination fail here, before anything has been written to it.
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0)
    return fail(systemError(errno, sformat("create %s: %s", quote(to).c_str(), std::strerror(errno))));
  // The descriptor is closed before unlinking so that no open handle remains on the removed file.
  auto failAndRemove = [&](const char* what, int e) {
    out.reset();
    ::unlink(to.c_str());
    return fail(systemError(e, sformat("%s %s: %s", what, quote(to).c_str(), std::strerror(e))));
  };
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failAndRemove("copy to", errno);
    if (n == 0) break;
    // write may accept fewer bytes than asked, so this loop repeats until the whole chunk is out.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failAndRemove("copy to", errno);
      done += w;
    }
  }
  // The descriptor is taken out of the Fd before closing it, so the destructor never closes it a
  // second time. A failed close is reported, and the copy is removed.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    return fail(systemError(e, sformat("close %s: %s", quote(to).c_str(), std::strerror(e))));
  }
  return ok();
}

}  // namespace vesk::imaging
