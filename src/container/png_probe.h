#pragma once
// Small probes of PNG containers, reading only the chunk headers before the
// image data. Input bytes are untrusted: lengths are 64-bit and bounds-checked;
// malformed or truncated data gives the values gathered so far, never fails.
// Any thread.
#include <string>

#include "container/byte_reader.h"

namespace vesk::container {

// What the chunks before the first "IDAT" say.
struct PNGInfo {
  bool Paletted = false;             // colour type 3
  int HeaderBitDepth = 0;            // from "IHDR"
  bool HasTRNS = false;              // a "tRNS" chunk was seen
  bool AlphaColorType = false;       // colour type 4 or 6
  bool HasAnimationControl = false;  // an "acTL" chunk was seen
  int NumFrames = 0;                 // frame count from "acTL"

  // "alpha" for an alpha colour type, else "simple" with "tRNS", else "none".
  const char* Transparency() const { return AlphaColorType ? "alpha" : HasTRNS ? "simple" : "none"; }
  bool HasTransparency() const { return AlphaColorType || HasTRNS; }
  bool operator==(const PNGInfo&) const = default;
};

// All zero for non-PNG, unreadable and non-regular files.
PNGInfo ProbePNGInfo(const std::string& path);
PNGInfo ProbePNGInfo(ByteReader& in);

// True when the file is a PNG with an "acTL" (animation control) chunk before
// its first "IDAT".
bool PNGHasAnimation(const std::string& path);

}  // namespace vesk::container
