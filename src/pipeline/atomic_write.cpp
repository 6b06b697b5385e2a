/*
 * Writes a file by way of a temporary sibling. writeTemporaryFile creates the parent folders and
 * writes the bytes beside the target. It copies permission bits from the existing target or from
 * modeFrom, then syncs and closes the file. writeFileAtomic moves the file into place with
 * replaceFile and then syncs the folder. On failure the temporary file is removed, unless the old
 * target is already gone; then it is kept and logged as the only copy.
 */
#include "pipeline/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "pipeline/file_ops.h"

namespace vesk::pipeline {
namespace {

// Permission bits of a regular file at p, or -1.
int regularFileMode(const std::string& p) {
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  return static_cast<int>(st.st_mode & 07777);
}

// The folder part of path ("." for a bare name, "/" for a file at the root).
std::string parentDir(const std::string& path) {
  auto slash = path.find_last_of('/');
  // For example, "a/b/c" gives "a/b", "/x" gives "/", "x" gives "." and "a/" gives "a".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

void syncParentDir(const std::string& path) {
  std::string dir = parentDir(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped silently, since the sync is only a hardening step.
  if (fd < 0) return;
  // Best effort: the rename is already visible; this only hardens it
  // against a power loss.
  (void)::fsync(fd);
  ::close(fd);
}

Status makeDirs(const std::string& dir) {
  if (dir.empty()) return ok();
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return fail(sformat("mkdir %s: not a directory", dir.c_str()));
  }
  // Each prefix ending just before a '/' or at the end is created in turn, so "/a/b" creates "/a"
  // then "/a/b". Starting at 1 keeps a leading '/' from being a part of its own. In "a//b" the
  // prefix "a/" is skipped.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (part.empty() || part.back() == '/') continue;
    // EEXIST is accepted so existing prefixes, or ones made concurrently, do not fail. A prefix
    // that exists as a plain file is caught by the final check.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      return fail(toError(sysError(errno, "mkdir " + part)));
  }
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(sformat("mkdir %s: not a directory", dir.c_str()));
  return ok();
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, const std::string& modeFrom) {
  return writeFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                         modeFrom);
}

vesk::Result<std::string> writeTemporaryFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                             const std::string& modeFrom) {
  const auto& h = fileHooks();
  // An empty path or one ending in '/' is rejected before any folder is created.
  if (path.empty() || path.back() == '/') return fail(sformat("write %s: not a file path", path.c_str()));
  VESK_TRY(makeDirs(parentDir(path)));

  vesk::Result<TemporaryFile> created = createTemporaryFileBeside(path);
  if (!created) return fail(created.error());
  int fd = created->fd;
  const std::string tmp = created->path;

  auto abandon = [&](Error e) -> vesk::Result<std::string> {
    // abandon closes the descriptor only while it is still open, and it ignores the result of
    // removing the temporary file.
    if (fd >= 0) ::close(fd);
    (void)h.remove(tmp);
    return fail(std::move(e));
  };
  if (FileStatus w = h.write(fd, bytes, tmp); !w) return abandon(toError(w.error()));
  int mode = regularFileMode(path);
  // The target's own mode wins, then modeFrom's. If neither is a regular file, the temporary file
  // keeps the mode it was created with.
  if (mode < 0) mode = regularFileMode(modeFrom);
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
    return abandon(toError(sysError(errno, "chmod " + tmp)));
  if (::fsync(fd) != 0) return abandon(toError(sysError(errno, "sync " + tmp)));
  // fd is set to -1 before closing, so a failing close does not make abandon close it a second
  // time.
  int closing = std::exchange(fd, -1);
  if (::close(closing) != 0) return abandon(toError(sysError(errno, "close " + tmp)));
  // The caller receives the temporary path and is responsible for moving or removing it.
  return tmp;
}

Status writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes,
                       const std::string& modeFrom) {
  vesk::Result<std::string> tmp = writeTemporaryFile(path, bytes, modeFrom);
  if (!tmp) return fail(tmp.error());
  // Recorded before the replacement, so a failure can tell whether the old file was lost along the
  // way.
  bool destExisted = pathOccupied(path);
  if (Status r = replaceFile(*tmp, path); !r) {
    if (destExisted && !pathOccupied(path)) {
      // The fallback removed the old file and the rename then failed: the
      // temporary file holds the only copy of these bytes.
      log::printf("write %s failed; its bytes are kept in %s", path.c_str(), tmp->c_str());
      return r;
    }
    (void)fileHooks().remove(*tmp);
    return r;
  }
  // The parent folder is synced only after a successful replacement.
  syncParentDir(path);
  return ok();
}

}  // namespace vesk::pipeline
