#pragma once
// Probes of a GIF container for what libvips does not report: a transparent
// colour index, and a stream cut short (libvips decodes the frames that are
// whole and says nothing of the rest). Input bytes are untrusted; malformed or
// truncated data answers false, never fails. Any thread.
#include <string>

#include "container/byte_reader.h"

namespace vesk::container {

// True when a graphic control extension with the transparency bit appears
// before the walk over the blocks meets the trailer, an unknown block or the
// end of the data. False for non-GIF, unreadable and non-regular files.
bool gifHasSimpleTransparency(const std::string& path);
bool gifHasSimpleTransparency(ByteReader& in);

// True when the data of a GIF ends inside a block or before the trailer.
// False for whole streams, non-GIF, unreadable and non-regular files, and for
// data that goes on with an unknown block (not a cut-short stream).
bool gifIsTruncated(const std::string& path);
bool gifIsTruncated(ByteReader& in);

}  // namespace vesk::container
