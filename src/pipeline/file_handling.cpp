/*
 * Decides the final name for each output and moves the finished temporary file there.
 * resolveCollision claims a free name or chooses skip, replace or a unique name, and notes in
 * onTaken what to do if the name is taken later. prepareChosenOutput reads the source's times and
 * backs up a file being replaced. placeOutput syncs and moves the temporary file, re-deciding by
 * onTaken. finishFileHandling restores the times and deletes the original.
 */
#include "pipeline/file_handling.h"

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <utility>

#include "base/strings.h"
#include "pipeline/atomic_write.h"

namespace vesk::pipeline {
namespace {

// Keep mode may overwrite only under "replace", and only a file of the
// source's own format unless ReplaceOtherFormat says otherwise.
bool keepModeMayReplace(const std::string& source, const std::string& path, const FileHandling& fh) {
  // A destination that destIsOtherFormat reports as another format is overwritten only when
  // ReplaceOtherFormat is set, and nothing is overwritten without Replaces().
  return fh.Replaces() && (!destIsOtherFormat(source, path) || fh.ReplaceOtherFormat);
}

// Gives the UTC date as YYYYMMDD for unique names; gmtime_r keeps it thread-safe and free of the
// local time zone.
std::string utcDate(Clock::time_point now) {
  std::time_t secs = Clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

collisionDecision skipDecision() {
  collisionDecision d;
  d.skip = true;
  return d;
}

collisionDecision useDecision(std::string path, NameClaim claim, TakenAction onTaken) {
  collisionDecision d;
  d.path = std::move(path);
  d.claim = std::move(claim);
  d.onTaken = onTaken;
  return d;
}

// Later collisions at this claimed unique name move on to another one.
vesk::Result<collisionDecision> uniqueDecision(const std::string& source, const resolvedVariant& rv) {
  vesk::Result<NameClaim> unique = uniqueOutputPath(source, rv);
  if (!unique) return fail(unique.error());
  std::string path = unique->path();
  return useDecision(std::move(path), std::move(*unique), TakenAction::NextUnique);
}

}  // namespace

// A free path is always writable; an occupied one is writable in keep mode only through
// keepModeMayReplace, and otherwise unless the policy is Skip. Nothing is claimed here.
vesk::Result<bool> collisionAllowsWrite(const std::string& source, const std::string& path, bool keepMode,
                                        const resolvedVariant& rv) {
  if (path.empty()) return fail("output path is empty");
  if (!pathOccupied(path)) return true;
  const FileHandling& fh = rv.settings.FileHandling;
  if (keepMode) return keepModeMayReplace(source, path, fh);
  return fh.IfExists != ExistsPolicy::Skip;
}

vesk::Result<collisionDecision> resolveCollision(const std::string& source, const std::string& path,
                                                 bool keepMode, const resolvedVariant& rv) {
  if (path.empty()) return fail("output path is empty");
  const FileHandling& fh = rv.settings.FileHandling;
  // Free on disk and not another worker's: ours until the output is there.
  NameClaim claim = claimExclusivePath(path);
  // Keep mode never picks a unique name: a taken path is replaced if allowed, else skipped, and is
  // held unclaimed.
  if (keepMode) {
    TakenAction onTaken = keepModeMayReplace(source, path, fh) ? TakenAction::Replace : TakenAction::Fail;
    if (claim) return useDecision(path, std::move(claim), onTaken);
    if (onTaken == TakenAction::Fail) return skipDecision();
    return useDecision(path, {}, onTaken);
  }
  // A replacement in another format goes to a unique name instead.
  const bool replaceSame = fh.IfExists == ExistsPolicy::Replace &&
                           (fh.ReplaceOtherFormat || sourceMatchesResolved(source, rv.format));
  // A free path is used as planned; onTaken records the policy for a file that appears before the
  // move, with Skip becoming Fail.
  if (claim) {
    TakenAction onTaken = TakenAction::Fail;
    if (fh.IfExists == ExistsPolicy::UniqueName || (fh.IfExists == ExistsPolicy::Replace && !replaceSame))
      onTaken = TakenAction::NextUnique;
    else if (replaceSame)
      onTaken = TakenAction::Replace;
    return useDecision(path, std::move(claim), onTaken);
  }
  if (fh.IfExists == ExistsPolicy::Skip) return skipDecision();
  // Unique name, or a replacement in another format.
  if (!replaceSame) return uniqueDecision(source, rv);
  // A taken path kept for replacement stays unclaimed; prepareChosenOutput backs it up and marks
  // it as found.
  return useDecision(path, {}, TakenAction::Replace);
}

vesk::Result<NameClaim> uniqueOutputPath(const std::string& source, const resolvedVariant& rv) {
  VESK_TRY(sanitizeOutName(rv.stem));
  std::string ext = outputExtension(source, rv.format);
  std::string srcExt = sourceExt(source);
  std::string date = utcDate(fileHooks().now());

  std::string base = rv.stem;
  // Example: photo.png to WebP tries photo.png.webp, then photo.png_YYYYMMDD-<8 hex>.webp; a
  // same-format output uses photo_YYYYMMDD-<8 hex> with its own extension.
  if (!sourceMatchesResolved(source, rv.format)) {
    if (!srcExt.empty() && srcExt != ext) {
      if (NameClaim c = claimExclusivePath(joinPath(rv.dir, rv.stem + srcExt + ext))) return c;
    }
    base += srcExt;
  }
  for (int i = 0; i < kUniqueNameAttempts; ++i) {
    vesk::Result<std::string> id = randomUniqueNameID();
    if (!id) return fail(id.error());
    if (NameClaim c = claimExclusivePath(joinPath(rv.dir, base + "_" + date + "-" + *id + ext))) return c;
  }
  return fail("could not allocate unique output name in " + rv.dir);
}

vesk::Result<outputPrep> prepareChosenOutput(const std::string& source, const std::string& dest, bool claimed,
                                             const FileHandling& fh) {
  outputPrep prep;
  // The times are read first, before the output may replace the source itself.
  if (fh.KeepDateTime) {
    vesk::Result<FileTimes> t = readFileTimes(source);
    if (!t) return fail(wrapError("could not keep original date/time", t.error()));
    prep.times = *t;
  }
  // A claimed dest was free when chosen, so no backup is made here; placeOutput handles a file
  // that appears later.
  if (claimed) return prep;
  if (!pathOccupied(dest)) return prep;
  if (!fh.Replaces()) return fail("file exists and overwrite is disabled: " + dest);
  // Replacing means renaming over dest: a folder, device or FIFO there is
  // never ours to replace (and a folder cannot be backed up as a file).
  struct stat st;
  if (::stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail("cannot replace " + dest + ": it is not a regular file");
  }
  // A failed backup returns before destExists is set, so nothing gets replaced.
  if (fh.BackupOriginals) {
    vesk::Result<std::string> backup = backupFile(dest);
    if (!backup) return fail(wrapError("backup failed", backup.error()));
  }
  prep.destExists = true;
  return prep;
}

vesk::Result<std::string> placeOutput(const std::string& tmp, const std::string& source,
                                      const resolvedVariant& rv, collisionDecision& d, outputPrep& prep) {
  const FileHandling& fh = rv.settings.FileHandling;
  // Encoders close their files unflushed; a crash just after the rename must
  // not leave an empty file where the original was.
  VESK_TRY(syncFile(tmp));
  // Each pass either returns or changes d or prep, so the bound caps how often other writers can
  // take the name.
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    if (prep.destExists) {
      VESK_TRY(replaceFile(tmp, d.path));
      syncParentDir(d.path);
      return d.path;
    }
    // A result of false, not an error, means the name was taken meanwhile.
    vesk::Result<bool> moved = moveToFreeName(tmp, d.path);
    if (!moved) return fail(moved.error());
    if (*moved) {
      syncParentDir(d.path);
      return d.path;
    }
    // Another program (or run) created the name since it was chosen.
    switch (d.onTaken) {
      case TakenAction::Fail:
        return fail("file exists and overwrite is disabled: " + d.path);
      case TakenAction::Replace: {
        // The claim is released and dest is prepared again as unclaimed: an existing file is
        // backed up and replaced on the next pass, and a vanished one is moved to as a free name.
        d.claim.release();
        vesk::Result<outputPrep> again = prepareChosenOutput(source, d.path, false, fh);
        if (!again) return fail(again.error());
        prep = *again;
        break;
      }
      case TakenAction::NextUnique: {
        vesk::Result<NameClaim> next = uniqueOutputPath(source, rv);
        if (!next) return fail(next.error());
        d.path = next->path();
        // Assigning the new claim releases the old one.
        d.claim = std::move(*next);
        break;
      }
    }
  }
  return fail("could not place output in " + rv.dir + ": names kept being taken");
}

Status finishFileHandling(const std::string& source, const std::string& dest, const FileHandling& fh,
                          const FileTimes& times) {
  // Errors are collected so that a failed time restore does not stop the delete.
  std::optional<Error> timesErr, deleteErr;
  if (fh.KeepDateTime) {
    if (FileStatus r = fileHooks().setTimes(dest, times); !r) {
      timesErr = wrapError("could not keep original date/time", toError(r.error()));
    }
  }
  // sameFile keeps an output that replaced its own source from being deleted.
  if (fh.DeleteOriginals && !sameFile(source, dest)) {
    // The original goes only when its replacement is really there.
    struct stat st;
    if (::stat(dest.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      deleteErr = Error("could not delete original file: output " + dest + " is missing");
    } else if (Status r = removeFileRetry(source); !r) {
      deleteErr = wrapError("could not delete original file", r.error());
    }
  }
  if (timesErr) return fail(*timesErr);
  if (deleteErr) return fail(*deleteErr);
  return ok();
}

}  // namespace vesk::pipeline
