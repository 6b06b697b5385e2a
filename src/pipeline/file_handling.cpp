#include "pipeline/file_handling.h"

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <utility>

#include "base/strings.h"

namespace vesk::pipeline {
namespace {

// Keep mode may overwrite only under "replace", and only a file of the
// source's own format unless ReplaceOtherFormat says otherwise.
bool keepModeMayReplace(const std::string& source, const std::string& path, const FileHandling& fh) {
  return fh.Replaces() && (!destIsOtherFormat(source, path) || fh.ReplaceOtherFormat);
}

Error unknownPolicy(const ExistsPolicy& p) { return Error("unknown if_exists policy " + quote(p)); }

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

collisionDecision useDecision(std::string path, bool claimed) {
  collisionDecision d;
  d.path = std::move(path);
  d.claimed = claimed;
  return d;
}

}  // namespace

vesk::Result<bool> collisionAllowsWrite(const std::string& source, const std::string& path, bool keepMode,
                                        const resolvedVariant& rv) {
  if (path.empty()) return fail("output path is empty");
  if (!pathOccupied(path)) return true;
  const FileHandling& fh = rv.settings.FileHandling;
  if (keepMode) return keepModeMayReplace(source, path, fh);
  if (fh.IfExists.empty()) return false;
  if (fh.IfExists == kExistsReplace || fh.IfExists == kExistsUniqueName) return true;
  return fail(unknownPolicy(fh.IfExists));
}

vesk::Result<collisionDecision> resolveCollision(const std::string& source, const std::string& path,
                                                 bool keepMode, const resolvedVariant& rv) {
  if (path.empty()) return fail("output path is empty");
  const FileHandling& fh = rv.settings.FileHandling;
  bool exists = pathOccupied(path);
  if (keepMode) {
    if (exists && !keepModeMayReplace(source, path, fh)) return skipDecision();
    return useDecision(path, false);
  }
  if (!exists && fh.IfExists != kExistsUniqueName) return useDecision(path, false);
  if (fh.IfExists.empty()) return skipDecision();
  if (fh.IfExists == kExistsUniqueName) {
    if (!exists) {
      vesk::Result<bool> claimed = claimExclusivePath(path);
      if (!claimed) return fail(claimed.error());
      if (*claimed) return useDecision(path, true);
    }
    vesk::Result<std::string> unique = uniqueOutputPath(source, rv);
    if (!unique) return fail(unique.error());
    return useDecision(*unique, true);
  }
  if (fh.IfExists == kExistsReplace) {
    if (!fh.ReplaceOtherFormat && !sourceMatchesResolved(source, rv.format)) {
      vesk::Result<std::string> unique = uniqueOutputPath(source, rv);
      if (!unique) return fail(unique.error());
      return useDecision(*unique, true);
    }
    return useDecision(path, false);
  }
  return fail(unknownPolicy(fh.IfExists));
}

vesk::Result<std::string> uniqueOutputPath(const std::string& source, const resolvedVariant& rv) {
  VESK_TRY(sanitizeOutName(rv.stem));
  std::string ext = outputExtension(source, rv.format);
  std::string srcExt = sourceExt(source);
  std::string date = utcDate(fileHooks().now());

  std::string base = rv.stem;
  if (!sourceMatchesResolved(source, rv.format)) {
    if (!srcExt.empty() && srcExt != ext) {
      std::string first = joinPath(rv.dir, rv.stem + srcExt + ext);
      vesk::Result<bool> claimed = claimExclusivePath(first);
      if (!claimed) return fail(claimed.error());
      if (*claimed) return first;
    }
    base += srcExt;
  }
  for (int i = 0; i < kUniqueNameAttempts; ++i) {
    vesk::Result<std::string> id = randomUniqueNameID();
    if (!id) return fail(id.error());
    std::string candidate = joinPath(rv.dir, base + "_" + date + "-" + *id + ext);
    vesk::Result<bool> claimed = claimExclusivePath(candidate);
    if (!claimed) return fail(claimed.error());
    if (*claimed) return candidate;
  }
  return fail("could not allocate unique output name in " + rv.dir);
}

vesk::Result<outputPrep> prepareChosenOutput(const std::string& source, const std::string& dest, bool claimed,
                                             const FileHandling& fh) {
  outputPrep prep;
  if (fh.KeepDateTime) {
    vesk::Result<FileTimes> t = readFileTimes(source);
    if (!t) return fail(wrapError("could not keep original date/time", t.error()));
    prep.times = *t;
  }
  if (claimed) return prep;
  if (!pathOccupied(dest)) return prep;
  if (!fh.Replaces()) return fail("file exists and overwrite is disabled: " + dest);
  // Replacing means renaming over dest: a folder, device or FIFO there is
  // never ours to replace (and a folder cannot be backed up as a file).
  struct stat st;
  if (::stat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail("cannot replace " + dest + ": it is not a regular file");
  }
  if (fh.BackupOriginals) {
    vesk::Result<std::string> backup = backupFile(dest);
    if (!backup) return fail(wrapError("backup failed", backup.error()));
  }
  prep.destExists = true;
  return prep;
}

Status finishFileHandling(const std::string& source, const std::string& dest, const FileHandling& fh,
                          const FileTimes& times) {
  std::optional<Error> timesErr, deleteErr;
  if (fh.KeepDateTime) {
    if (FileStatus r = fileHooks().setTimes(dest, times); !r) {
      timesErr = wrapError("could not keep original date/time", toError(r.error()));
    }
  }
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
