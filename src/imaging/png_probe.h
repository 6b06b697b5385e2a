#pragma once
// Small probes of PNG containers, reading only the chunk headers before the
// image data. Input bytes are untrusted: lengths are 64-bit and bounds-checked.
#include <string>

namespace vesk::imaging {

// True when the file is a PNG with an "acTL" (animation control) chunk before
// its first "IDAT". False for unreadable files, non-PNGs, non-regular files
// and malformed chunk lists. Any thread.
bool PNGHasAnimation(const std::string& path);

}  // namespace vesk::imaging
