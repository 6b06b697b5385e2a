#pragma once
// Per-container metadata probes and strippers over whole files in memory.
// Every length and offset read from the bytes is range-checked before use; a
// malformed file gives an error, never a partial or damaged output. A strip
// that would remove nothing returns the input unchanged, byte for byte.
// Pure functions, any thread. Reached through probeMetadata/stripMetadata.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::container {

// JPEG: APPn and COM segments before the first scan. Everything from the
// start-of-scan marker on is copied verbatim.
Result<CategorySet> probeJPEGMetadata(ByteView b);
Result<Bytes> stripJPEGMetadata(ByteView b, CategorySet remove);
// Category of a segment with marker byte `marker` (the byte after FF) and its
// payload (after the two length bytes). APP14 "Adobe" is structural.
MetaCategory jpegSegmentCategory(std::uint8_t marker, ByteView payload);
bool keepJPEGSegment(std::uint8_t marker, ByteView payload, CategorySet remove);

// PNG: chunks up to and including IEND.
Result<CategorySet> probePNGMetadata(ByteView b);
Result<Bytes> stripPNGMetadata(ByteView b, CategorySet remove);
// Category of a chunk by its type and data (text chunks by keyword).
MetaCategory pngChunkCategory(std::string_view type, ByteView data);
bool keepPNGChunk(std::string_view type, ByteView data, CategorySet remove);
bool isPNGXMP(std::string_view type, ByteView data);
bool isPNGIPTC(std::string_view type, ByteView data);

// Removes every "eXIf" chunk after the first from PNG bytes; true when one
// was removed. libpng 1.6.39 writes a kept EXIF block twice (before and
// after the image data) and a PNG may hold only one. Bytes that do not walk
// as PNG chunks are left as they are.
bool dropRepeatedPNGExif(Bytes& png);

// WebP: RIFF chunks; EXIF, XMP and ICC only. The RIFF size and the VP8X
// feature flags are rewritten to match what is kept.
Result<CategorySet> probeWebPMetadata(ByteView b);
Result<Bytes> stripWebPMetadata(ByteView b, CategorySet remove);

// GIF: comment extensions are Other; XMP and ICC application extensions are
// XMP and ICC; every other block is kept.
Result<CategorySet> probeGIFMetadata(ByteView b);
Result<Bytes> stripGIFMetadata(ByteView b, CategorySet remove);

// The EXIF orientation tag (1..8) of a TIFF-structured EXIF block (with or
// without the "Exif\0\0" prefix); 0 when absent or unreadable.
int exifOrientation(ByteView exif);

}  // namespace vesk::container
