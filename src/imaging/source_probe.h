#pragma once
// How a source file was compressed: format, lossy or not, the estimated JPEG
// quality from its luminance quantisation table, and whether its chroma is
// full resolution. The byte parsers behind it live in container/coding_probe.
// Any thread.
#include <cstdint>
#include <string>

namespace vesk::imaging {

struct SourceCompression {
  std::string Format{};  // format detection's name, e.g. "JPEG"
  bool Lossy = false;
  int Quality = 0;  // estimated JPEG quality 1..100; 0 unknown or not JPEG
  bool Chroma444 = false;
  bool operator==(const SourceCompression&) const = default;
};

// Format detection's name for path and, for JPEG and WebP (the only files
// read), what their bytes say.
SourceCompression probeSourceCompression(const std::string& path);

}  // namespace vesk::imaging
