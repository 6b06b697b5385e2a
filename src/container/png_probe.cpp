#include "container/png_probe.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace vesk::container {

namespace {

constexpr unsigned char kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

PNGInfo ProbePNGInfo(ByteReader& in) {
  PNGInfo info;
  unsigned char sig[8];
  if (!in.readAt(0, sig, sizeof sig) || std::memcmp(sig, kPNGSignature, sizeof sig) != 0) return info;
  std::uint64_t pos = 8;
  unsigned char head[8];
  // Each step advances by at least 12 bytes and readAt refuses offsets past
  // the end, so the walk ends within size/12 steps. Only the few bytes needed
  // are read, whatever length a chunk claims.
  while (in.readAt(pos, head, sizeof head)) {
    const std::uint64_t length = be32(head);
    const unsigned char* type = head + 4;
    const std::uint64_t data = pos + 8;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      unsigned char ihdr[13];
      if (length <= 12 || !in.readAt(data, ihdr, sizeof ihdr)) break;
      info.HeaderBitDepth = ihdr[8];
      info.Paletted = ihdr[9] == 3;
      info.AlphaColorType = ihdr[9] == 4 || ihdr[9] == 6;
    } else if (std::memcmp(type, "acTL", 4) == 0) {
      info.HasAnimationControl = true;
      unsigned char actl[4];
      if (length > 3 && in.readAt(data, actl, sizeof actl)) {
        std::uint32_t frames = be32(actl);
        info.NumFrames = frames > INT_MAX ? INT_MAX : static_cast<int>(frames);
      }
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      info.HasTRNS = true;
    }
    pos = data + length + 4;  // data and CRC; below 2^34, no wrap
  }
  return info;
}

PNGInfo ProbePNGInfo(const std::string& path) {
  FileReader in(path);
  if (!in.ok()) return {};
  return ProbePNGInfo(in);
}

bool PNGHasAnimation(const std::string& path) { return ProbePNGInfo(path).HasAnimationControl; }

}  // namespace vesk::container
