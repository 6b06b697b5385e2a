// AVIF (ISO BMFF + HEIF items) parsing for the metadata probe and stripper.
#include "container/avif_file.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strings.h"

namespace vesk::container::avif {
namespace {

// Limits far above any real still image; they bound the work and memory a
// crafted file can cause (fields of size 0 make entries that cost no bytes).
constexpr std::size_t kMaxBoxes = 1 << 16;    // per box sequence
// This cap applies separately to the iloc item count and to the number of ipma entries.
constexpr std::size_t kMaxEntries = 1 << 16;  // iloc items, ipma entries
// This cap is summed over all items' extent counts, so many small items cannot multiply the work.
constexpr std::size_t kMaxExtents = 1 << 20;  // over the whole iloc

// The four type bytes are taken most significant first, for error messages only.
std::string typeText(std::uint32_t t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }

// Sticky-error field reader: after the first failure every read gives 0 and
// the first message is kept, so callers check ok() once per loop turn.
class Fields {
 public:
  explicit Fields(ByteView b) : b_(b) {}

  // Reads a big-endian unsigned integer of size bytes; size 0 reads nothing and gives 0, for
  // fields that a size nibble of 0 leaves out. Example: bytes 01 02 with size 2 give 258.
  std::uint64_t u(int size) {
    if (!err_.empty()) return 0;
    if (size != 0 && size != 1 && size != 2 && size != 4 && size != 8) {
      err_ = sformat("invalid avif integer size %d", size);
      return 0;
    }
    // Comparing the remaining count, rather than p_ + size, cannot overflow because p_ never
    // passes the end.
    if (b_.size() - p_ < static_cast<std::size_t>(size)) {
      err_ = "truncated avif field";
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | b_[p_++];
    return v;
  }

  // Up to the first NUL (consumed) or the end.
  std::string_view cstring() {
    if (!err_.empty()) return {};
    const std::size_t start = p_;
    while (p_ < b_.size() && b_[p_] != 0) ++p_;
    std::string_view s(reinterpret_cast<const char*>(b_.data() + start), p_ - start);
    // The NUL is consumed when present; a string that runs to the end without one is still
    // accepted.
    if (p_ < b_.size()) ++p_;
    return s;
  }

  bool ok() const { return err_.empty(); }
  // Turns the first stored message into a failed Status, or an ok one when no read failed.
  Status status() const {
    if (err_.empty()) return {};
    return fail(err_);
  }
  std::size_t remaining() const { return b_.size() - p_; }
  ByteView rest() const { return b_.subspan(p_); }

 private:
  ByteView b_;
  std::size_t p_ = 0;
  std::string err_;
};

// Accepts the same widths as Fields::u; iloc checks its four size nibbles with it before any entry
// is read.
bool validIntSize(int s) { return s == 0 || s == 1 || s == 2 || s == 4 || s == 8; }

// Splits a byte range into consecutive boxes whose raw views cover header and payload; fewer than
// 8 leftover bytes is an error, not padding.
Result<std::vector<Box>> parseBoxes(ByteView b) {
  std::vector<Box> boxes;
  std::size_t p = 0;
  while (p < b.size()) {
    const std::size_t left = b.size() - p;
    if (left < 8) return fail("trailing bytes in avif box sequence");
    if (boxes.size() == kMaxBoxes) return fail("too many avif boxes");
    Box box;
    std::uint64_t size = loadBE32(b.data() + p);
    box.typ = loadBE32(b.data() + p + 4);
    box.hdr = 8;
    // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
    if (size == 1) {
      if (left < 16) return fail("truncated avif largesize box");
      size = loadBE64(b.data() + p + 8);
      box.hdr = 16;
    } else if (size == 0) {
      // Size 0 extends the box to the end of the enclosing range.
      size = left;
      box.toEnd = true;
    }
    // The size must cover its own header and stay inside the range; since every header is at least
    // 8 bytes, p always advances.
    if (size < box.hdr || size > left)
      return fail(sformat("invalid avif box %s size %llu", quote(typeText(box.typ)).c_str(),
                          static_cast<unsigned long long>(size)));
    box.raw = b.subspan(p, static_cast<std::size_t>(size));
    boxes.push_back(box);
    p += static_cast<std::size_t>(size);
  }
  return boxes;
}

struct FullBox {
  int version = 0;
  std::uint32_t flags = 0;
  ByteView body;
};

Result<FullBox> parseFullHeader(ByteView payload) {
  if (payload.size() < 4) return fail("truncated avif fullbox");
  // The version is byte 0 and the flags are bytes 1 to 3 big-endian; example: 00 00 00 01 gives
  // version 0, flags 1.
  return FullBox{payload[0], std::uint32_t{payload[1]} << 16 | std::uint32_t{payload[2]} << 8 | payload[3],
                 payload.subspan(4)};
}

// Only infe versions 2 and 3 are read; the item ID is 16 bits in version 2 and 32 bits in version
// 3.
Status parseInfe(const Box& box, Item& item) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  if (fb->version != 2 && fb->version != 3)
    return fail(sformat("avif infe version %d unsupported", fb->version));
  Fields r(fb->body);
  item.id = static_cast<std::uint32_t>(r.u(fb->version == 2 ? 2 : 4));
  r.u(2);  // item_protection_index
  item.itemType = static_cast<std::uint32_t>(r.u(4));
  r.cstring();  // item_name
  // content_type follows item_name only for "mime" items; any later content_encoding is not read.
  if (item.itemType == fcc("mime")) item.contentType = std::string(r.cstring());
  item.infe = box.raw;
  // A truncation anywhere above is reported once here, through the sticky status.
  return r.status();
}

Status parseIinf(AvifFile& f, const Box& box) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  f.iinfVersion = fb->version;
  Fields r(fb->body);
  // The entry count is 16 bits in version 0 and 32 bits otherwise.
  const std::uint64_t count = r.u(fb->version == 0 ? 2 : 4);
  if (!r.ok()) return fail("truncated avif iinf");
  auto boxes = parseBoxes(r.rest());
  if (!boxes) return fail(boxes.error());
  // The count must equal the number of child boxes exactly, and every child must be an infe.
  if (boxes->size() != count) return fail("avif iinf count mismatch");
  f.items.reserve(boxes->size());
  for (const Box& b : *boxes) {
    if (b.typ != fcc("infe"))
      return fail(sformat("avif iinf expected infe, got %s", quote(typeText(b.typ)).c_str()));
    Item item;
    VESK_TRY(parseInfe(b, item));
    f.items.push_back(std::move(item));
  }
  return ok();
}

Status parseIloc(AvifFile& f, const Box& box) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  Iloc& il = f.iloc;
  il.version = fb->version;
  il.flags = fb->flags;
  if (il.version > 2) return fail(sformat("avif iloc version %d unsupported", il.version));
  Fields r(fb->body);
  // Four 4-bit widths are packed in 16 bits: offset, length, base, then index (read only from
  // version 1). Example: 0x4400 gives offset 4, length 4, base 0.
  const auto sizes = static_cast<unsigned>(r.u(2));
  il.offsetSize = int(sizes >> 12 & 15);
  il.lengthSize = int(sizes >> 8 & 15);
  il.baseSize = int(sizes >> 4 & 15);
  il.indexSize = il.version >= 1 ? int(sizes & 15) : 0;
  for (int s : {il.offsetSize, il.lengthSize, il.baseSize, il.indexSize})
    if (!validIntSize(s)) return fail(sformat("invalid avif integer size %d", s));
  // The item count and the item IDs are 16 bits before version 2 and 32 bits from version 2.
  const std::uint64_t count = r.u(il.version < 2 ? 2 : 4);
  VESK_TRY(r.status());
  if (count > kMaxEntries) return fail("too many avif items");
  const bool hasIndex = il.version >= 1 && il.indexSize > 0;
  std::size_t totalExtents = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    Location loc;
    loc.id = static_cast<std::uint32_t>(r.u(il.version < 2 ? 2 : 4));
    // The construction method is the low 4 bits of a 16-bit field that only versions 1 and 2 have.
    if (il.version >= 1) loc.method = static_cast<int>(r.u(2) & 15);
    loc.dref = static_cast<std::uint16_t>(r.u(2));
    loc.base = r.u(il.baseSize);
    const std::uint64_t extents = r.u(2);
    VESK_TRY(r.status());
    totalExtents += extents;
    // The cap is checked before reserve, so a crafted extent count cannot make a large allocation.
    if (totalExtents > kMaxExtents) return fail("too many avif extents");
    loc.extents.reserve(extents);
    for (std::uint64_t e = 0; e < extents; ++e) {
      Extent x;
      // extent_index is present only from version 1 and with a non-zero index width.
      if (hasIndex) x.index = r.u(il.indexSize);
      x.offset = r.u(il.offsetSize);
      x.length = r.u(il.lengthSize);
      VESK_TRY(r.status());
      loc.extents.push_back(x);
    }
    il.items.push_back(std::move(loc));
  }
  // The iloc body must be consumed exactly; leftover bytes are refused.
  if (r.remaining() != 0) return fail("trailing bytes in avif iloc");
  return ok();
}

Status parseIref(AvifFile& f, const Box& box) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  f.irefVersion = fb->version;
  f.irefFlags = fb->flags;
  // Item IDs are 16 bits in version 0 and 32 bits otherwise.
  const int idSize = fb->version == 0 ? 2 : 4;
  auto boxes = parseBoxes(fb->body);
  if (!boxes) return fail(boxes.error());
  // Each child box is one reference whose box type is the reference type, from one item to n
  // items; the child types are not checked.
  for (const Box& b : *boxes) {
    Fields r(b.payload());
    Ref ref;
    ref.typ = b.typ;
    ref.from = static_cast<std::uint32_t>(r.u(idSize));
    const std::uint64_t n = r.u(2);
    VESK_TRY(r.status());
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto to = static_cast<std::uint32_t>(r.u(idSize));
      VESK_TRY(r.status());
      ref.to.push_back(to);
    }
    f.refs.push_back(std::move(ref));
  }
  return ok();
}

Status parseIPMA(AvifFile& f, const Box& box) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  f.ipmaVersion = fb->version;
  f.ipmaFlags = fb->flags;
  const int idSize = fb->version == 0 ? 2 : 4;
  // Flag bit 0 selects 16-bit associations with a 15-bit property index, else 8-bit ones with a
  // 7-bit index.
  const bool wide = fb->flags & 1;
  Fields r(fb->body);
  const std::uint64_t count = r.u(4);
  VESK_TRY(r.status());
  for (std::uint64_t i = 0; i < count; ++i) {
    if (f.ipma.size() == kMaxEntries) return fail("too many avif associations");
    IPMAEntry e;
    e.itemID = static_cast<std::uint32_t>(r.u(idSize));
    // The association count is one byte, so at most 255 per entry.
    const std::uint64_t n = r.u(1);
    for (std::uint64_t j = 0; j < n && r.ok(); ++j) {
      const std::uint64_t a = r.u(wide ? 2 : 1);
      const unsigned topBit = wide ? 0x8000 : 0x80;
      // The top bit is the essential flag and the rest is the property index; example: the narrow
      // value 0x83 is essential with index 3.
      e.assoc.push_back({(a & topBit) != 0, static_cast<std::uint32_t>(a & (topBit - 1))});
    }
    VESK_TRY(r.status());
    f.ipma.push_back(std::move(e));
  }
  return ok();
}

Status parseIprp(AvifFile& f, const Box& box) {
  auto boxes = parseBoxes(box.payload());
  if (!boxes) return fail(boxes.error());
  for (const Box& b : *boxes) {
    if (b.typ == fcc("ipco")) {
      if (f.hasIpco) return fail("avif duplicate \"ipco\" box");
      f.hasIpco = true;
      auto props = parseBoxes(b.payload());
      if (!props) return fail(props.error());
      // props keeps the ipco order, which is what the ipma property indexes count in.
      f.props = std::move(*props);
    } else if (b.typ == fcc("ipma")) {
      if (f.hasIpma) return fail("avif duplicate \"ipma\" box");
      f.hasIpma = true;
      VESK_TRY(parseIPMA(f, b));
    } else {
      // Other iprp children are kept as they are.
      f.iprpExtras.push_back(b);
    }
  }
  return ok();
}

// Which data references name this file ("url " entries with the
// self-contained flag). Lenient: anything unreadable leaves the list short,
// and items using such an entry are refused when read.
void parseDinf(AvifFile& f, const Box& box) {
  auto boxes = parseBoxes(box.payload());
  if (!boxes) return;
  for (const Box& b : *boxes) {
    if (b.typ != fcc("dref")) continue;
    auto fb = parseFullHeader(b.payload());
    // The 4-byte entry count after the dref header is skipped and not checked against the entries
    // found.
    if (!fb || fb->body.size() < 4) return;
    auto entries = parseBoxes(fb->body.subspan(4));
    if (!entries) return;
    for (const Box& e : *entries) {
      auto efb = parseFullHeader(e.payload());
      // One flag per entry in order, so data reference n maps to drefSelf[n - 1]; an entry whose
      // header cannot be read counts as not self-contained.
      f.drefSelf.push_back(efb && (efb->flags & 1) != 0);
    }
    // Only the first dref is read.
    return;
  }
}

Status parseMeta(AvifFile& f, const Box& box) {
  auto fb = parseFullHeader(box.payload());
  if (!fb) return fail(fb.error());
  f.metaVersion = fb->version;
  f.metaFlags = fb->flags;
  auto children = parseBoxes(fb->body);
  if (!children) return fail(children.error());
  // All children are kept, known or not, so they stay available after parsing.
  f.metaChildren = std::move(*children);
  std::unordered_set<std::uint32_t> seen;
  for (const Box& c : f.metaChildren) {
    const bool tracked = c.typ == fcc("iinf") || c.typ == fcc("iloc") || c.typ == fcc("iref") ||
                         c.typ == fcc("iprp") || c.typ == fcc("idat") || c.typ == fcc("dinf");
    // A second table would be rewritten ambiguously: refuse rather than guess.
    if (tracked && !seen.insert(c.typ).second)
      return fail(sformat("avif duplicate %s box", quote(typeText(c.typ)).c_str()));
    if (c.typ == fcc("iinf")) {
      VESK_TRY(parseIinf(f, c));
    } else if (c.typ == fcc("iloc")) {
      VESK_TRY(parseIloc(f, c));
    } else if (c.typ == fcc("iref")) {
      VESK_TRY(parseIref(f, c));
    } else if (c.typ == fcc("iprp")) {
      VESK_TRY(parseIprp(f, c));
    } else if (c.typ == fcc("idat")) {
      // The idat payload is what construction method 1 extents point into.
      f.idat = c.payload();
    } else if (c.typ == fcc("dinf")) {
      // A bad dinf is not an error here; readItem refuses items whose reference it cannot confirm.
      parseDinf(f, c);
    }
  }
  return ok();
}

// The major brand is at offset 0; compatible brands start at 8, after the minor version, in 4-byte
// steps, and a partial last brand is ignored.
bool ftypAccepts(ByteView payload) {
  if (payload.size() < 8) return false;
  auto brand = [&](std::size_t at) {
    const std::string_view b = fourcc(payload.data() + at);
    return b == "avif" || b == "avis";
  };
  if (brand(0)) return true;
  for (std::size_t at = 8; payload.size() - at >= 4; at += 4)
    if (brand(at)) return true;
  return false;
}

}  // namespace

// The boxes and items hold views into data, so data must outlive the result.
Result<AvifFile> parseAVIF(ByteView data) {
  AvifFile f;
  f.data = data;
  auto top = parseBoxes(data);
  if (!top) return fail(top.error());
  f.top = std::move(*top);
  bool brand = false, meta = false;
  for (const Box& b : f.top) {
    if (b.typ == fcc("ftyp")) {
      // The order of ftyp and meta is not checked; each only has to appear.
      if (!ftypAccepts(b.payload())) return fail("not an avif");
      brand = true;
    } else if (b.typ == fcc("meta")) {
      if (meta) return fail("avif duplicate \"meta\" box");
      VESK_TRY(parseMeta(f, b));
      meta = true;
    } else if (b.typ == fcc("moov")) {
      // A moov box, as in an image sequence, is refused at once.
      return fail("avif sequence metadata strip not implemented");
    }
  }
  if (!brand || !meta) return fail("not an avif");
  return f;
}

// Only Exif, mime, iptc and "uri " items are metadata; other item types, such as coded images,
// give None.
MetaCategory avifItemCategory(const Item& item) {
  if (item.itemType == fcc("Exif")) return MetaCategory::EXIF;
  if (item.itemType == fcc("mime")) {
    const std::string ct = asciiLower(item.contentType);
    // The content type is matched case-insensitively by substring, and XMP is tested before IPTC.
    if (ct.find("rdf+xml") != std::string::npos || ct.find("xmp") != std::string::npos)
      return MetaCategory::XMP;
    if (ct.find("iptc") != std::string::npos || ct.find("photoshop") != std::string::npos)
      return MetaCategory::IPTC;
    return MetaCategory::Other;
  }
  if (item.itemType == fcc("iptc")) return MetaCategory::IPTC;
  if (item.itemType == fcc("uri ")) return MetaCategory::Other;
  return MetaCategory::None;
}

// Only a colr property whose colour type is "prof" or "rICC" holds an ICC profile; other colour
// types do not count.
bool isICCProfile(const Box& prop) {
  if (prop.typ != fcc("colr")) return false;
  const ByteView p = prop.payload();
  return p.size() >= 4 && (startsWith(p, "prof") || startsWith(p, "rICC"));
}

bool isOtherBox(const Box& b) { return b.typ == fcc("udta") || b.typ == fcc("uuid"); }

CategorySet present(const AvifFile& f) {
  CategorySet s;
  for (const Item& it : f.items) s.add(avifItemCategory(it));
  for (const Box& p : f.props)
    if (isICCProfile(p)) s.add(MetaCategory::ICC);
  // Only the top-level boxes and meta's direct children are searched for udta and uuid boxes.
  for (const auto* boxes : {&f.top, &f.metaChildren})
    for (const Box& b : *boxes)
      if (isOtherBox(b)) s.add(MetaCategory::Other);
  return s;
}

// Collects the item's extents as views: construction method 0 reads from the whole file, method 1
// from idat, and any other method is refused.
Result<Payload> readItem(const AvifFile& f, const Location& loc) {
  Payload out{loc.id, loc.method, {}, 0};
  if (loc.method != 0 && loc.method != 1)
    return fail(sformat("avif construction method %d unsupported", loc.method));
  // Data reference 0 means this file; any other must be a listed entry flagged as self-contained.
  if (loc.method == 0 && loc.dref != 0 && (loc.dref > f.drefSelf.size() || !f.drefSelf[loc.dref - 1]))
    return fail(sformat("avif data reference %d unsupported", loc.dref));
  const ByteView src = loc.method == 0 ? f.data : f.idat;
  for (const Extent& x : loc.extents) {
    // Length 0 means "to the end of the data": not relocatable as such.
    if (x.length == 0) return fail("avif extent length 0 unsupported");
    const std::uint64_t start = loc.base + x.offset;
    // An unsigned sum smaller than base means base + offset overflowed.
    const bool wrapped = start < loc.base;
    if (wrapped || !fits(start, x.length, src.size()))
      return fail(loc.method == 0 ? "avif extent out of range" : "avif idat extent out of range");
    out.parts.push_back(src.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(x.length)));
    // size is the sum of the extent lengths, which is the item's length once the parts are joined.
    out.size += x.length;
  }
  return out;
}

}  // namespace vesk::container::avif
