#pragma once
// Byte-level metadata probing and stripping of still AVIF files (ISO BMFF
// with HEIF items): Exif, XMP and other metadata items, the ICC colour
// property, and "udta"/"uuid" boxes. Stripping rewrites the "meta" box
// (iinf, iloc, iref, iprp, idat) and lays the kept items' data out afresh in
// one "mdat". Sequences ("moov") are refused. Pure functions, any thread.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.h"
#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::container {

// The categories present, or the parse error.
Result<CategorySet> probeAVIFMetadata(ByteView b);

// b without the categories in remove; b itself when nothing needs removing.
// The output is parsed again and its item locations checked before it is
// returned, so a result is never a file whose items point outside it.
Result<Bytes> stripAVIFMetadata(ByteView b, CategorySet remove);

// Parses b and checks that every item location lies inside the file (or
// inside "idat" for items stored there) with a non-zero length.
Status checkAVIFItemLocations(ByteView b);

// The bytes of every located item as (item id, data), in "iloc" order; for
// tests and diagnostics.
Result<std::vector<std::pair<std::uint32_t, Bytes>>> avifItemData(ByteView b);

}  // namespace vesk::container
