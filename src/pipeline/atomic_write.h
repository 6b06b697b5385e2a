#pragma once
// Whole-file writes into users' folders that never leave a partial file under
// the final name. Any thread may call; no locks are held.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesk::pipeline {

// Writes bytes to path: creates missing folders (0755), writes a temporary
// file created exclusively beside path under a random name
// ("<name>.vesk-tmp-<8 hex>", never an image extension), flushes it to disk,
// gives it the permission bits of the file it replaces (or of modeFrom when
// path does not exist yet and modeFrom names a regular file; else 0644 under
// the umask), and renames it over path with the busy-retry rule.
//
// On failure path is unchanged and the temporary file is removed, except
// when the rename's remove-then-rename fallback removed path and the rename
// then failed: the complete temporary file stays so the bytes are not lost.
// The error names the step and file that failed.
Status writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes,
                       const std::string& modeFrom = {});
Status writeFileAtomic(const std::string& path, std::string_view bytes, const std::string& modeFrom = {});

// The first half of writeFileAtomic: creates missing folders, writes bytes to
// a new "<name>.vesk-tmp-<8 hex>" beside path (exclusive, flushed to disk, with
// the mode rules above) and gives its name. Nothing exists under that name on
// failure. The caller moves it into place or removes it.
vesk::Result<std::string> writeTemporaryFile(const std::string& path, std::span<const std::uint8_t> bytes,
                                             const std::string& modeFrom = {});

// Flushes the folder holding path, so a rename into it survives a power loss.
// Best effort: errors are ignored.
void syncParentDir(const std::string& path);

// Creates dir and its missing parents with mode 0755 (under the umask).
Status makeDirs(const std::string& dir);

}  // namespace vesk::pipeline
