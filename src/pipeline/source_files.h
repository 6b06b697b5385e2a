#pragma once
// Which files a folder, or a list of paths a user dropped or named,
// contributes to a batch: image files by their suffix (the catalogue of
// loadable formats), regular files only, so that a FIFO or device node with
// an image suffix can never block a reader. Any thread.
#include <string>
#include <vector>

#include "base/result.h"

namespace vesk::pipeline {

// True when path names a regular file (symbolic links followed).
bool isRegularFile(const std::string& path);

// The image files in dir: recursive walks the whole tree, each folder's
// entries in name order, skipping entries that cannot be examined and never
// following links to folders; otherwise the folder's own entries in name
// order. Only regular files whose path imaging::CanLoadBySuffix accepts (and
// AVIF image sequences, which are reported as failures rather than silently
// left out), never
// a pipeline temporary file (isTemporaryOutputName) nor one of our backups
// beside its original (backupSourceOf). A dir that cannot be
// listed is an error ("read folder %q: reason").
vesk::Result<std::vector<std::string>> collectImagesInDir(const std::string& dir, bool recursive);

// A path given by the user that yields no source.
struct BadPath {
  std::string Path{};
  std::string Error{};  // the reason, as shown beside the path
  bool operator==(const BadPath&) const = default;
};

struct CollectedSources {
  std::vector<std::string> Files{};  // as given or found, each file once
  std::vector<BadPath> Bad{};        // in argument order
};

// The sources of paths, in their order: a regular file as given (whatever its
// suffix), a folder's collectImagesInDir (walked with recursive), a file met
// twice (by absolute, lexically normal path) once. A missing path gives the
// system's reason ("No such file or directory"), anything else that is no
// regular file "not a regular file", an unreadable folder its listing error.
CollectedSources collectSources(const std::vector<std::string>& paths, bool recursive);

}  // namespace vesk::pipeline
