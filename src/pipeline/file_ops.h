#pragma once
// Low-level file steps of the pipeline's writes into users' folders: exclusive
// name claiming, random name parts, backups, busy-retried replacement, file
// times. Every call that can change a file passes through the replaceable
// FileHooks below, so tests can inject failures (full disk, busy file,
// read-only folder) at exactly the step they target.
//
// All functions may be called from any thread; they hold no locks. Exclusive
// creation (O_EXCL) is what keeps concurrent workers apart.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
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
// The FileError as a plain pipeline Error (its text).
inline Error toError(const FileError& e) { return Error(e.text); }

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
// permission bits to from first, so a replaced file keeps its mode. The rename
// is busy-retried; if it is still busy, "remove to, then rename" is
// busy-retried as the fallback.
Status replaceFile(const std::string& from, const std::string& to);

// Removes path with the busy-retry rule; "does not exist" is success.
Status removeFileRetry(const std::string& path);

// Creates path exclusively (0644) and closes it. true: claimed (an empty
// placeholder now exists); false: the name was taken; error otherwise.
vesk::Result<bool> claimExclusivePath(const std::string& path);

// 8 lowercase hex digits from 4 random bytes of the OS's cryptographic source.
vesk::Result<std::string> randomUniqueNameID();

// Copies from to a new file to (created exclusively: an existing target is an
// error, never overwritten). The copy gets from's permission bits and is
// flushed to disk before returning. On failure a target this call created is
// removed again.
Status copyFile(const std::string& from, const std::string& to);

// The backup name for path at now: name_original.ext, then
// name_original_YYYYMMDD-HHMMSS.ext (local time), then the same with _1.._999,
// then name_original_<unix nanoseconds>.ext. The first name that is free now;
// copyFile's exclusive create guards the race for it.
std::string backupPathFor(const std::string& path, Clock::time_point now);

// Copies path to backupPathFor(path, now()) with copyFile. Gives the backup's
// path.
vesk::Result<std::string> backupFile(const std::string& path);

// path's modification time as both access and modification time.
vesk::Result<FileTimes> readFileTimes(const std::string& path);

}  // namespace vesk::pipeline
