#pragma once
// Byte-level metadata removal for freshly encoded files. libvips' JPEG, WebP
// and HEIF savers write a minimal EXIF block of their own whenever they are
// not told to strip everything, so an encode that keeps some categories but
// not EXIF must have that block cut out of its bytes afterwards, by the
// byte-level stripper of container/metadata. Any thread.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// Whether an encode of container ext with these keep flags must have its
// EXIF cut out at byte level: EXIF is not kept, and libvips is older than
// 8.15 and did not strip (some category is kept) or, for WebP, ignored
// "strip" as 8.14's webpsave does.
bool needsEXIFStrip(int keep, std::string_view ext);

// Cuts the EXIF block out of encoded bytes when needsEXIFStrip(keep, ext).
Result<Bytes> stripEncodedEXIF(Bytes bytes, std::string_view ext, int keep);

}  // namespace vesk::imaging
