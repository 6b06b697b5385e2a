#pragma once
// Byte-level metadata probing and stripping of whole files, without decoding
// pixels: JPEG, PNG, WebP and GIF here, AVIF in strip_avif. The container is
// chosen by the lower-case file extension (".jpg", ".jpeg", ".png", ".webp",
// ".gif", ".avif"). Input bytes are untrusted: a malformed file gives an
// error, never a damaged output. Pure functions, any thread.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "imaging/file_info.h"
#include "imaging/options.h"
#include "pipeline/byte_io.h"
#include "pipeline/meta_category.h"

namespace vesk::pipeline {

// Reads the whole file at path and probes it by its extension. A read
// failure is returned as it is; an unknown extension gives no categories.
vesk::Result<imaging::MetadataPresence> ProbeMetadata(const std::filesystem::path& path);

// The categories present in bytes of the container named by ext (".jpg"
// etc., any case); an unknown extension gives none and no error.
vesk::Result<CategorySet> probeMetadata(ByteView bytes, std::string_view ext);

// bytes with the categories in remove taken out, every other byte unchanged.
// Nothing to remove (no flag, or none of them present) gives the input
// itself. With a flag set, an extension without a stripper fails with
// "metadata strip unsupported for <ext>".
vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext, CategorySet remove);
vesk::Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext,
                                  const imaging::MetadataOptions& remove);

// Conversions between the job model's records and category sets.
CategorySet categoriesOf(const imaging::MetadataOptions& m);
imaging::MetadataPresence presenceOf(CategorySet s);

// True when ext (".jpg" etc., any case) names a container with a
// byte-level probe and stripper here.
bool hasMetadataStripper(std::string_view ext);

// The whole of a regular file; anything else (folder, FIFO, device) is an
// error rather than a read that could block.
vesk::Result<Bytes> readFileBytes(const std::filesystem::path& path);

}  // namespace vesk::pipeline
