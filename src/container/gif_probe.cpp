#include "container/gif_probe.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace vesk::container {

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

// How a walk over the blocks ended.
enum class WalkEnd {
  NotGIF,
  Stopped,    // the visitor asked to stop
  Trailer,    // the trailer byte: the stream is whole
  Truncated,  // the data ended inside a block or before the trailer
  Garbage,    // an unknown block introducer
};

// Walks the blocks after the header; visit sees each graphic control
// extension's first three bytes (label, block size, packed flags) and stops
// the walk by returning true.
WalkEnd walkGIF(ByteReader& in, const std::function<bool(const std::uint8_t* gce)>& visit) {
  std::uint8_t head[13];
  if (!in.readAt(0, head, sizeof head)) return WalkEnd::NotGIF;
  if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return WalkEnd::NotGIF;
  std::uint64_t pos = 13;
  if (head[10] & 0x80) pos += colourTableBytes(head[10]);
  for (;;) {
    std::uint8_t kind;
    if (!in.readAt(pos, &kind, 1)) return WalkEnd::Truncated;
    if (kind == 0x3B) return WalkEnd::Trailer;
    if (kind == 0x21) {  // extension: label, then sub-blocks
      std::uint8_t ext[3];
      if (!in.readAt(pos + 1, ext, sizeof ext)) return WalkEnd::Truncated;
      if (ext[0] == 0xF9 && visit(ext)) return WalkEnd::Stopped;
      pos += 2;
      if (!skipSubBlocks(in, pos)) return WalkEnd::Truncated;
    } else if (kind == 0x2C) {  // image descriptor, local table, LZW size, data
      std::uint8_t desc[10];
      if (!in.readAt(pos, desc, sizeof desc)) return WalkEnd::Truncated;
      pos += sizeof desc;
      if (desc[9] & 0x80) pos += colourTableBytes(desc[9]);
      pos += 1;
      if (!skipSubBlocks(in, pos)) return WalkEnd::Truncated;
    } else {
      return WalkEnd::Garbage;
    }
  }
}

}  // namespace

bool gifHasSimpleTransparency(ByteReader& in) {
  return walkGIF(in, [](const std::uint8_t* gce) { return gce[1] > 3 && (gce[2] & 0x01); }) ==
         WalkEnd::Stopped;
}

bool gifHasSimpleTransparency(const std::string& path) {
  FileReader in(path);
  return in.ok() && gifHasSimpleTransparency(in);
}

bool gifIsTruncated(ByteReader& in) {
  return walkGIF(in, [](const std::uint8_t*) { return false; }) == WalkEnd::Truncated;
}

bool gifIsTruncated(const std::string& path) {
  FileReader in(path);
  return in.ok() && gifIsTruncated(in);
}

}  // namespace vesk::container
