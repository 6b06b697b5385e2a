/*
 * Inspects a file with libvips, then replaces its metadata report with a byte-level probe when the
 * extension has a stripper.
 */
#include "pipeline/describe_file.h"

#include <filesystem>

#include "container/metadata.h"
#include "container/read_file.h"
#include "pipeline/strip_meta.h"

namespace vesk::pipeline {

vesk::Result<imaging::FileInfo> DescribeFile(const std::string& path, imaging::FileInfo* partial) {
  auto info = imaging::Inspect(path, partial);
  if (!info) return info;
  const std::string ext = std::filesystem::path(path).extension().string();
  if (!container::hasMetadataStripper(ext)) return info;
  auto bytes = container::readFileBytes(path);
  // Read or probe failures are not errors: libvips' metadata answer then stands.
  if (!bytes) return info;
  if (auto found = container::probeMetadata(*bytes, ext)) info->Metadata = presenceOf(*found);
  return info;
}

}  // namespace vesk::pipeline
