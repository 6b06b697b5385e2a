#pragma once
// The parsed structure of a still AVIF file (ISO BMFF boxes, HEIF item
// tables) that the metadata probe and stripper work on. Internal to the
// container module. Views point into the caller's bytes, which must outlive
// them. Pure functions, any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/byte_io.h"
#include "container/meta_category.h"

namespace vesk::container::avif {

constexpr std::uint32_t fcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

struct Box {
  std::uint32_t typ = 0;
  std::size_t hdr = 0;  // 8, or 16 with a 64-bit size
  ByteView raw;         // header included
  bool toEnd = false;   // size field 0: ran to the end of its sequence
  ByteView payload() const { return raw.subspan(hdr); }
};

struct Item {
  std::uint32_t id = 0;
  std::uint32_t itemType = 0;
  std::string contentType;  // "mime" items only
  ByteView infe;            // the original box, written back unchanged
};

struct Extent {
  std::uint64_t index = 0, offset = 0, length = 0;
};

struct Location {
  std::uint32_t id = 0;
  int method = 0;  // 0 file offset, 1 idat offset, 2 item offset
  std::uint16_t dref = 0;
  std::uint64_t base = 0;
  std::vector<Extent> extents;
};

struct Iloc {
  int version = 0;
  std::uint32_t flags = 0;
  int offsetSize = 0, lengthSize = 0, baseSize = 0, indexSize = 0;
  std::vector<Location> items;
};

struct Ref {
  std::uint32_t typ = 0;
  std::uint32_t from = 0;
  std::vector<std::uint32_t> to;
};

struct Assoc {
  bool essential = false;
  std::uint32_t index = 0;  // 1-based; 0 = none
};

struct IPMAEntry {
  std::uint32_t itemID = 0;
  std::vector<Assoc> assoc;
};

struct AvifFile {
  ByteView data;
  std::vector<Box> top;
  int metaVersion = 0;
  std::uint32_t metaFlags = 0;
  std::vector<Box> metaChildren;
  int iinfVersion = 0;
  std::vector<Item> items;
  Iloc iloc;
  int irefVersion = 0;
  std::uint32_t irefFlags = 0;
  std::vector<Ref> refs;
  bool hasIpco = false, hasIpma = false;
  std::vector<Box> props;
  int ipmaVersion = 0;
  std::uint32_t ipmaFlags = 0;
  std::vector<IPMAEntry> ipma;
  std::vector<Box> iprpExtras;
  ByteView idat;
  // Per data reference entry (index - 1): its data lies in this file.
  std::vector<bool> drefSelf;
};

// One item's bytes: its extents in order, as views into the file or idat.
struct Payload {
  std::uint32_t id = 0;
  int method = 0;
  std::vector<ByteView> parts;
  std::uint64_t size = 0;
};

// The file's boxes and item tables; "not an avif" and parse errors for
// anything else. Sequences ("moov") are refused.
Result<AvifFile> parseAVIF(ByteView data);

// The category of a metadata item; None for image items.
MetaCategory avifItemCategory(const Item& item);
// A "colr" property holding an ICC profile.
bool isICCProfile(const Box& prop);
// "udta" and "uuid" boxes, which count as Other metadata.
bool isOtherBox(const Box& b);
// The categories f holds.
CategorySet present(const AvifFile& f);

// One item's bytes (file or idat offsets only), range-checked.
Result<Payload> readItem(const AvifFile& f, const Location& loc);

}  // namespace vesk::container::avif
