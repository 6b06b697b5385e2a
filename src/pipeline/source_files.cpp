#include "pipeline/source_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "base/strings.h"
#include "imaging/catalog.h"
#include "pipeline/file_ops.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The entry names of dir (without "." and ".."), sorted.
vesk::Result<std::vector<std::string>> listDir(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d)
    return fail(systemError(errno, sformat("read folder %s: %s", quote(dir).c_str(), std::strerror(errno))));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d.get())) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Images a user expects to see in a batch although they cannot be read:
// listed, so that each is reported as failed rather than silently left out.
bool isUnreadableImageSuffix(std::string_view name) {
  return asciiLower(imaging::pathExtension(name)) == ".avifs";
}

void collect(const std::string& dir, bool recursive, std::vector<std::string>& out) {
  auto names = listDir(dir);
  if (!names) return;
  for (const std::string& n : *names) {
    std::string path = joinPath(dir, n);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recursive) collect(path, true, out);
      continue;
    }
    // A killed run's temporary outputs carry image suffixes but are never
    // sources.
    if (isTemporaryOutputName(n)) continue;
    // Our own backups beside their originals: optimising one would lose the
    // only copy of the original bytes.
    if (backupSourceOf(path)) continue;
    if ((imaging::CanLoadBySuffix(path) || isUnreadableImageSuffix(n)) && isRegularFile(path))
      out.push_back(std::move(path));
  }
}

}  // namespace

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

vesk::Result<std::vector<std::string>> collectImagesInDir(const std::string& dir, bool recursive) {
  // The top folder must be listable; below it, unreadable folders are skipped.
  auto top = listDir(dir);
  if (!top) return fail(top.error());
  std::vector<std::string> out;
  collect(dir, recursive, out);
  return out;
}

CollectedSources collectSources(const std::vector<std::string>& paths, bool recursive) {
  CollectedSources out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (seen.insert(absoluteNormal(p)).second) out.Files.push_back(p);
  };
  for (const std::string& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      out.Bad.push_back({p, std::strerror(errno)});
    } else if (S_ISDIR(st.st_mode)) {
      auto found = collectImagesInDir(p, recursive);
      if (!found) {
        out.Bad.push_back({p, found.error().text});
        continue;
      }
      for (const std::string& f : *found) add(f);
    } else if (!S_ISREG(st.st_mode)) {
      out.Bad.push_back({p, "not a regular file"});
    } else {
      add(p);
    }
  }
  return out;
}

}  // namespace vesk::pipeline
