// AVIF (ISO BMFF + HEIF items) metadata probing and stripping.
#include "container/strip_avif.h"

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strings.h"
#include "container/avif_file.h"

namespace vesk::container {
namespace {

using namespace avif;

// ---- writing ----

Status putUint(Bytes& out, std::uint64_t v, int size) {
  // Writes v big-endian in exactly size bytes. The range check is skipped at size 8 because
  // shifting a 64-bit value by 64 is undefined. Example: v=300, size=1 gives 300>>8=1 and an
  // error; size=2 writes 01 2C. A size of 0 writes nothing and accepts only v=0.
  if (size < 8 && (v >> (8 * size)) != 0)
    return fail(
        sformat("avif value %llu does not fit in %d bytes", static_cast<unsigned long long>(v), size));
  for (int s = 8 * (size - 1); s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  return ok();
}

// The full-box prefix is one version byte followed by the 24-bit flags, high byte first.
void appendFullHeader(Bytes& out, int version, std::uint32_t flags) {
  out.push_back(static_cast<std::uint8_t>(version));
  out.push_back(static_cast<std::uint8_t>(flags >> 16));
  out.push_back(static_cast<std::uint8_t>(flags >> 8));
  out.push_back(static_cast<std::uint8_t>(flags));
}

// Uses the compact form (32-bit size counting the 8-byte header) while it fits; otherwise uses 16
// bytes: size field 1, the type, then a 64-bit total size.
std::size_t boxHeaderSize(std::uint64_t payloadSize) {
  return payloadSize + 8 <= std::numeric_limits<std::uint32_t>::max() ? 8 : 16;
}

void appendBoxHeader(Bytes& out, std::uint32_t typ, std::uint64_t payloadSize) {
  if (boxHeaderSize(payloadSize) == 8) {
    appendBE32(out, static_cast<std::uint32_t>(payloadSize + 8));
    appendBE32(out, typ);
  } else {
    appendBE32(out, 1);
    appendBE32(out, typ);
    appendBE64(out, payloadSize + 16);
  }
}

void appendBox(Bytes& out, std::uint32_t typ, ByteView payload) {
  appendBoxHeader(out, typ, payload.size());
  appendBytes(out, payload);
}

// A box copied unchanged, except that one which ran to the end of its
// sequence gets its real size: it may no longer be last.
void copyBox(Bytes& out, const Box& b) {
  if (b.toEnd)
    appendBox(out, b.typ, b.payload());
  else
    appendBytes(out, b.raw);
}

// One "iloc" entry to be written. For method 0 items, base receives the absolute file offset in
// the second layout pass and offset stays 0. For method 1 items, offset is the position inside the
// new "idat". length is the item's whole size, written as a single extent.
struct NewLocation {
  std::uint32_t id = 0;
  int method = 0;
  std::uint16_t dref = 0;
  std::uint64_t base = 0, offset = 0, length = 0;
};

// Everything rebuild gathers before encoding. items points into the AvifFile, so that file must
// outlive this. keepProp and the old property order share one index, and sizes carries only field
// widths, never items.
struct Rebuilt {
  std::vector<const Item*> items;
  Iloc sizes;  // version, flags and field sizes; no items
  std::vector<NewLocation> locations;
  Bytes idat;
  std::vector<Ref> refs;
  std::vector<IPMAEntry> ipma;
  std::vector<bool> keepProp;
  bool removeOther = false;
};

// Version 0 stores a 16-bit item count and later versions a 32-bit one. Each kept "infe" box is
// copied as its raw bytes.
Bytes encodeIinf(const AvifFile& f, const Rebuilt& r) {
  Bytes body;
  appendFullHeader(body, f.iinfVersion, 0);
  if (f.iinfVersion == 0)
    appendBE16(body, static_cast<std::uint16_t>(r.items.size()));
  else
    appendBE32(body, static_cast<std::uint32_t>(r.items.size()));
  for (const Item* it : r.items) appendBytes(body, it->infe);
  return body;
}

// The item id takes 16 bits below version 2 and 32 from version 2. The construction method field
// exists only from version 1. Each entry gets at most one extent, because rebuild makes each
// item's data contiguous, and any extent index is written as 0.
Status writeIlocItem(Bytes& body, const Iloc& s, const NewLocation& loc) {
  VESK_TRY(putUint(body, loc.id, s.version < 2 ? 2 : 4));
  if (s.version >= 1) appendBE16(body, static_cast<std::uint16_t>(loc.method & 15));
  appendBE16(body, loc.dref);
  VESK_TRY(putUint(body, loc.base, s.baseSize));
  // An item without data keeps no extent: a zero length would mean "to the end".
  if (loc.length == 0) {
    appendBE16(body, 0);
    return ok();
  }
  appendBE16(body, 1);
  if (s.version >= 1 && s.indexSize > 0) VESK_TRY(putUint(body, 0, s.indexSize));
  VESK_TRY(putUint(body, loc.offset, s.offsetSize));
  return putUint(body, loc.length, s.lengthSize);
}

Result<Bytes> encodeIloc(const Rebuilt& r) {
  const Iloc& s = r.sizes;
  Bytes body;
  appendFullHeader(body, s.version, s.flags);
  // Four 4-bit field sizes are packed into 16 bits. Example: offset 4, length 4, base 4 and index
  // 0 give 0x4440. Below version 1 the low nibble is reserved and written as 0.
  appendBE16(body, static_cast<std::uint16_t>(s.offsetSize << 12 | s.lengthSize << 8 | s.baseSize << 4 |
                                              (s.version >= 1 ? s.indexSize : 0)));
  VESK_TRY(putUint(body, r.locations.size(), s.version < 2 ? 2 : 4));
  for (const NewLocation& loc : r.locations) VESK_TRY(writeIlocItem(body, s, loc));
  return body;
}

Result<Bytes> encodeIref(const AvifFile& f, const Rebuilt& r) {
  // Each reference becomes one child box of its own type, holding the from id, a 16-bit count and
  // the to ids. Ids are 16-bit in version 0 and 32-bit otherwise, and the original flags are kept.
  const int idSize = f.irefVersion == 0 ? 2 : 4;
  Bytes body;
  appendFullHeader(body, f.irefVersion, f.irefFlags);
  for (const Ref& ref : r.refs) {
    Bytes inner;
    VESK_TRY(putUint(inner, ref.from, idSize));
    appendBE16(inner, static_cast<std::uint16_t>(ref.to.size()));
    for (std::uint32_t to : ref.to) VESK_TRY(putUint(inner, to, idSize));
    appendBox(body, ref.typ, inner);
  }
  return body;
}

Result<Bytes> encodeIPMA(const AvifFile& f, const Rebuilt& r) {
  const int idSize = f.ipmaVersion == 0 ? 2 : 4;
  // Flag bit 0 selects 16-bit associations (a 15-bit index under the essential bit); otherwise
  // each association is one byte with a 7-bit index. The indices come from rebuild's renumbering.
  const bool wide = f.ipmaFlags & 1;
  Bytes body;
  appendFullHeader(body, f.ipmaVersion, f.ipmaFlags);
  appendBE32(body, static_cast<std::uint32_t>(r.ipma.size()));
  for (const IPMAEntry& e : r.ipma) {
    VESK_TRY(putUint(body, e.itemID, idSize));
    body.push_back(static_cast<std::uint8_t>(e.assoc.size()));
    for (const Assoc& a : e.assoc) {
      if (wide)
        appendBE16(body, static_cast<std::uint16_t>((a.essential ? 0x8000 : 0) | a.index));
      else
        body.push_back(static_cast<std::uint8_t>((a.essential ? 0x80 : 0) | a.index));
    }
  }
  return body;
}

Result<Bytes> encodeIprp(const AvifFile& f, const Rebuilt& r) {
  Bytes body;
  if (f.hasIpco) {
    Bytes ipco;
    // Kept properties keep their original relative order, so the numbers handed out in rebuild
    // match their new 1-based positions in "ipco".
    for (std::size_t i = 0; i < f.props.size(); ++i)
      if (r.keepProp[i]) copyBox(ipco, f.props[i]);
    appendBox(body, fcc("ipco"), ipco);
  }
  if (f.hasIpma) {
    auto ipma = encodeIPMA(f, r);
    if (!ipma) return ipma;
    appendBox(body, fcc("ipma"), *ipma);
  }
  for (const Box& b : f.iprpExtras) copyBox(body, b);
  return body;
}

// The new "meta": the original children in order, the item tables rebuilt.
Result<Bytes> buildMeta(const AvifFile& f, const Rebuilt& r) {
  Bytes body;
  appendFullHeader(body, f.metaVersion, f.metaFlags);
  for (const Box& c : f.metaChildren) {
    if (c.typ == fcc("iinf")) {
      appendBox(body, c.typ, encodeIinf(f, r));
    } else if (c.typ == fcc("iloc")) {
      auto b = encodeIloc(r);
      if (!b) return b;
      appendBox(body, c.typ, *b);
    } else if (c.typ == fcc("iref")) {
      // An "iref" with no references left is omitted entirely.
      if (r.refs.empty()) continue;
      auto b = encodeIref(f, r);
      if (!b) return b;
      appendBox(body, c.typ, *b);
    } else if (c.typ == fcc("iprp")) {
      auto b = encodeIprp(f, r);
      if (!b) return b;
      appendBox(body, c.typ, *b);
    } else if (c.typ == fcc("idat")) {
      // "idat" is written only when some kept item stores its bytes there.
      if (!r.idat.empty()) appendBox(body, c.typ, r.idat);
    } else if (isOtherBox(c) && r.removeOther) {
      continue;
    } else {
      copyBox(body, c);
    }
  }
  Bytes out;
  appendBox(out, fcc("meta"), body);
  return out;
}

Result<Bytes> rebuild(const AvifFile& f, CategorySet remove) {
  Rebuilt r;
  r.removeOther = remove.has(MetaCategory::Other);

  // 1. Items to drop, items to keep.
  std::unordered_set<std::uint32_t> dropIDs;
  for (const Item& it : f.items)
    if (remove.has(avifItemCategory(it))) dropIDs.insert(it.id);
  for (const Item& it : f.items)
    if (!dropIDs.contains(it.id)) r.items.push_back(&it);
  if (r.items.empty()) return fail("avif strip would remove every item");

  // 2. Properties kept and their new 1-based numbers.
  std::vector<std::uint32_t> newIndex(f.props.size(), 0);
  r.keepProp.resize(f.props.size());
  std::uint32_t next = 1;
  for (std::size_t i = 0; i < f.props.size(); ++i) {
    // Only ICC properties are ever dropped, even if no kept item uses a given property any more.
    // Example: properties [A, ICC, B] with ICC removed get newIndex [1, 0, 2].
    r.keepProp[i] = !(remove.has(MetaCategory::ICC) && isICCProfile(f.props[i]));
    if (r.keepProp[i]) newIndex[i] = next++;
  }

  // 3. The kept items' bytes. Items may share bytes, so the total is bounded
  // by the input size to keep a crafted file from multiplying its output.
  std::unordered_map<std::uint32_t, const Location*> locByID;
  // For a duplicated item id, try_emplace keeps the first location.
  for (const Location& loc : f.iloc.items) locByID.try_emplace(loc.id, &loc);
  std::vector<Payload> payloads;
  std::uint64_t total = 0;
  for (const Item* it : r.items) {
    auto found = locByID.find(it->id);
    if (found == locByID.end()) return fail(sformat("avif item %u missing iloc", it->id));
    auto p = readItem(f, *found->second);
    if (!p) return fail(p.error());
    total += p->size;
    if (total > f.data.size()) return fail("avif item data exceeds file size");
    payloads.push_back(std::move(*p));
  }

  // 4. and 7. New idat and locations (file offsets are filled in below).
  r.sizes.version = f.iloc.version;
  r.sizes.flags = f.iloc.flags;
  // A field width of 0 in the input is widened to 4, because every rebuilt entry writes a real
  // base, offset and length; at width 0 putUint would refuse any non-zero value.
  r.sizes.offsetSize = f.iloc.offsetSize ? f.iloc.offsetSize : 4;
  r.sizes.lengthSize = f.iloc.lengthSize ? f.iloc.lengthSize : 4;
  r.sizes.baseSize = f.iloc.baseSize ? f.iloc.baseSize : 4;
  r.sizes.indexSize = f.iloc.version >= 1 ? f.iloc.indexSize : 0;
  std::uint64_t mdatSize = 0;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    const Payload& p = payloads[i];
    // The lookup cannot miss, since every payload was read through locByID above.
    NewLocation loc{p.id, p.method, locByID.at(p.id)->dref, 0, 0, p.size};
    // Method 1 items are appended to the new "idat" with offsets relative to its start; the size
    // of every other item is added to mdatSize.
    if (p.method == 1) {
      loc.offset = r.idat.size();
      for (ByteView part : p.parts) appendBytes(r.idat, part);
    } else {
      mdatSize += p.size;
    }
    r.locations.push_back(loc);
  }

  // 5. Associations of the kept items with the kept properties.
  for (const IPMAEntry& e : f.ipma) {
    if (dropIDs.contains(e.itemID)) continue;
    IPMAEntry ne{e.itemID, {}};
    // Associations that point outside the property list or at a removed property are dropped, and
    // the rest are renumbered. An entry whose associations all went is still written, empty.
    for (const Assoc& a : e.assoc)
      if (a.index >= 1 && a.index <= f.props.size() && r.keepProp[a.index - 1])
        ne.assoc.push_back({a.essential, newIndex[a.index - 1]});
    r.ipma.push_back(std::move(ne));
  }

  // 6. References between kept items.
  for (const Ref& ref : f.refs) {
    if (dropIDs.contains(ref.from)) continue;
    Ref nr{ref.typ, ref.from, {}};
    for (std::uint32_t to : ref.to)
      if (!dropIDs.contains(to)) nr.to.push_back(to);
    // A reference with no target left is removed.
    if (!nr.to.empty()) r.refs.push_back(std::move(nr));
  }

  // 8. to 11. Lay out: leading boxes, meta, mdat; then fill the file offsets.
  auto draft = buildMeta(f, r);
  if (!draft) return draft;
  Bytes out;
  for (const Box& b : f.top) {
    // The old "meta" and "mdat" are replaced. Every other top-level box is copied in its original
    // order, all of them ahead of the new "meta".
    if (b.typ == fcc("meta") || b.typ == fcc("mdat") || (r.removeOther && isOtherBox(b))) continue;
    copyBox(out, b);
  }
  const std::size_t mdatHeader = boxHeaderSize(mdatSize);
  std::uint64_t at = out.size() + draft->size() + mdatHeader;
  for (NewLocation& loc : r.locations) {
    if (loc.method != 0) continue;
    loc.base = at;
    at += loc.length;
  }
  // A base too wide for its field fails here through putUint.
  auto meta = buildMeta(f, r);
  if (!meta) return meta;
  if (meta->size() != draft->size()) return fail("avif meta size changed while filling iloc");

  // 12. Output.
  appendBytes(out, *meta);
  // The method 0 payloads are written in the same order in which their bases were assigned, so
  // each base points at its own bytes. With no such payload, no "mdat" is written.
  if (mdatSize > 0) {
    appendBoxHeader(out, fcc("mdat"), mdatSize);
    for (const Payload& p : payloads)
      if (p.method == 0)
        for (ByteView part : p.parts) appendBytes(out, part);
  }
  return out;
}

// A strip is needed only when at least one category found in the file is also asked to be removed.
bool needsStrip(const AvifFile& f, CategorySet remove) { return present(f).intersects(remove); }

}  // namespace

Result<CategorySet> probeAVIFMetadata(ByteView b) {
  auto f = parseAVIF(b);
  if (!f) return fail(f.error());
  return present(*f);
}

// Each "iloc" entry is resolved with readItem, and the first one that fails stops the check,
// naming its item id.
Status checkAVIFItemLocations(ByteView b) {
  auto f = parseAVIF(b);
  if (!f) return fail(f.error());
  for (const Location& loc : f->iloc.items) {
    auto p = readItem(*f, loc);
    if (!p) return fail(sformat("avif item %u: %s", loc.id, p.error().text.c_str()));
  }
  return ok();
}

Result<std::vector<std::pair<std::uint32_t, Bytes>>> avifItemData(ByteView b) {
  auto f = parseAVIF(b);
  if (!f) return fail(f.error());
  std::vector<std::pair<std::uint32_t, Bytes>> out;
  for (const Location& loc : f->iloc.items) {
    auto p = readItem(*f, loc);
    if (!p) return fail(p.error());
    Bytes data;
    // Multi-extent items are joined into one buffer in extent order.
    for (ByteView part : p->parts) appendBytes(data, part);
    out.emplace_back(loc.id, std::move(data));
  }
  return out;
}

Result<Bytes> stripAVIFMetadata(ByteView b, CategorySet remove) {
  auto f = parseAVIF(b);
  if (!f) return fail(f.error());
  // When nothing needs removing, the input is returned as a plain copy and never rebuilt.
  if (!needsStrip(*f, remove)) return toBytes(b);
  auto out = rebuild(*f, remove);
  if (!out) return out;
  // Never hand back a file whose item tables do not hold together.
  if (auto check = checkAVIFItemLocations(*out); !check)
    return fail(wrapError("avif rebuild self-check", check.error()));
  return out;
}

}  // namespace vesk::container
