#pragma once
// Byte-level metadata probing and stripping of whole files, without decoding
// pixels: JPEG, PNG, WebP and GIF in strip_formats, AVIF in strip_avif. The
// container is chosen by the file extension (".jpg", ".jpeg", ".png",
// ".webp", ".gif", ".avif", any case). Input bytes are untrusted: a malformed
// file gives an error, never a damaged output. Pure functions, any thread.
#include <string_view>

#include "base/result.h"
#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::container {

// The categories present in bytes of the container named by ext; an unknown
// extension gives none and no error.
Result<CategorySet> probeMetadata(ByteView bytes, std::string_view ext);

// bytes with the categories in remove taken out, every other byte unchanged.
// Nothing to remove (no flag, or none of them present) gives the input
// itself. With a flag set, an extension without a stripper fails with
// "metadata strip unsupported for <ext>".
Result<Bytes> stripMetadata(ByteView bytes, std::string_view ext, CategorySet remove);

// True when ext names a container with a byte-level probe and stripper here.
bool hasMetadataStripper(std::string_view ext);

}  // namespace vesk::container
