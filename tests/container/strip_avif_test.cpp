// AVIF item-table rewriting on hand-built files: which items, references,
// associations and properties survive, where the kept data lands, and how
// malformed tables are refused.
#include "container/strip_avif.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container/metadata.h"
#include "container/read_file.h"
#include "container/strip_fixtures.h"
#include "pipeline/strip_meta.h"

namespace vesk::container {
namespace {

using namespace vesk::test::strip;
using C = MetaCategory;

// ---- a small ISO BMFF writer ----

Bytes box(std::string_view type, const Bytes& payload) {
  // The 32-bit size counts the 8-byte header, so a 4-byte payload gives size 12; a 64-bit
  // largesize is never written.
  Bytes b;
  appendBE32(b, static_cast<std::uint32_t>(payload.size() + 8));
  appendText(b, type);
  appendBytes(b, payload);
  return b;
}
// Writes the version byte, then the 24-bit flags big-endian, then the body, all inside a plain
// box.
Bytes fullBox(std::string_view type, int version, std::uint32_t flags, const Bytes& body) {
  Bytes p{static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(flags >> 16),
          static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)};
  appendBytes(p, body);
  return box(type, p);
}
// Writes v big-endian in size bytes, so putN(b, 0x0102, 2) gives 01 02. Size 0 writes nothing
// because s starts at -8, which is how absent iloc fields are left out.
void putN(Bytes& b, std::uint64_t v, int size) {
  for (int s = 8 * (size - 1); s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes the major brand, minor version 0, then the compatible brands. The brand is a parameter so
// a test can build a heic file.
Bytes ftyp(std::string_view major = "avif") {
  Bytes p = bytesOf(major);
  appendBE32(p, 0);
  appendText(p, "mif1miaf");
  return box("ftyp", p);
}
// Version-2 body: 16-bit item ID, protection index 0, four-character type and an empty
// NUL-terminated name; mime items add a NUL-terminated content type. The version only goes into
// the header, so other versions keep this same body.
Bytes infe(std::uint16_t id, std::string_view type, std::string_view contentType = {}, int version = 2) {
  Bytes p;
  appendBE16(p, id);
  appendBE16(p, 0);
  appendText(p, type);
  p.push_back(0);  // empty name
  if (type == "mime") {
    appendText(p, contentType);
    p.push_back(0);
  }
  return fullBox("infe", version, 0, p);
}
// The count is passed apart from the entries so a test can make them disagree.
Bytes iinf(const std::vector<Bytes>& entries, std::uint16_t count) {
  Bytes p;
  appendBE16(p, count);
  for (const Bytes& e : entries) appendBytes(p, e);
  return fullBox("iinf", 0, 0, p);
}

// In the reference file, method 0 addresses bytes of the file and method 1 addresses bytes inside
// idat; dref is written as the data reference index.
struct Loc {
  std::uint32_t id;
  int method;
  std::uint64_t base;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
  std::uint16_t dref = 0;
};
struct IlocShape {
  int version = 1, offsetSize = 4, lengthSize = 4, baseSize = 4, indexSize = 0;
};
// The first 16 bits pack four 4-bit sizes, so the default shape writes 0x4440. Below version 2,
// item counts and IDs are 16-bit; version 2 uses 32-bit. The construction method exists only from
// version 1. Extent indexes are written only when indexSize is nonzero and the version is at least
// 1.
Bytes iloc(const IlocShape& s, const std::vector<Loc>& locs) {
  Bytes p;
  appendBE16(
      p, static_cast<std::uint16_t>(s.offsetSize << 12 | s.lengthSize << 8 | s.baseSize << 4 | s.indexSize));
  putN(p, locs.size(), s.version < 2 ? 2 : 4);
  for (const Loc& l : locs) {
    putN(p, l.id, s.version < 2 ? 2 : 4);
    if (s.version >= 1) appendBE16(p, static_cast<std::uint16_t>(l.method));
    appendBE16(p, l.dref);
    putN(p, l.base, s.baseSize);
    appendBE16(p, static_cast<std::uint16_t>(l.extents.size()));
    for (auto [off, len] : l.extents) {
      if (s.version >= 1 && s.indexSize) putN(p, 0, s.indexSize);
      putN(p, off, s.offsetSize);
      putN(p, len, s.lengthSize);
    }
  }
  return fullBox("iloc", s.version, 0, p);
}
// Writes one reference with 16-bit IDs: source item, target count and targets. The type is the
// reference kind, such as cdsc or dimg.
Bytes ref(std::string_view type, std::uint16_t from, std::vector<std::uint16_t> to) {
  Bytes p;
  appendBE16(p, from);
  appendBE16(p, static_cast<std::uint16_t>(to.size()));
  for (auto t : to) appendBE16(p, t);
  return box(type, p);
}
// Each association is one byte: bit 7 marks it essential, and the low seven bits hold the
// property's 1-based index in ipco, so {true, 1} gives 0x81.
Bytes ipmaEntry(std::uint16_t item, std::vector<std::pair<bool, int>> assoc) {
  Bytes p;
  appendBE16(p, item);
  p.push_back(static_cast<std::uint8_t>(assoc.size()));
  for (auto [essential, index] : assoc)
    p.push_back(static_cast<std::uint8_t>((essential ? 0x80 : 0) | index));
  return p;
}
Bytes ipma(const std::vector<Bytes>& entries) {
  Bytes p;
  appendBE32(p, static_cast<std::uint32_t>(entries.size()));
  for (const Bytes& e : entries) appendBytes(p, e);
  return fullBox("ipma", 0, 0, p);
}
Bytes colr(std::string_view kind, std::string_view rest) {
  return box("colr", cat({bytesOf(kind), bytesOf(rest)}));
}

// Distinct texts let each item's extents be checked by content after the rewrite.
const Bytes kImage1 = bytesOf("IMAGE-PART-1"), kImage2 = bytesOf("IMAGE-PART-2"),
            kExif = bytesOf("EXIF-ITEM-DATA");
const Bytes kXMP = bytesOf("<xmp/>"), kGrid = bytesOf("GRIDDATA");

// What a test may change in the reference file.
struct Shape {
  IlocShape iloc;
  std::string brand = "avif";
  // Runs on the item locations before iloc is written, for both builds of meta.
  std::function<void(std::vector<Loc>&)> editLocs;
  // Children arrive as hdlr, pitm, iloc, iinf, iref, iprp, idat, so index 2 is iloc and index 3 is
  // iinf.
  std::function<void(std::vector<Bytes>&)> editMeta;  // the meta children
  std::function<void(std::vector<Bytes>&)> editTop;   // boxes after ftyp, before meta
};

// ftyp, [udta], meta {hdlr, pitm, iloc, iinf, iref, iprp, idat}, mdat.
// Items: 1 av01 image (two extents in mdat), 2 Exif (mdat), 3 XMP (idat),
// 4 grid (idat, after the XMP), 5 a "uri " item without data.
Bytes referenceAVIF(const Shape& s = {}) {
  // XMP fills idat bytes 0..6 and the grid fills bytes 6..14, matching the method-1 extents of
  // items 3 and 4.
  const Bytes idat = cat({kXMP, kGrid});
  // Inside mdat, the image halves lie at 0..12 and 12..24 and the Exif data at 24..38.
  const Bytes mdatPayload = cat({kImage1, kImage2, kExif});
  std::vector<Bytes> top{box("udta", bytesOf("user data"))};
  if (s.editTop) s.editTop(top);
  // Item 1 uses the mdat start as base with relative extents, while item 2 uses base 0 with an
  // absolute offset, so both addressing styles are exercised.
  auto metaFor = [&](std::uint64_t mdat) {
    std::vector<Loc> locs{{1, 0, mdat, {{0, 12}, {12, 12}}},
                          {2, 0, 0, {{mdat + 24, 14}}},
                          {3, 1, 0, {{0, 6}}},
                          {4, 1, 0, {{6, 8}}},
                          {5, 0, 0, {}}};
    if (s.editLocs) s.editLocs(locs);
    std::vector<Bytes> children{
        fullBox("hdlr", 0, 0, cat({Bytes(4, 0), bytesOf("pict"), Bytes(13, 0)})),
        fullBox("pitm", 0, 0, {0, 1}),
        iloc(s.iloc, locs),
        iinf({infe(1, "av01"), infe(2, "Exif"), infe(3, "mime", "application/rdf+xml"), infe(4, "grid"),
              infe(5, "uri ")},
             5),
        fullBox("iref", 0, 0, cat({ref("cdsc", 2, {1}), ref("cdsc", 3, {1, 4}), ref("dimg", 4, {1})})),
        box("iprp", cat({box("ipco", cat({colr("prof", "ICC-PROFILE"), box("ispe", Bytes(12, 1)),
                                          colr("nclx", std::string(7, '\1')), box("pixi", Bytes(8, 2))})),
                         ipma({ipmaEntry(1, {{true, 1}, {false, 2}, {true, 3}, {false, 4}}),
                               ipmaEntry(4, {{false, 2}, {true, 1}}), ipmaEntry(2, {{false, 9}})})})),
        box("idat", idat),
    };
    if (s.editMeta) s.editMeta(children);
    Bytes body;
    for (const Bytes& c : children) appendBytes(body, c);
    return fullBox("meta", 0, 0, body);
  };
  Bytes head = ftyp(s.brand);
  for (const Bytes& b : top) appendBytes(head, b);
  // Meta is first built with offset 0 only to measure it: every iloc field has a fixed width, so
  // its size does not depend on the value. The mdat payload then starts after ftyp, the top boxes,
  // meta and the 8-byte mdat header.
  const std::uint64_t mdatStart = head.size() + metaFor(0).size() + 8;
  return cat({head, metaFor(mdatStart), box("mdat", mdatPayload)});
}

// Payload of the box at path (meta and iref/iinf skip their full header).
Bytes boxAt(const Bytes& file, std::vector<std::string> path) {
  // Only meta has its 4 version and flag bytes skipped, and only when descending further, so other
  // full boxes keep them: hence the leading zero bytes in expected payloads. A size below 8 or
  // past the enclosing payload ends the scan of that level, and a missing box returns empty bytes.
  ByteView cur = file;
  for (std::size_t depth = 0; depth < path.size(); ++depth) {
    bool found = false;
    for (std::size_t p = 0; p + 8 <= cur.size();) {
      const std::uint32_t size = loadBE32(cur.data() + p);
      if (size < 8 || size > cur.size() - p) break;
      if (fourcc(cur.data() + p + 4) == path[depth]) {
        cur = cur.subspan(p + 8, size - 8);
        if (path[depth] == "meta" && depth + 1 < path.size()) cur = cur.subspan(4);
        found = true;
        break;
      }
      p += size;
    }
    if (!found) return {};
  }
  return Bytes(cur.begin(), cur.end());
}

// A failed extraction adds a test failure and yields an empty map; a repeated item ID keeps its
// last data.
std::map<std::uint32_t, Bytes> itemData(const Bytes& file) {
  auto items = avifItemData(file);
  EXPECT_TRUE(items) << items.error().text;
  std::map<std::uint32_t, Bytes> out;
  if (items)
    for (auto& [id, data] : *items) out[id] = data;
  return out;
}

TEST(StripAVIF, ProbeFindsItemsPropertiesAndBoxes) {
  const Bytes in = referenceAVIF();
  EXPECT_EQ(*probeAVIFMetadata(in), (CategorySet{C::EXIF, C::XMP, C::ICC, C::Other}));
  EXPECT_TRUE(checkAVIFItemLocations(in));
  EXPECT_EQ(*probeMetadata(in, ".avif"), (CategorySet{C::EXIF, C::XMP, C::ICC, C::Other}));
}

TEST(StripAVIF, RemovingEXIFDropsItemLocationAssociationAndReference) {
  const Bytes in = referenceAVIF();
  auto out = stripAVIFMetadata(in, {C::EXIF});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*probeAVIFMetadata(*out), (CategorySet{C::XMP, C::ICC, C::Other}));
  // Below, the ipma prefix is 4 header bytes plus a 32-bit count of 2, and the iinf prefix is 4
  // header bytes plus a 16-bit count of 4. Item 5 has no extents and so maps to empty bytes.
  const auto items = itemData(*out);
  EXPECT_EQ(items,
            (std::map<std::uint32_t, Bytes>{{1, cat({kImage1, kImage2})}, {3, kXMP}, {4, kGrid}, {5, {}}}));
  // Reference from the Exif item gone; the others unchanged.
  EXPECT_EQ(boxAt(*out, {"meta", "iref"}),
            cat({Bytes{0, 0, 0, 0}, ref("cdsc", 3, {1, 4}), ref("dimg", 4, {1})}));
  // Its association entry gone; the others as they were.
  EXPECT_EQ(boxAt(*out, {"meta", "iprp", "ipma"}),
            cat({Bytes{0, 0, 0, 0, 0, 0, 0, 2}, ipmaEntry(1, {{true, 1}, {false, 2}, {true, 3}, {false, 4}}),
                 ipmaEntry(4, {{false, 2}, {true, 1}})}));
  // iinf keeps the other entries unchanged.
  EXPECT_EQ(boxAt(*out, {"meta", "iinf"}),
            cat({Bytes{0, 0, 0, 0, 0, 4}, infe(1, "av01"), infe(3, "mime", "application/rdf+xml"),
                 infe(4, "grid"), infe(5, "uri ")}));
  EXPECT_TRUE(checkAVIFItemLocations(*out));
}

TEST(StripAVIF, RemovingAnEarlierIdatItemMovesTheNextForward) {
  auto out = stripAVIFMetadata(referenceAVIF(), {C::XMP});
  ASSERT_TRUE(out) << out.error().text;
  // The grid moves from idat offset 6 to 0 once the 6 XMP bytes go, and its item data still reads
  // back.
  EXPECT_EQ(boxAt(*out, {"meta", "idat"}), kGrid);
  EXPECT_EQ(itemData(*out)[4], kGrid);
  // The reference from the XMP item goes with it; dimg stays.
  EXPECT_EQ(boxAt(*out, {"meta", "iref"}),
            cat({Bytes{0, 0, 0, 0}, ref("cdsc", 2, {1}), ref("dimg", 4, {1})}));
}

TEST(StripAVIF, RemovingICCRenumbersAssociations) {
  auto out = stripAVIFMetadata(referenceAVIF(), {C::ICC});
  ASSERT_TRUE(out) << out.error().text;
  // ipco keeps the other three properties in their old order once the prof colr is dropped.
  EXPECT_EQ(boxAt(*out, {"meta", "iprp", "ipco"}),
            cat({box("ispe", Bytes(12, 1)), colr("nclx", std::string(7, '\1')), box("pixi", Bytes(8, 2))}));
  // Property 1 (the profile) goes; 2..4 become 1..3; the out-of-range index 9 goes.
  EXPECT_EQ(boxAt(*out, {"meta", "iprp", "ipma"}),
            cat({Bytes{0, 0, 0, 0, 0, 0, 0, 3}, ipmaEntry(1, {{false, 1}, {true, 2}, {false, 3}}),
                 ipmaEntry(4, {{false, 1}}), ipmaEntry(2, {})}));
  EXPECT_EQ(itemData(*out).size(), 5u);
  EXPECT_EQ(*probeAVIFMetadata(*out), (CategorySet{C::EXIF, C::XMP, C::Other}));
}

TEST(StripAVIF, RemovingEverythingKeepsTheImageAndItsGrid) {
  // Items 2, 3 and 5 are removed while image item 1, grid item 4 and the dimg reference between
  // them remain. The top-level udta comes back absent or empty.
  auto out = stripAVIFMetadata(referenceAVIF(), CategorySet::all());
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(*probeAVIFMetadata(*out), CategorySet{});
  EXPECT_EQ(itemData(*out), (std::map<std::uint32_t, Bytes>{{1, cat({kImage1, kImage2})}, {4, kGrid}}));
  EXPECT_TRUE(boxAt(*out, {"udta"}).empty());
  EXPECT_EQ(boxAt(*out, {"meta", "iref"}), cat({Bytes{0, 0, 0, 0}, ref("dimg", 4, {1})}));
  // The image bytes come right after the mdat header, in one extent.
  const Bytes mdat = boxAt(*out, {"mdat"});
  // The Exif bytes that followed the image halves are gone, so mdat holds just the 24 image bytes.
  EXPECT_EQ(mdat, cat({kImage1, kImage2}));
}

TEST(StripAVIF, ShapesOfIloc) {
  // Each shape strips EXIF and XMP, then checks that the output keeps the iloc version and still
  // reads item 1. The v2 case uses 8-byte offset and base fields and a 4-byte extent index.
  struct Case {
    const char* name;
    IlocShape shape;
  } cases[] = {
      {"v1 4/4/4", {1, 4, 4, 4, 0}},
      {"v2 with index", {2, 8, 4, 8, 4}},
      {"v1 without offset fields", {1, 0, 4, 4, 0}},
  };
  auto check = [&](const auto& c) {
    SCOPED_TRACE(c.name);
    Shape s;
    s.iloc = c.shape;
    if (c.shape.offsetSize == 0) {
      // Without offset fields each item sits at its base, in one extent.
      s.editLocs = [](std::vector<Loc>& locs) {
        // With zero-width offsets every extent offset reads as 0. So item 1 becomes one 24-byte
        // extent at its base, item 2's base takes its absolute offset, and the grid's base is its
        // idat offset 6.
        locs[0].extents = {{0, 24}};
        locs[1].base = locs[1].extents[0].first;
        locs[1].extents = {{0, 14}};
        locs[3].base = 6;
        locs[3].extents = {{0, 8}};
      };
    }
    const Bytes in = referenceAVIF(s);
    auto out = stripAVIFMetadata(in, {C::EXIF, C::XMP});
    ASSERT_TRUE(out) << c.name << ": " << out.error().text;
    EXPECT_TRUE(checkAVIFItemLocations(*out)) << c.name;
    auto items = itemData(*out);
    EXPECT_EQ(items[1], cat({kImage1, kImage2})) << c.name;
    EXPECT_FALSE(items.contains(2)) << c.name;
    const Bytes iloc = boxAt(*out, {"meta", "iloc"});
    ASSERT_GE(iloc.size(), 6u);
    // iloc[0] is the version byte, since boxAt does not skip iloc's full header.
    EXPECT_EQ(iloc[0], c.shape.version) << c.name;
  };
  for (const auto& c : cases) check(c);
}

TEST(StripAVIF, NothingToRemoveIsTheSameBytes) {
  Shape s;
  s.editTop = [](std::vector<Bytes>& top) { top.push_back(box("free", {})); };
  const Bytes in = referenceAVIF(s);
  auto out = stripAVIFMetadata(in, {C::IPTC});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, in);
  // Fuzzing found: tables that are never read (nothing to remove) do not
  // stop the input from coming back as it is.
  s.editLocs = [](std::vector<Loc>& locs) { locs[0].dref = 256; };
  const Bytes unreadable = referenceAVIF(s);
  EXPECT_FALSE(checkAVIFItemLocations(unreadable));
  EXPECT_EQ(*stripAVIFMetadata(unreadable, {C::IPTC}), unreadable);
}

TEST(StripAVIF, TopLevelBoxRunningToTheEndGetsItsSize) {
  // A "free" box with size 0 ran to the end of the file; copied in front of
  // the new meta it must not swallow it.
  const Bytes in = cat({referenceAVIF(), Bytes{0, 0, 0, 0}, bytesOf("freeXYZ")});
  auto out = stripAVIFMetadata(in, {C::EXIF});
  ASSERT_TRUE(out) << out.error().text;
  // boxAt gives up on sizes below 8, so finding this box with payload XYZ shows an explicit size
  // of 11 was written.
  EXPECT_EQ(boxAt(*out, {"free"}), bytesOf("XYZ"));
  EXPECT_TRUE(checkAVIFItemLocations(*out));
}

// Malformed or unsupported files: the message, from the strip (which needs
// a rebuild here) and, for parse errors, from the probe too.
TEST(StripAVIF, RefusedInputs) {
  // Applies f to each location with the given ID; as editLocs it runs for both builds of meta.
  auto editLoc = [](std::uint32_t id, std::function<void(Loc&)> f) {
    Shape s;
    s.editLocs = [id, f](std::vector<Loc>& locs) {
      for (Loc& l : locs)
        if (l.id == id) f(l);
    };
    return s;
  };
  auto editMeta = [](std::function<void(std::vector<Bytes>&)> f) {
    Shape s;
    s.editMeta = std::move(f);
    return s;
  };
  // 64-bit base and offset whose sum wraps to a small in-range value.
  Shape wrapping = editLoc(1, [](Loc& l) {
    // The base plus 0x20 wraps modulo 2^64 to 0x10, an offset inside the file. The 8-byte base and
    // offset fields are what allow these values to be written.
    l.base = 0xFFFFFFFFFFFFFFF0ull;
    l.extents = {{0x20, 4}};
  });
  wrapping.iloc = {1, 8, 4, 8, 0};
  Shape heic, oddSize;
  heic.brand = "heic";
  oddSize.iloc = {1, 3, 4, 4, 0};
  Bytes withoutFtyp = referenceAVIF();
  // Drops the leading ftyp, so the file starts with udta.
  withoutFtyp.erase(withoutFtyp.begin(), withoutFtyp.begin() + static_cast<std::ptrdiff_t>(ftyp().size()));
  // parseError marks the cases the probe also rejects; the others surface only when the strip
  // rebuilds item data.
  struct Case {
    const char* name;
    Bytes in;
    const char* want;
    bool parseError;
  } cases[] = {
      {"extent length 0",
       referenceAVIF(editLoc(1,
                             [](Loc& l) {
                               l.extents = {{0, 0}};
                             })),
       "avif extent length 0 unsupported", false},
      {"extent past the end",
       referenceAVIF(editLoc(1,
                             [](Loc& l) {
                               l.extents = {{0, 100000}};
                             })),
       "avif extent out of range", false},
      {"base + offset wraps", referenceAVIF(wrapping), "avif extent out of range", false},
      {"idat extent past idat",
       referenceAVIF(editLoc(4,
                             [](Loc& l) {
                               l.extents = {{6, 9}};
                             })),
       "avif idat extent out of range", false},
      {"construction method 2", referenceAVIF(editLoc(1, [](Loc& l) { l.method = 2; })),
       "avif construction method 2 unsupported", false},
      {"external data reference", referenceAVIF(editLoc(1, [](Loc& l) { l.dref = 1; })),
       "avif data reference 1 unsupported", false},
      {"item without location", referenceAVIF(editLoc(1, [](Loc& l) { l.id = 77; })),
       "avif item 1 missing iloc", false},
      {"items larger than the file",
       referenceAVIF(editLoc(5,
                             [](Loc& l) {
                               // 2000 extents of 200 bytes claim 400000 bytes for item 5, well
                               // past the file's total size.
                               l.extents.assign(2000, {0, 200});
                             })),
       "avif item data exceeds file size", false},
      {"moov", cat({referenceAVIF(), box("moov", {})}), "avif sequence metadata strip not implemented", true},
      {"brand", referenceAVIF(heic), "not an avif", true},
      {"no meta", cat({ftyp(), box("mdat", {})}), "not an avif", true},
      {"no ftyp", withoutFtyp, "not an avif", true},
      {"iinf count",
       referenceAVIF(editMeta([](std::vector<Bytes>& c) { c[3] = iinf({infe(1, "av01")}, 2); })),
       "avif iinf count mismatch", true},
      {"iinf child",
       referenceAVIF(editMeta([](std::vector<Bytes>& c) { c[3] = iinf({box("free", {})}, 1); })),
       "avif iinf expected infe, got \"free\"", true},
      {"infe version",
       referenceAVIF(editMeta([](std::vector<Bytes>& c) { c[3] = iinf({infe(1, "av01", {}, 1)}, 1); })),
       "avif infe version 1 unsupported", true},
      {"iloc trailing", referenceAVIF(editMeta([](std::vector<Bytes>& c) {
         // Appends a zero byte to iloc and adds 1 to the low byte of its 32-bit size so the box
         // covers it. This leaves one unread byte inside iloc.
         c[2] = cat({c[2], Bytes{0}});
         c[2][3] += 1;
       })),
       "trailing bytes in avif iloc", true},
      {"iloc size 3", referenceAVIF(oddSize), "invalid avif integer size 3", true},
      {"duplicate iinf", referenceAVIF(editMeta([](std::vector<Bytes>& c) { c.push_back(c[3]); })),
       "avif duplicate \"iinf\" box", true},
      {"box past the end", cat({ftyp(), Bytes{0, 0, 1, 0}, bytesOf("meta")}),
       "invalid avif box \"meta\" size 256", true},
      {"largesize cut", cat({ftyp(), Bytes{0, 0, 0, 1}, bytesOf("mdat"), Bytes{0, 0}}),
       "truncated avif largesize box", true},
      {"trailing bytes", cat({referenceAVIF(), Bytes{0, 0, 0}}), "trailing bytes in avif box sequence", true},
      {"truncated fullbox", cat({ftyp(), box("meta", {0, 0})}), "truncated avif fullbox", true},
  };
  // Every case strips EXIF and must fail with the message. The probe must fail exactly when
  // parseError is set, with the same message.
  auto check = [&](const auto& c) {
    auto out = stripAVIFMetadata(c.in, {C::EXIF});
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().text, c.want) << c.name;
    auto probe = probeAVIFMetadata(c.in);
    EXPECT_EQ(!probe, c.parseError) << c.name;
    if (!probe) {
      EXPECT_EQ(probe.error().text, c.want) << c.name;
    }
  };
  for (const auto& c : cases) check(c);
}

TEST(StripAVIF, StripThatWouldRemoveEveryItem) {
  const Bytes exif = bytesOf("EXIFONLY");
  auto metaFor = [&](std::uint64_t mdat) {
    // A minimal meta holding only iloc and iinf, with a single Exif item stored in mdat.
    return fullBox("meta", 0, 0, cat({iloc({}, {{2, 0, mdat, {{0, 8}}}}), iinf({infe(2, "Exif")}, 1)}));
  };
  // Sized as in referenceAVIF: meta's length does not depend on the offset value, so it is
  // measured with 0.
  const std::uint64_t start = ftyp().size() + metaFor(0).size() + 8;
  const Bytes in = cat({ftyp(), metaFor(start), box("mdat", exif)});
  auto out = stripAVIFMetadata(in, {C::EXIF});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "avif strip would remove every item");
}

}  // namespace
}  // namespace vesk::container
