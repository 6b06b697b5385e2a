#include "gui/app/tempdirs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/strings.h"

namespace vesk::gui {

namespace fs = std::filesystem;

fs::path systemTempDir() { return fs::path(QFile::encodeName(QDir::tempPath()).toStdString()); }

namespace {

std::chrono::system_clock::time_point mtimeOf(const struct stat& st) {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

// An open descriptor of dir's lock file with the lock taken, -1 when there is
// no lock file (a run that died before locking, or an older layout), and -2
// when a live run holds it.
int tryTakeRunLock(const fs::path& dir) {
  // O_NONBLOCK: a FIFO planted under the lock name must not hang the sweep.
  int fd = ::open((dir / kRunLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -2;
  }
  return fd;
}

}  // namespace

void removeStalePrefixedDirs(const fs::path& dir, std::string_view prefix,
                             std::chrono::system_clock::time_point cutoff) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  const uid_t me = ::geteuid();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path p = it->path();
    if (!p.filename().native().starts_with(prefix)) continue;
    // lstat, not stat: a planted link with our prefix must not lead the
    // removal into its target.
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    if (mtimeOf(st) > cutoff) continue;
    const int lock = tryTakeRunLock(p);
    if (lock == -2) continue;
    std::error_code rmErr;
    fs::remove_all(p, rmErr);  // unlinks links inside, never follows them
    if (lock >= 0) ::close(lock);
  }
}

void sweepStaleTempDirs() {
  removeStalePrefixedDirs(systemTempDir(), kPreviewDirPrefix,
                          std::chrono::system_clock::now() - kStaleTempDirAge);
}

void sweepStaleClipboardDirs() {
  removeStalePrefixedDirs(systemTempDir(), kClipboardDirPrefix,
                          std::chrono::system_clock::now() - kStaleTempDirAge);
}

Result<PrivateTempDir> PrivateTempDir::create(std::string_view prefix) {
  return createIn(systemTempDir(), prefix);
}

Result<PrivateTempDir> PrivateTempDir::createIn(const fs::path& parent, std::string_view prefix) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return fail(sformat("failed to create temporary folder in %s: %s", quote(parent.native()).c_str(),
                        std::strerror(errno)));
  }
  PrivateTempDir d;
  d.path_ = tmpl;
  d.lockFd_ =
      ::open((d.path_ / kRunLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (d.lockFd_ < 0 || ::flock(d.lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // `d` removes the folder on the way out.
    return fail(sformat("failed to lock temporary folder %s: %s", quote(d.path_.native()).c_str(),
                        std::strerror(errno)));
  }
  return d;
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& o) noexcept
    : path_(std::exchange(o.path_, {})), lockFd_(std::exchange(o.lockFd_, -1)) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, {});
    lockFd_ = std::exchange(o.lockFd_, -1);
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

void PrivateTempDir::remove() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
  }
  // Released after the removal, so no sweep sees the folder unlocked.
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

}  // namespace vesk::gui
