#pragma once
// Probe of a WebP (RIFF) container's feature flags. Input bytes are
// untrusted; malformed or truncated data gives no flags, never fails.
// Any thread.
#include <string>

#include "container/byte_reader.h"

namespace vesk::container {

struct WebPFlags {
  bool IsContainer = false;  // "RIFF" .... "WEBP" and at least 20 bytes
  bool Alpha = false;
  bool Animation = false;
  bool operator==(const WebPFlags&) const = default;
};

// Walks the chunks from offset 12. A "VP8X" chunk gives the alpha and
// animation flags of its first byte. A plain "VP8 " image before any "VP8X"
// has neither; a plain "VP8L" image has alpha when its header's alpha-used
// bit is set (the lossless format carries alpha without a "VP8X" chunk).
WebPFlags probeWebPFlags(const std::string& path);
WebPFlags probeWebPFlags(ByteReader& in);

}  // namespace vesk::container
