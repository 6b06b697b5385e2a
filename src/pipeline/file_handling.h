#pragma once
// The policy side of writing outputs into users' folders: what to do when the
// output name is taken, claiming a unique name, backing up before an
// overwrite, restoring the source's date and deleting originals. The file
// steps themselves are in file_ops.h, the keep mode in original.h. Any thread may call; concurrent workers
// are kept apart by exclusive creation, not locks.
#include <string>

#include "base/result.h"
#include "pipeline/file_ops.h"
#include "pipeline/model.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// Attempts at a random unique name before giving up.
inline constexpr int kUniqueNameAttempts = 64;

// The outcome of resolveCollision.
struct collisionDecision {
  bool skip = false;     // the existing file stays; nothing is written
  std::string path;      // the final output path (empty when skip)
  bool claimed = false;  // path was created empty by us and is ours to fill
};

// The result of prepareChosenOutput.
struct outputPrep {
  FileTimes times;          // the source's times (when KeepDateTime)
  bool destExists = false;  // the destination existed and will be overwritten
};

// Whether anything may be written at path. keepMode: the bytes to write are
// the source's own (the original stands in for the output).
vesk::Result<bool> collisionAllowsWrite(const std::string& source, const std::string& path, bool keepMode,
                                        const resolvedVariant& rv);

// The final path for an output planned at path, or skip. A unique name (and,
// under "unique_name", a free planned path) is claimed by creating it empty;
// the caller removes a claimed placeholder when a later step fails.
vesk::Result<collisionDecision> resolveCollision(const std::string& source, const std::string& path,
                                                 bool keepMode, const resolvedVariant& rv);

// Claims a new name beside rv's output: first stem + source ext + ext
// (photo.png.webp) when the format changes, then base_YYYYMMDD-xxxxxxxx.ext
// (UTC date, random hex), up to kUniqueNameAttempts times.
vesk::Result<std::string> uniqueOutputPath(const std::string& source, const resolvedVariant& rv);

// Before the output is moved to dest: reads the source's times (KeepDateTime),
// re-checks an unclaimed dest (another program may have created it; a folder
// or other non-file there is refused) and backs it up (BackupOriginals).
vesk::Result<outputPrep> prepareChosenOutput(const std::string& source, const std::string& dest, bool claimed,
                                             const FileHandling& fh);

// After the output is in place at dest: restores the source's times
// (KeepDateTime) and deletes the source (DeleteOriginals) unless it is dest
// itself or dest is missing. Both steps run; the times error wins.
Status finishFileHandling(const std::string& source, const std::string& dest, const FileHandling& fh,
                          const FileTimes& times);

}  // namespace vesk::pipeline
