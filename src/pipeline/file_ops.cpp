#include "pipeline/file_ops.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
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

// A read-only descriptor of path (owned by the caller).
vesk::Result<int> openForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(sysError(errno, "open " + path).text);
  return fd;
}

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
  h.renameNoReplace = [](const std::string& from, const std::string& to) -> FileStatus {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Kernels and file systems without the flag say so with EINVAL/ENOSYS.
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) return moveByLink(from, to);
    return std::unexpected(sysError(err, "rename " + from + " to " + to));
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
    // A replaced file stays its owner's. Only a privileged run can give it
    // away, so a refusal is not an error; chown first, as it clears set-id
    // bits that the chmod then restores.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      (void)::chown(from.c_str(), st.st_uid, st.st_gid);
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

Status syncFile(const std::string& path) {
  vesk::Result<int> fd = openForReading(path);
  if (!fd) return fail(fd.error());
  Fd file(*fd);
  if (::fsync(file.get()) != 0) return fail(sysError(errno, "sync " + path).text);
  return ok();
}

Status removeFileRetry(const std::string& path) {
  const auto& h = fileHooks();
  FileStatus r = retryFileOp([&] { return h.remove(path); });
  if (!r && r.error().code != ENOENT) return fail(toError(r.error()));
  return ok();
}

namespace {

// Names claimed by this process's workers and not yet released.
struct ClaimRegistry {
  std::mutex mu;
  std::unordered_set<std::string> names;
};

ClaimRegistry& claimRegistry() {
  static ClaimRegistry r;
  return r;
}

// One spelling per name, so "out/./a.webp" and "out/a.webp" collide.
std::string claimKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  return abs.lexically_normal().string();
}

}  // namespace

NameClaim::~NameClaim() { release(); }

NameClaim::NameClaim(NameClaim&& o) noexcept
    : path_(std::exchange(o.path_, std::string())), key_(std::exchange(o.key_, std::string())) {}

NameClaim& NameClaim::operator=(NameClaim&& o) noexcept {
  if (this != &o) {
    release();
    path_ = std::exchange(o.path_, std::string());
    key_ = std::exchange(o.key_, std::string());
  }
  return *this;
}

void NameClaim::release() {
  if (key_.empty()) return;
  ClaimRegistry& r = claimRegistry();
  {
    std::lock_guard lock(r.mu);
    r.names.erase(key_);
  }
  key_.clear();
  path_.clear();
}

NameClaim claimExclusivePath(const std::string& path) {
  NameClaim c;
  if (path.empty()) return c;
  std::string key = claimKey(path);
  ClaimRegistry& r = claimRegistry();
  std::lock_guard lock(r.mu);
  // Checked under the lock: a worker that just moved its output there and
  // released the claim is seen through the file it left.
  if (r.names.count(key) != 0 || pathOccupied(path)) return c;
  r.names.insert(key);
  c.path_ = path;
  c.key_ = std::move(key);
  return c;
}

vesk::Result<bool> moveToFreeName(const std::string& from, const std::string& to) {
  const auto& h = fileHooks();
  FileStatus r = retryFileOp([&] { return h.renameNoReplace(from, to); });
  if (r) return true;
  if (r.error().code == EEXIST) return false;
  return fail(toError(r.error()));
}

FileStatus moveByLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    // The output is in place either way; a temporary name that cannot go
    // is marked as such and never taken for an output.
    if (::unlink(from.c_str()) != 0 && errno != ENOENT)
      log::printf("could not remove %s: %s", from.c_str(), std::strerror(errno));
    return {};
  }
  int err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS)
    return std::unexpected(sysError(err, "link " + from + " to " + to));
  if (pathOccupied(to)) return std::unexpected(sysError(EEXIST, "rename " + from + " to " + to));
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(sysError(errno, "rename " + from + " to " + to));
  return {};
}

vesk::Result<std::string> randomUniqueNameID() {
  std::uint8_t b[4];
  FileStatus r = fileHooks().random(b);
  if (!r) return fail(toError(r.error()));
  return sformat("%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
}

namespace {

constexpr int kTempNameAttempts = 64;
// Keeps "<name>.vesk-tmp-xxxxxxxx" within the usual 255-byte name limit.
constexpr size_t kTempNamePrefixMax = 200;

// Copies from into the open file dst (named tmp in errors) and flushes it.
Status copyInto(const std::string& from, Fd& dst, const std::string& tmp) {
  const auto& h = fileHooks();
  vesk::Result<int> in = openForReading(from);
  if (!in) return fail(in.error());
  Fd src(*in);
  struct stat st;
  if (::fstat(src.get(), &st) != 0) return fail(sysError(errno, "stat " + from).text);
  if (!S_ISREG(st.st_mode)) return fail(from + " is not a regular file");
  // A backup is a faithful copy: same permission bits (and, where the process
  // may, owner) as the original.
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(dst.get(), st.st_uid, st.st_gid);
  if (::fchmod(dst.get(), st.st_mode & 07777) != 0) return fail(sysError(errno, "chmod " + tmp).text);

  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sysError(errno, "read " + from).text);
    }
    if (n == 0) break;
    FileStatus w = h.write(dst.get(), std::span(buf.data(), static_cast<size_t>(n)), tmp);
    if (!w) return fail(toError(w.error()));
  }
  // The copy must be on disk before the original it protects is replaced.
  if (::fsync(dst.get()) != 0) return fail(sysError(errno, "sync " + tmp).text);
  if (FileStatus c = dst.closeChecked(tmp); !c) return fail(toError(c.error()));
  return ok();
}

}  // namespace

vesk::Result<TemporaryFile> createTemporaryFileBeside(const std::string& path) {
  const auto& h = fileHooks();
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A fixed "path.tmp" could truncate an unrelated file of that name and
  // races with a second writer: the name is random and created exclusively.
  std::string prefix = dir + name.substr(0, kTempNamePrefixMax) + std::string(kTempNameMarker);
  for (int i = 0; i < kTempNameAttempts; ++i) {
    vesk::Result<std::string> id = randomUniqueNameID();
    if (!id) return fail(id.error());
    std::string tmp = prefix + *id;
    auto created = h.create(tmp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (created) return TemporaryFile{*created, std::move(tmp)};
    if (created.error().code != EEXIST)
      return fail(wrapError("create temporary file", toError(created.error())));
  }
  return fail(sformat("could not allocate a temporary file name in %s", dir.empty() ? "." : dir.c_str()));
}

Status copyFile(const std::string& from, const std::string& to) {
  vesk::Result<TemporaryFile> tmp = createTemporaryFileBeside(to);
  if (!tmp) return fail(tmp.error());
  Fd dst(tmp->fd);
  Status copied = copyInto(from, dst, tmp->path);
  vesk::Result<bool> moved = copied ? moveToFreeName(tmp->path, to) : vesk::Result<bool>(false);
  if (copied && moved && *moved) return ok();
  (void)fileHooks().remove(tmp->path);
  if (!copied) return copied;
  if (!moved) return fail(moved.error());
  // Another worker's backup won the name: it stays.
  return fail(sysError(EEXIST, "create " + to).text);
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

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What backupPathFor may put after "_original": nothing, "_YYYYMMDD-HHMMSS",
// the same with "_N" (1 to 999), or "_<unix nanoseconds>".
bool isBackupTail(std::string_view t) {
  if (t.empty()) return true;
  if (!t.starts_with('_')) return false;
  t.remove_prefix(1);
  if (t.size() >= 16 && allDigits(t)) return true;
  if (t.size() < 15 || !allDigits(t.substr(0, 8)) || t[8] != '-' || !allDigits(t.substr(9, 6))) return false;
  t.remove_prefix(15);
  if (t.empty()) return true;
  return t.starts_with('_') && t.size() <= 4 && allDigits(t.substr(1)) && t[1] != '0';
}

}  // namespace

std::optional<std::string> backupSourceOf(const std::string& path) {
  std::string dir, name, ext;
  splitPath(path, dir, name, ext);
  constexpr std::string_view kMark = "_original";
  // From the last mark back: "a_original_original" is a backup of
  // "a_original", itself a backup.
  for (std::size_t from = name.size();;) {
    std::size_t at = name.rfind(kMark, from);
    if (at == std::string::npos || at == 0) return std::nullopt;
    if (isBackupTail(std::string_view(name).substr(at + kMark.size()))) {
      std::string original = dir + name.substr(0, at) + ext;
      struct stat st {};
      if (::stat(original.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return original;
    }
    from = at - 1;
  }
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
