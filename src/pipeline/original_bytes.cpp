/*
 * Reads the source file and, when the metadata options strip anything, passes its bytes through
 * stripMetadata, keyed by the source's extension.
 */
#include "container/read_file.h"
#include "pipeline/original.h"
#include "pipeline/strip_meta.h"

namespace vesk::pipeline {

vesk::Result<std::vector<std::uint8_t>> originalPixelBytes(const std::string& source,
                                                           const imaging::MetadataOptions& metadata) {
  vesk::Result<Bytes> bytes = container::readFileBytes(source);
  if (!bytes) return fail(bytes.error());
  // With nothing to strip, the file's bytes are returned unchanged.
  if (!metadata.StripsAny()) return std::move(*bytes);
  vesk::Result<Bytes> stripped = stripMetadata(*bytes, sourceExt(source), metadata);
  if (!stripped) return fail(wrapError("strip metadata", stripped.error()));
  return std::move(*stripped);
}

}  // namespace vesk::pipeline
