#pragma once
// Private temporary folders of one run (preview store, clipboard import) and
// the sweep at start-up of folders that earlier runs left behind.
//
// Each run's folder holds a lock file that the run keeps flock'ed while it
// lives, so a second instance's sweep never removes a running instance's
// folder, however old its modification time.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesk::gui {

inline constexpr std::string_view kPreviewDirPrefix = "vesk-gui-preview-";
inline constexpr std::string_view kClipboardDirPrefix = "vesk-gui-clipboard-";
// The lock file inside each run's folder.
inline constexpr std::string_view kRunLockName = ".vesk-run.lock";
// Folders of earlier runs older than this are removed at start.
inline constexpr std::chrono::hours kStaleTempDirAge{24};

// The system temporary folder as the toolkit sees it ($TMPDIR, else /tmp).
std::filesystem::path systemTempDir();

// Removes every entry of `dir` whose name begins with `prefix` and that is a
// real directory (never a link: it is examined with lstat and a link is never
// followed), owned by the current user, modified at or before `cutoff`, and
// not locked by a live run. Listing and removal errors are ignored. Any thread.
void removeStalePrefixedDirs(const std::filesystem::path& dir, std::string_view prefix,
                             std::chrono::system_clock::time_point cutoff);

// The sweeps of start-up: stale preview and clipboard folders directly under
// systemTempDir(), older than kStaleTempDirAge.
void sweepStaleTempDirs();
void sweepStaleClipboardDirs();

// A folder "<parent>/<prefix>XXXXXX" made with mkdtemp (mode 0700) and locked
// for this run. Move-only; the destructor removes the folder with everything
// in it. Not thread-safe: one owner.
class PrivateTempDir {
 public:
  // Makes the folder under systemTempDir().
  static Result<PrivateTempDir> create(std::string_view prefix);
  // Makes the folder under `parent` (tests, or a caller that knows better).
  static Result<PrivateTempDir> createIn(const std::filesystem::path& parent, std::string_view prefix);

  PrivateTempDir() = default;
  PrivateTempDir(PrivateTempDir&& o) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& o) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  // The folder; empty after remove() or for a default-constructed value.
  const std::filesystem::path& path() const { return path_; }
  bool valid() const { return !path_.empty(); }

  // Removes the folder with its contents (errors ignored), then releases the
  // lock. Idempotent.
  void remove();

 private:
  std::filesystem::path path_;
  int lockFd_ = -1;
};

}  // namespace vesk::gui
