#pragma once
// What a file contains, as `vesk inspect` reports it. Any thread.
#include <string>

#include "base/result.h"
#include "imaging/file_info.h"

namespace vesk::pipeline {

// imaging::Inspect, with the metadata families as probeMetadata finds them
// when the file's extension names a container that strip handles: what
// inspection reports is then exactly what a strip can remove (libvips misses
// some, such as an "eXIf" chunk after the image data, and reports fields no
// strip touches). Other files, and files whose bytes do not parse as their
// extension's container, keep libvips' answer.
vesk::Result<imaging::FileInfo> DescribeFile(const std::string& path, imaging::FileInfo* partial = nullptr);

}  // namespace vesk::pipeline
