#pragma once
// What JPEG and WebP bytes say about their coding: the JPEG luminance
// quantisation table (and the quality it implies) and chroma sampling, the
// WebP coding (lossy VP8, lossless VP8L). The parsers read untrusted bytes:
// malformed or truncated data gives neutral answers, never a failure. They
// depend on the byte reader alone, so they can be fuzzed on their own. Any
// thread.
#include <array>
#include <cstdint>

#include "container/byte_reader.h"

namespace vesk::container {

// A quantisation table in natural (row-major) order.
using QuantTable = std::array<int, 64>;

struct jpegHeader {
  bool valid = false;      // at least 4 bytes starting FF D8
  bool chroma444 = false;  // last frame header samples every component 1x1
  bool hasLuma = false;    // a table with id 0 was found
  QuantTable luma{};
};

// Walks the markers up to the first start of scan.
jpegHeader parseJPEGHeader(ByteReader& in);

// The estimated quality 1..100 for a natural-order luminance table (closest
// standard table scaled the usual way), 0 when T[0] is 0.
int qualityFromQuant(const QuantTable& t);

struct webpCoding {
  bool vp8 = false;   // a "VP8 " chunk
  bool vp8l = false;  // a "VP8L" chunk
};

// Walks every chunk of a RIFF/WEBP file.
webpCoding probeWebPCoding(ByteReader& in);

}  // namespace vesk::container
