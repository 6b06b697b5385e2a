#pragma once
// Which files a folder contributes to a batch: image files by their suffix
// (the catalogue of loadable formats), regular files only, so that a FIFO or
// device node with an image suffix can never block a reader. Any thread.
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

}  // namespace vesk::pipeline
