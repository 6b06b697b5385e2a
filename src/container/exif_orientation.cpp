// Reads the orientation tag from IFD0 of an EXIF (TIFF-structured) block.
#include "container/strip_formats.h"

namespace vesk::container {

int exifOrientation(ByteView exif) {
  if (startsWith(exif, std::string_view("Exif\0\0", 6))) exif = exif.subspan(6);
  if (exif.size() < 8) return 0;
  bool little;
  if (startsWith(exif, "II")) {
    little = true;
  } else if (startsWith(exif, "MM")) {
    little = false;
  } else {
    return 0;
  }
  auto u16 = [&](std::size_t at) { return little ? loadLE16(exif.data() + at) : loadBE16(exif.data() + at); };
  auto u32 = [&](std::size_t at) { return little ? loadLE32(exif.data() + at) : loadBE32(exif.data() + at); };
  if (u16(2) != 42) return 0;
  const std::uint64_t ifd = u32(4);
  if (!fits(ifd, 2, exif.size())) return 0;
  const std::uint64_t count = u16(ifd);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + 12 * i;
    if (!fits(entry, 12, exif.size())) return 0;
    if (u16(entry) != 0x0112) continue;
    // SHORT, one value, stored in the first two bytes of the value field.
    if (u16(entry + 2) != 3 || u32(entry + 4) < 1) return 0;
    const int v = u16(entry + 8);
    return v >= 1 && v <= 8 ? v : 0;
  }
  return 0;
}

}  // namespace vesk::container
