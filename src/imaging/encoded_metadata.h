#pragma once
// Byte-level metadata removal for freshly encoded files. libvips' JPEG, WebP
// and HEIF savers write a minimal EXIF block of their own whenever they are
// not told to strip everything, so an encode that keeps some categories but
// not EXIF must have that block cut out of its bytes afterwards. The cutting
// itself belongs to the processing pipeline's metadata stripper, which sits
// above the imaging core; it hands it down through this hook.
//
// Threads: install once at start-up, before any encode; the hook itself may
// then be called from any thread at once.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// Returns bytes with the categories flagged in remove taken out. ext names
// the container: ".jpg", ".webp" or ".avif".
using EncodedMetadataStripper = std::function<Result<Bytes>(
    std::span<const std::uint8_t> bytes, std::string_view ext, const MetadataOptions& remove)>;

// Installs (or, with an empty function, removes) the process-wide stripper.
void SetEncodedMetadataStripper(EncodedMetadataStripper strip);

// Whether an encode of container ext with these keep flags must have its
// EXIF cut out at byte level: EXIF is not kept, and libvips did not strip
// (some category is kept) or, for WebP, ignored "strip" as this libvips'
// webpsave does.
bool needsEXIFStrip(int keep, std::string_view ext);

// Cuts the EXIF block out of encoded bytes when needsEXIFStrip(keep, ext).
// Without an installed stripper the bytes are returned unchanged (logged
// once).
Result<Bytes> stripEncodedEXIF(Bytes bytes, std::string_view ext, int keep);

// Removes every "eXIf" chunk after the first from PNG bytes; true when one
// was removed. libpng 1.6.39 writes a kept EXIF block twice (before and
// after the image data) and a PNG may hold only one. Bytes that do not walk
// as PNG chunks are left as they are.
bool dropRepeatedPNGExif(Bytes& png);

}  // namespace vesk::imaging
