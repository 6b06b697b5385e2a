// strip_meta.h first: it spells the error-or-value template `Result`, which
// model.h's outcome record of the same name would hide.
#include "pipeline/strip_meta.h"
// (keep this order)
#include "pipeline/original.h"

namespace vesk::pipeline {

vesk::Result<std::vector<std::uint8_t>> originalPixelBytes(const std::string& source,
                                                           const imaging::MetadataOptions& metadata) {
  vesk::Result<Bytes> bytes = readFileBytes(source);
  if (!bytes) return fail(bytes.error());
  if (!metadata.StripsAny()) return std::move(*bytes);
  vesk::Result<Bytes> stripped = stripMetadata(*bytes, sourceExt(source), metadata);
  if (!stripped) return fail(wrapError("strip metadata", stripped.error()));
  return std::move(*stripped);
}

}  // namespace vesk::pipeline
