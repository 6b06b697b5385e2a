#pragma once
// The policy side of writing outputs into users' folders: what to do when the
// output name is taken, claiming a unique name, backing up before an
// overwrite, restoring the source's date and deleting originals. The file
// steps themselves are in file_ops.h, the keep mode in original.h. Any thread
// may call. Workers of this process are kept apart by name claims, other
// programs by final moves that never replace a file that appeared meanwhile.
// Nothing is ever created under a final name before the output is complete.
#include <string>

#include "base/result.h"
#include "pipeline/file_ops.h"
#include "pipeline/model.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// Attempts at a random unique name before giving up.
inline constexpr int kUniqueNameAttempts = 64;

// What placeOutput does when a destination that was free when chosen is
// taken by the time the output moves there.
enum class TakenAction {
  Fail,        // "file exists and overwrite is disabled: %s"
  Replace,     // back it up (when asked) and replace it
  NextUnique,  // move on to a new unique name
};

// The outcome of resolveCollision.
struct collisionDecision {
  bool skip = false;  // the existing file stays; nothing is written
  std::string path;   // the final output path (empty when skip)
  NameClaim claim;    // held when path was free: this worker's, until the output is there
  TakenAction onTaken = TakenAction::Fail;

  bool claimed() const { return static_cast<bool>(claim); }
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

// The final path for an output planned at path, or skip. A free path is
// claimed (claimExclusivePath); one taken on disk or by another worker's
// claim counts as existing.
vesk::Result<collisionDecision> resolveCollision(const std::string& source, const std::string& path,
                                                 bool keepMode, const resolvedVariant& rv);

// Claims a new name beside rv's output: first stem + source ext + ext
// (photo.png.webp) when the format changes, then base_YYYYMMDD-xxxxxxxx.ext
// (UTC date, random hex), up to kUniqueNameAttempts times.
vesk::Result<NameClaim> uniqueOutputPath(const std::string& source, const resolvedVariant& rv);

// Before the output is moved to dest: reads the source's times (KeepDateTime),
// re-checks an unclaimed dest (another program may have created it; a folder
// or other non-file there is refused) and backs it up (BackupOriginals).
vesk::Result<outputPrep> prepareChosenOutput(const std::string& source, const std::string& dest, bool claimed,
                                             const FileHandling& fh);

// Moves the complete file tmp (in the destination's folder) to d's final name
// and gives that name. A destination prep found is replaced (replaceFile);
// any other is taken only while free (moveToFreeName). When a file appeared
// there since it was chosen, d.onTaken decides: Fail gives "file exists and
// overwrite is disabled: %s"; Replace prepares it as a found destination
// (backup included) and replaces it; NextUnique claims a new uniqueOutputPath.
// d and prep follow the final choice; on failure tmp is left to the caller.
vesk::Result<std::string> placeOutput(const std::string& tmp, const std::string& source,
                                      const resolvedVariant& rv, collisionDecision& d, outputPrep& prep);

// After the output is in place at dest: restores the source's times
// (KeepDateTime) and deletes the source (DeleteOriginals) unless it is dest
// itself or dest is missing. Both steps run; the times error wins.
Status finishFileHandling(const std::string& source, const std::string& dest, const FileHandling& fh,
                          const FileTimes& times);

}  // namespace vesk::pipeline
