#include "container/tiff_probe.h"

#include <cstdint>
#include <cstring>

namespace vesk::container {

namespace {

constexpr std::uint16_t kExifIFDTag = 34665;
constexpr std::uint16_t kGPSIFDTag = 34853;

}  // namespace

bool TIFFHasEXIF(ByteReader& in) {
  unsigned char head[8];
  if (!in.readAt(0, head, sizeof head)) return false;
  bool le;
  if (std::memcmp(head, "II*\0", 4) == 0)
    le = true;
  else if (std::memcmp(head, "MM\0*", 4) == 0)
    le = false;
  else
    return false;
  auto u16 = [&](const unsigned char* p) {
    return static_cast<std::uint16_t>(le ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
  };
  auto u32 = [&](const unsigned char* p) {
    return le ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                    std::uint32_t(p[3]) << 24
              : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
  };
  const std::uint64_t ifd = u32(head + 4);
  unsigned char count[2];
  if (!in.readAt(ifd, count, sizeof count)) return false;
  // At most 65535 entries of 12 bytes; each read is checked, so a count
  // larger than the file ends the walk at its end.
  const unsigned entries = u16(count);
  unsigned char entry[12];
  for (unsigned i = 0; i < entries; ++i) {
    if (!in.readAt(ifd + 2 + 12 * std::uint64_t{i}, entry, sizeof entry)) return false;
    const std::uint16_t tag = u16(entry);
    if (tag == kExifIFDTag || tag == kGPSIFDTag) return true;
  }
  return false;
}

bool TIFFHasEXIF(const std::string& path) {
  FileReader in(path);
  return in.ok() && TIFFHasEXIF(in);
}

}  // namespace vesk::container
