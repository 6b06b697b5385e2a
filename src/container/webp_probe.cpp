#include "container/webp_probe.h"

#include <cstdint>
#include <cstring>

namespace vesk::container {

namespace {
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
}  // namespace

WebPFlags probeWebPFlags(ByteReader& in) {
  WebPFlags f;
  std::uint8_t head[12];
  if (in.size() < 20 || !in.readAt(0, head, sizeof head)) return f;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return f;
  f.IsContainer = true;
  const std::uint64_t end = in.size();
  std::uint64_t pos = 12;
  // Each chunk advances by at least 8 bytes and must lie inside the data, so
  // the walk ends within size/8 steps; sizes are at most 2^32, no wrap.
  while (pos <= end && end - pos >= 8) {
    std::uint8_t ch[8];
    if (!in.readAt(pos, ch, sizeof ch)) break;
    std::uint64_t size = le32(ch + 4);
    if (size > end - pos - 8) break;  // runs past the end
    const std::uint8_t* type = ch;
    if (std::memcmp(type, "VP8X", 4) == 0 && size > 0) {
      std::uint8_t flags;
      if (!in.readAt(pos + 8, &flags, 1)) break;
      f.Alpha = (flags & 0x10) != 0;
      f.Animation = (flags & 0x02) != 0;
      return f;
    }
    if (std::memcmp(type, "VP8L", 4) == 0) {
      // Signature 0x2f, then 14 bits width-1, 14 bits height-1, alpha-used.
      std::uint8_t hdr[5];
      if (size >= sizeof hdr && in.readAt(pos + 8, hdr, sizeof hdr) && hdr[0] == 0x2f)
        f.Alpha = (hdr[4] & 0x10) != 0;
      return f;
    }
    if (std::memcmp(type, "VP8 ", 4) == 0) return f;
    pos += 8 + size + (size & 1);
  }
  return f;
}

WebPFlags probeWebPFlags(const std::string& path) {
  FileReader in(path);
  if (!in.ok()) return {};
  return probeWebPFlags(in);
}

}  // namespace vesk::container
