#pragma once
// Probe of a GIF container for the one thing libvips does not report: a
// transparent colour index. Input bytes are untrusted; malformed or
// truncated data answers false, never fails. Any thread.
#include <string>

#include "imaging/byte_reader.h"

namespace vesk::imaging {

// True when a graphic control extension with the transparency bit appears
// before the walk over the blocks meets the trailer, an unknown block or the
// end of the data. False for non-GIF, unreadable and non-regular files.
bool gifHasSimpleTransparency(const std::string& path);
bool gifHasSimpleTransparency(ByteReader& in);

}  // namespace vesk::imaging
