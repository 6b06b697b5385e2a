#pragma once
// A small probe of TIFF containers, which libvips 8.14 reads without their
// EXIF: the tags of the first image file directory (IFD0). Input bytes are
// untrusted: every offset is bounds-checked; malformed, truncated or BigTIFF
// data gives false, never fails. Any thread.
#include <string>

#include "container/byte_reader.h"

namespace vesk::container {

// True when IFD0 of a classic TIFF points to an EXIF or a GPS directory
// (tags 34665, 34853): the file carries EXIF.
bool TIFFHasEXIF(ByteReader& in);
// False for unreadable and non-regular files.
bool TIFFHasEXIF(const std::string& path);

}  // namespace vesk::container
