#include "pipeline/file_ops.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "base/strings.h"

namespace vesk::pipeline {
namespace {

FileHooks& hooksSlot() {
  static FileHooks hooks = defaultFileHooks();
  return hooks;
}

Clock::time_point fromTimespec(const timespec& ts) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                       std::chrono::nanoseconds(ts.tv_nsec)));
}

timespec toTimespec(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  if (ts.tv_nsec < 0) {  // times before 1970
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

// Closes fd on scope exit unless released; close errors of a file whose data
// matter are checked by the caller through closeChecked().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  FileStatus closeChecked(const std::string& path) {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(sysError(errno, "close " + path));
    return {};
  }

 private:
  int fd_;
};

// Splits "dir/name.ext" into "dir/" (with its separator, may be empty),
// "name" and ".ext" (from the last dot of the file name, as spelled).
void splitPath(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  auto slash = path.find_last_of('/');
  dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = file.find_last_of('.');
  if (dot == std::string::npos) {
    name = file;
    ext.clear();
  } else {
    name = file.substr(0, dot);
    ext = file.substr(dot);
  }
}

}  // namespace

FileError sysError(int code, std::string_view what) {
  return FileError{code,
                   sformat("%.*s: %s", static_cast<int>(what.size()), what.data(), std::strerror(code))};
}

FileError fileBusyError(std::string_view path) {
  return FileError{kFileBusyCode, std::string(path) + ": file is busy"};
}

FileHooks defaultFileHooks() {
  FileHooks h;
  h.rename = [](const std::string& from, const std::string& to) -> FileStatus {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return std::unexpected(sysError(errno, "rename " + from + " to " + to));
    return {};
  };
  h.remove = [](const std::string& path) -> FileStatus {
    if (::unlink(path.c_str()) != 0) return std::unexpected(sysError(errno, "remove " + path));
    return {};
  };
  h.setTimes = [](const std::string& path, const FileTimes& t) -> FileStatus {
    timespec ts[2] = {toTimespec(t.atime), toTimespec(t.mtime)};
    if (::utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0)
      return std::unexpected(sysError(errno, "chtimes " + path));
    return {};
  };
  h.now = [] { return Clock::now(); };
  h.random = [](std::span<std::uint8_t> buf) -> FileStatus {
    size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = ::getrandom(buf.data() + got, buf.size() - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(sysError(errno, "read random source"));
      }
      got += static_cast<size_t>(n);
    }
    return {};
  };
  h.create = [](const std::string& path, int flags, mode_t mode) -> std::expected<int, FileError> {
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(sysError(errno, "open " + path));
    return fd;
  };
  h.write = [](int fd, std::span<const std::uint8_t> data, const std::string& path) -> FileStatus {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(sysError(errno, "write " + path));
      }
      done += static_cast<size_t>(n);
    }
    return {};
  };
  return h;
}

const FileHooks& fileHooks() { return hooksSlot(); }

ScopedFileHooks::ScopedFileHooks(FileHooks hooks) : saved_(std::exchange(hooksSlot(), std::move(hooks))) {}
ScopedFileHooks::~ScopedFileHooks() { hooksSlot() = std::move(saved_); }

bool isBusyFileError(const FileError& e) {
  return e.code == EBUSY || e.code == ETXTBSY || e.code == EAGAIN || e.code == kFileBusyCode;
}

FileStatus retryFileOp(const std::function<FileStatus()>& op) {
  const auto& h = fileHooks();
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    FileStatus r = op();
    if (r || !isBusyFileError(r.error())) return r;
    if (std::chrono::steady_clock::now() - start >= h.retryWindow) return r;
    std::this_thread::sleep_for(h.retryPause);
  }
}

bool pathOccupied(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

Status replaceFile(const std::string& from, const std::string& to) {
  const auto& h = fileHooks();
  // rename() gives the new file from's mode; an optimised private photo must
  // not become world-readable.
  struct stat st;
  if (::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::chmod(from.c_str(), st.st_mode & 07777) != 0) return fail(sysError(errno, "chmod " + from).text);
  }
  FileStatus r = retryFileOp([&] { return h.rename(from, to); });
  if (r) return ok();
  if (!isBusyFileError(r.error())) return fail(toError(r.error()));
  r = retryFileOp([&]() -> FileStatus {
    FileStatus rm = h.remove(to);
    if (!rm && rm.error().code != ENOENT) return rm;
    return h.rename(from, to);
  });
  if (!r) return fail(toError(r.error()));
  return ok();
}

Status removeFileRetry(const std::string& path) {
  const auto& h = fileHooks();
  FileStatus r = retryFileOp([&] { return h.remove(path); });
  if (!r && r.error().code != ENOENT) return fail(toError(r.error()));
  return ok();
}

vesk::Result<bool> claimExclusivePath(const std::string& path) {
  const auto& h = fileHooks();
  auto fd = h.create(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!fd) {
    if (fd.error().code == EEXIST) return false;
    return fail(toError(fd.error()));
  }
  Fd file(*fd);
  if (FileStatus c = file.closeChecked(path); !c) {
    (void)h.remove(path);
    return fail(toError(c.error()));
  }
  return true;
}

vesk::Result<std::string> randomUniqueNameID() {
  std::uint8_t b[4];
  FileStatus r = fileHooks().random(b);
  if (!r) return fail(toError(r.error()));
  return sformat("%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
}

namespace {

// copyFile's body; created tells whether `to` was made by this call.
Status copyInto(const std::string& from, const std::string& to, bool& created) {
  const auto& h = fileHooks();
  created = false;
  int in;
  do {
    in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return fail(sysError(errno, "open " + from).text);
  Fd src(in);
  struct stat st;
  if (::fstat(src.get(), &st) != 0) return fail(sysError(errno, "stat " + from).text);
  if (!S_ISREG(st.st_mode)) return fail(from + " is not a regular file");

  auto out = h.create(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!out) return fail(toError(out.error()));
  created = true;
  Fd dst(*out);
  // A backup is a faithful copy: same permission bits as the original.
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return fail(sysError(errno, "chmod " + to).text);

  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError(errno, "read " + from).text);
    }
    if (n == 0) break;
    FileStatus w = h.write(dst.get(), std::span(buf.data(), static_cast<size_t>(n)), to);
    if (!w) return fail(toError(w.error()));
  }
  // The copy must be on disk before the original it protects is replaced.
  if (::fsync(dst.get()) != 0) return fail(sysError(errno, "sync " + to).text);
  if (FileStatus c = dst.closeChecked(to); !c) return fail(toError(c.error()));
  return ok();
}

}  // namespace

Status copyFile(const std::string& from, const std::string& to) {
  bool created = false;
  Status s = copyInto(from, to, created);
  // An existing target (another worker's backup that won the name) stays.
  if (!s && created) (void)fileHooks().remove(to);
  return s;
}

std::string backupPathFor(const std::string& path, Clock::time_point now) {
  std::string dir, name, ext;
  splitPath(path, dir, name, ext);
  // Any status failure counts as free: the exclusive create in copyFile is
  // the real guard against overwriting an earlier backup.
  auto isFree = [](const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) != 0;
  };
  std::string base = dir + name + "_original";
  if (std::string p = base + ext; isFree(p)) return p;

  std::time_t secs = Clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string stamped = base + "_" + stamp;
  if (std::string p = stamped + ext; isFree(p)) return p;
  for (int n = 1; n <= 999; ++n) {
    if (std::string p = stamped + "_" + std::to_string(n) + ext; isFree(p)) return p;
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return base + "_" + std::to_string(ns) + ext;
}

vesk::Result<std::string> backupFile(const std::string& path) {
  std::string target = backupPathFor(path, fileHooks().now());
  VESK_TRY(copyFile(path, target));
  return target;
}

vesk::Result<FileTimes> readFileTimes(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(sysError(errno, "stat " + path).text);
  auto m = fromTimespec(st.st_mtim);
  return FileTimes{m, m};
}

}  // namespace vesk::pipeline
