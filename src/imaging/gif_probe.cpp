#include "imaging/gif_probe.h"

#include <cstdint>
#include <cstring>

namespace vesk::imaging {

namespace {

// Skips data sub-blocks (length byte, data) up to and including the zero
// terminator; false when the data ends first. Each step advances at least one
// byte, and readAt refuses offsets past the end, so the walk is bounded.
bool skipSubBlocks(ByteReader& in, std::uint64_t& pos) {
  for (;;) {
    std::uint8_t len;
    if (!in.readAt(pos, &len, 1)) return false;
    pos += 1 + std::uint64_t(len);
    if (len == 0) return true;
  }
}

std::uint64_t colourTableBytes(std::uint8_t flags) { return 3ull << ((flags & 0x07) + 1); }

}  // namespace

bool gifHasSimpleTransparency(ByteReader& in) {
  std::uint8_t head[13];
  if (!in.readAt(0, head, sizeof head)) return false;
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return false;
  std::uint64_t pos = 13;
  if (head[10] & 0x80) pos += colourTableBytes(head[10]);
  for (;;) {
    std::uint8_t kind;
    if (!in.readAt(pos, &kind, 1)) return false;
    if (kind == 0x21) {  // extension: label, then sub-blocks
      std::uint8_t ext[3];
      // Label, block size, first data byte; an extension this short cannot be
      // followed by anything, so the walk may end here.
      if (!in.readAt(pos + 1, ext, sizeof ext)) return false;
      if (ext[0] == 0xF9 && ext[1] > 3 && (ext[2] & 0x01)) return true;
      pos += 2;
      if (!skipSubBlocks(in, pos)) return false;
    } else if (kind == 0x2C) {  // image descriptor, local table, LZW size, data
      std::uint8_t desc[10];
      if (!in.readAt(pos, desc, sizeof desc)) return false;
      pos += sizeof desc;
      if (desc[9] & 0x80) pos += colourTableBytes(desc[9]);
      pos += 1;
      if (!skipSubBlocks(in, pos)) return false;
    } else {
      return false;  // trailer or garbage
    }
  }
}

bool gifHasSimpleTransparency(const std::string& path) {
  FileReader in(path);
  return in.ok() && gifHasSimpleTransparency(in);
}

}  // namespace vesk::imaging
