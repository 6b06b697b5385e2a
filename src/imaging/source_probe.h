#pragma once
// How a source file was compressed: format, lossy or not, the estimated JPEG
// quality from its luminance quantisation table, and whether its chroma is
// full resolution. The byte parsers here read untrusted bytes: malformed or
// truncated data gives neutral answers, never a failure. They depend on the
// byte reader alone, so they can be fuzzed on their own. Any thread.
#include <array>
#include <cstdint>
#include <string>

#include "imaging/byte_reader.h"

namespace vesk::imaging {

struct SourceCompression {
  std::string Format{};  // format detection's name, e.g. "JPEG"
  bool Lossy = false;
  int Quality = 0;  // estimated JPEG quality 1..100; 0 unknown or not JPEG
  bool Chroma444 = false;
  bool operator==(const SourceCompression&) const = default;
};

// Format detection's name for path and, for JPEG and WebP (the only files
// read), what their bytes say. Defined with the analysis (analyze.cpp).
SourceCompression probeSourceCompression(const std::string& path);

// ---- Building blocks, exposed for tests and fuzzing ----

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

}  // namespace vesk::imaging
