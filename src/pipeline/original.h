#pragma once
// Keep mode: when re-encoding does not make a file smaller, the source's own
// bytes (with the requested metadata removed) are written instead. Pure
// decisions plus one file read; any thread may call.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"
#include "pipeline/model.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {

// Whether the untouched source may stand in for the output: an automatic
// preset, no operations or quantization, a strippable container when
// metadata is removed, no transparency or animation the settings would
// change, and the source's own format (or Optimal with a writable source).
bool canKeepOriginal(const std::string& source, const std::vector<Operation>& operations,
                     const SourceFeatures& image, const resolvedVariant& rv);
// The same, reading alpha and animation from the decoded image.
bool canKeepOriginal(const std::string& source, const std::vector<Operation>& operations,
                     const imaging::Image& image, const resolvedVariant& rv);

// Where a kept original is written: dir/stem + the source's extension as
// spelled (a PNG kept under Optimal stays .png); outPath when the format is
// the source's own and stem is empty.
std::string keepOriginalOutputPath(const std::string& source, const resolvedVariant& rv);

// The source file's bytes with the categories in metadata removed (by the
// source's lower-case extension). A stripping failure (including a removal
// that would lose the image's EXIF orientation) gives "strip metadata: %w",
// and the caller then uses the encoded file.
vesk::Result<std::vector<std::uint8_t>> originalPixelBytes(const std::string& source,
                                                           const imaging::MetadataOptions& metadata);

}  // namespace vesk::pipeline
