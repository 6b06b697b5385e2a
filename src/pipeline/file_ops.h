#pragma once
// Low-level file steps of the pipeline's writes into users' folders: exclusive
// name claiming, random name parts, backups, busy-retried replacement, file
// times. Every call that can change a file passes through the replaceable
// FileHooks below, so tests can inject failures (full disk, busy file,
// read-only folder) at exactly the step they target.
//
// All functions may be called from any thread. Workers of this process are
// kept apart by name claims (a short-held registry of reserved names);
// everything else, other programs included, by exclusive creation (O_EXCL) and
// moves that never replace (RENAME_NOREPLACE).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesk::pipeline {

// errno value standing for the program's own "file is busy" condition (never
// produced by the OS; a hook may report it to ask for the busy-retry path).
inline constexpr int kFileBusyCode = -1001;

// One failed file-system step: errno (or kFileBusyCode) and a diagnostic of
// the form "rename a to b: reason".
struct FileError {
  int code = 0;
  std::string text;
};
using FileStatus = std::expected<void, FileError>;

// A FileError from errno and the step's description ("open \"x\"").
FileError sysError(int code, std::string_view what);
// The program's own busy error for path.
FileError fileBusyError(std::string_view path);
// The FileError as a plain Error: its text, of the kind its errno stands for.
inline Error toError(const FileError& e) { return systemError(e.code, e.text); }

using Clock = std::chrono::system_clock;

// Access and modification time given to an output (nanosecond precision).
struct FileTimes {
  Clock::time_point atime;
  Clock::time_point mtime;
};

// The replaceable operations. Defaults call the OS directly.
struct FileHooks {
  // rename(2): from replaces to atomically.
  std::function<FileStatus(const std::string& from, const std::string& to)> rename;
  // Moves from to to only if nothing is at to; code EEXIST when something is.
  std::function<FileStatus(const std::string& from, const std::string& to)> renameNoReplace;
  // unlink(2); never removes a folder.
  std::function<FileStatus(const std::string& path)> remove;
  // Sets both times of path (follows links).
  std::function<FileStatus(const std::string& path, const FileTimes& t)> setTimes;
  // Wall clock, for backup stamps and unique-name dates.
  std::function<Clock::time_point()> now;
  // Fills buf from the OS's cryptographic random source.
  std::function<FileStatus(std::span<std::uint8_t> buf)> random;
  // open(2) of a file that is being created (flags include O_CREAT|O_EXCL);
  // gives the descriptor, owned by the caller.
  std::function<std::expected<int, FileError>(const std::string& path, int flags, mode_t mode)> create;
  // Writes all of data to fd (path only names it in errors).
  std::function<FileStatus(int fd, std::span<const std::uint8_t> data, const std::string& path)> write;
  // Busy-retry timing: attempts stop once retryWindow has passed since the
  // first one; retryPause between attempts.
  std::chrono::milliseconds retryWindow{1000};
  std::chrono::milliseconds retryPause{25};
};

// The OS implementations.
FileHooks defaultFileHooks();
// The hooks in force. Read by every function below.
const FileHooks& fileHooks();

// Installs hooks for its lifetime (tests). Only while no file operation runs
// on another thread.
class ScopedFileHooks {
 public:
  explicit ScopedFileHooks(FileHooks hooks);
  ~ScopedFileHooks();
  ScopedFileHooks(const ScopedFileHooks&) = delete;
  ScopedFileHooks& operator=(const ScopedFileHooks&) = delete;

 private:
  FileHooks saved_;
};

// Marks every temporary file the pipeline writes beside an output.
inline constexpr std::string_view kTempNameMarker = ".vesk-tmp-";

// True for a file name holding kTempNameMarker: a pipeline temporary file
// (perhaps left by a killed run), never a source or an output.
inline bool isTemporaryOutputName(std::string_view fileName) {
  return fileName.find(kTempNameMarker) != std::string_view::npos;
}

// True when the error means "briefly unavailable, try again": EBUSY, ETXTBSY,
// EAGAIN, or the program's own kFileBusyCode.
bool isBusyFileError(const FileError& e);

// Runs op; while it fails with a busy error and less than the retry window has
// passed since the first attempt, sleeps retryPause and runs it again.
FileStatus retryFileOp(const std::function<FileStatus()>& op);

// Whether something (file, folder, link, anything) occupies path. An lstat
// failure other than "does not exist" counts as occupied: a name we cannot
// inspect is never treated as free.
bool pathOccupied(const std::string& path);

// Moves from over to. A destination that is a regular file passes its
// permission bits (and, where the process may, its owner and group) to from
// first, so a replaced file keeps its mode and stays its owner's. The rename
// is busy-retried; if it is still busy, "remove to, then rename" is
// busy-retried as the fallback.
Status replaceFile(const std::string& from, const std::string& to);

// Flushes the file at path to disk.
Status syncFile(const std::string& path);

// Removes path with the busy-retry rule; "does not exist" is success.
Status removeFileRetry(const std::string& path);

// A final output name reserved by one worker of this process until the
// output moves there (or the claim is dropped). Nothing is created on disk:
// an empty placeholder under a final name would outlive a killed process.
// Move-only; releases the name on destruction. Any thread.
class NameClaim {
 public:
  NameClaim() = default;
  ~NameClaim();
  NameClaim(NameClaim&& o) noexcept;
  NameClaim& operator=(NameClaim&& o) noexcept;
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;

  // Whether a name is held.
  explicit operator bool() const { return !key_.empty(); }
  // The name as the claimer spelled it (empty when none is held).
  const std::string& path() const { return path_; }
  // Gives the name back.
  void release();

 private:
  friend NameClaim claimExclusivePath(const std::string& path);
  std::string path_;
  std::string key_;  // absolute, normalised spelling in the registry
};

// Claims path for one output when nothing occupies it on disk (pathOccupied)
// and no other claim of this process holds it; an empty claim when the name
// is taken. A claimed name is not protected against other programs: the
// output must reach it with moveToFreeName.
NameClaim claimExclusivePath(const std::string& path);

// Moves the file from to the name to, never replacing what is there:
// renameat2 with RENAME_NOREPLACE, or, on a file system without it, a hard
// link then removal of from. true: moved; false: something occupies to (from
// stays); error otherwise. Busy errors are retried with retryFileOp.
vesk::Result<bool> moveToFreeName(const std::string& from, const std::string& to);

// The hard-link form of a no-replace move (the fallback above): link from to
// to (fails with EEXIST when taken), then remove from. Where links are
// refused too (EPERM, ENOTSUP: FAT, some network shares), the last resort is
// a check for to followed by rename, which leaves a short race window.
FileStatus moveByLink(const std::string& from, const std::string& to);

// 8 lowercase hex digits from 4 random bytes of the OS's cryptographic source.
vesk::Result<std::string> randomUniqueNameID();

// A new, empty temporary file beside path: "<name>.vesk-tmp-<8 hex>" (the name
// cut to keep within the usual 255-byte limit), created exclusively with mode
// 0644 under the umask. fd is open for writing and owned by the caller.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};
vesk::Result<TemporaryFile> createTemporaryFileBeside(const std::string& path);

// Copies from to a new file to, which is never overwritten (an existing target
// is an error with EEXIST's text). The bytes go to a temporary file first,
// flushed to disk with from's permission bits, and appear under to only when
// complete. On failure nothing is left under either name.
Status copyFile(const std::string& from, const std::string& to);

// The backup name for path at now: name_original.ext, then
// name_original_YYYYMMDD-HHMMSS.ext (local time), then the same with _1.._999,
// then name_original_<unix nanoseconds>.ext. The first name that is free now;
// copyFile's exclusive create guards the race for it.
std::string backupPathFor(const std::string& path, Clock::time_point now);

// The file whose backup path would be (a name backupPathFor gives: stem +
// "_original" with nothing, a time stamp, a stamp and counter, or nanoseconds
// after it, and the same extension as spelled), when that file exists as a
// regular file beside it; nullopt otherwise. A backup we wrote must never
// become a source: optimising it in place would lose the only copy of the
// original bytes.
std::optional<std::string> backupSourceOf(const std::string& path);
// Copies path to backupPathFor(path, now()) with copyFile. Gives the backup's
// path.
vesk::Result<std::string> backupFile(const std::string& path);

// path's modification time as both access and modification time.
vesk::Result<FileTimes> readFileTimes(const std::string& path);

}  // namespace vesk::pipeline
