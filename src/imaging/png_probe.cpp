#include "imaging/png_probe.h"

#include <cstdint>
#include <cstring>

#include "imaging/byte_reader.h"

namespace vesk::imaging {

namespace {

constexpr unsigned char kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

bool PNGHasAnimation(const std::string& path) {
  FileReader f(path);
  if (!f.ok()) return false;
  unsigned char sig[8];
  if (!f.readAt(0, sig, sizeof sig) || std::memcmp(sig, kPNGSignature, sizeof sig) != 0) return false;
  std::uint64_t pos = 8;
  unsigned char head[8];
  // Each step advances by at least 12 bytes and readAt refuses offsets past
  // the end, so the walk ends within size / 12 steps.
  while (f.readAt(pos, head, sizeof head)) {
    const unsigned char* type = head + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "acTL", 4) == 0) return true;
    pos += 8 + std::uint64_t{be32(head)} + 4;  // header, data, CRC: cannot wrap in 64 bits
  }
  return false;
}

}  // namespace vesk::imaging
