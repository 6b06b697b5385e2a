// JPEG metadata segments: classification, probe and strip.
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "container/strip_formats.h"
#include "container/strip_pieces.h"

namespace vesk::container {
namespace {

// XMP's JPEG signatures, NUL included.
constexpr std::string_view kXMPSig{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kXMPExtSig{"http://ns.adobe.com/xmp/extension/\0", 35};

// The MPF index (multi-picture: an Ultra HDR gain map, a stereo pair) sits in
// an APP2 segment of the first picture. Its offsets count from the TIFF
// header inside that segment, and its first entry's size spans the whole
// first picture. Segments removed from the first picture shrink it, and
// those after the index bring the later pictures closer: the index must
// follow, or it points into the middle of the data.
constexpr std::string_view kMPFSig{"MPF\0", 4};
constexpr std::uint16_t kMPEntryTag = 0xB002;
constexpr std::size_t kMPEntrySize = 16;

bool isMPFSegment(ByteView b, std::size_t off, std::size_t len) {
  return len >= 8 && b[off + 1] == 0xE2 && startsWith(b.subspan(off + 4, len - 4), kMPFSig);
}

// Where the picture entries of an MPF segment are, and in which byte order.
struct mpfIndex {
  bool le = false;
  std::size_t tiff = 0;     // entry offsets count from here
  std::size_t entries = 0;  // the first 16-byte entry
  std::size_t count = 0;
  std::uint32_t load32(ByteView b, std::size_t at) const { return le ? loadLE32(&b[at]) : loadBE32(&b[at]); }
};

// The index of the MPF segment whose FF is at b[seg]; nothing when it does
// not parse (such an index was unusable already).
std::optional<mpfIndex> findMPFIndex(ByteView b, std::size_t seg) {
  if (!fits(seg, 4, b.size())) return std::nullopt;
  const std::size_t segEnd = seg + 2 + loadBE16(&b[seg + 2]);
  mpfIndex x;
  x.tiff = seg + 8;  // FF E2, length, "MPF\0"
  if (segEnd > b.size() || !fits(x.tiff, 8, segEnd)) return std::nullopt;
  if (startsWith(b.subspan(x.tiff), std::string_view("II*\0", 4)))
    x.le = true;
  else if (!startsWith(b.subspan(x.tiff), std::string_view("MM\0*", 4)))
    return std::nullopt;
  auto load16 = [&](std::size_t at) { return x.le ? loadLE16(&b[at]) : loadBE16(&b[at]); };
  const std::size_t ifd = x.tiff + x.load32(b, x.tiff + 4);
  if (ifd < x.tiff || !fits(ifd, 2, segEnd)) return std::nullopt;
  const std::size_t tags = load16(ifd);
  if (!fits(ifd + 2, tags * 12, segEnd)) return std::nullopt;
  for (std::size_t i = 0; i < tags; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if (load16(e) != kMPEntryTag || load16(e + 2) != 7) continue;  // UNDEFINED bytes
    const std::uint32_t n = x.load32(b, e + 4);
    x.entries = x.tiff + x.load32(b, e + 8);
    if (n % kMPEntrySize != 0 || n <= 4 || !fits(x.entries, n, segEnd)) return std::nullopt;
    x.count = n / kMPEntrySize;
    return x;
  }
  return std::nullopt;
}

// The pictures after the first that the index at b[seg] locates, as
// (offset, length) in file order. Only entries that lie inside b, begin with
// a start-of-image marker and do not overlap one another count.
std::vector<std::pair<std::size_t, std::size_t>> laterPictures(ByteView b, std::size_t seg) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::optional<mpfIndex> x = findMPFIndex(b, seg);
  if (!x) return out;
  for (std::size_t i = 0; i < x->count; ++i) {
    const std::size_t at = x->entries + i * kMPEntrySize;
    const std::uint32_t size = x->load32(b, at + 4), offset = x->load32(b, at + 8);
    const std::size_t start = x->tiff + offset;
    if (offset == 0 || size < 2 || !fits(start, size, b.size())) continue;
    if (b[start] == 0xFF && b[start + 1] == 0xD8) out.emplace_back(start, size);
  }
  std::sort(out.begin(), out.end());
  std::size_t kept = 0;
  for (const auto& p : out)
    if (kept == 0 || p.first >= out[kept - 1].first + out[kept - 1].second) out[kept++] = p;
  out.resize(kept);
  return out;
}

// Adjusts the MPF index at out[mpf] (the segment's FF) after `before` bytes
// of the first picture were removed ahead of it and `after` bytes behind it.
void rebaseMPF(Bytes& out, std::size_t mpf, std::uint32_t before, std::uint32_t after) {
  const std::optional<mpfIndex> x = findMPFIndex(out, mpf);
  if (!x) return;
  auto store32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + (x->le ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  for (std::size_t i = 0; i < x->count; ++i) {
    const std::size_t at = x->entries + i * kMPEntrySize;
    const std::uint32_t size = x->load32(out, at + 4), offset = x->load32(out, at + 8);
    if (offset == 0) {  // the first picture, the one stripped
      if (size >= before + after) store32(at + 4, size - before - after);
    } else if (offset >= after) {
      store32(at + 8, offset - after);
    }
  }
}

// Reports SOI, each marker (fill bytes before it left out) and, from the
// start of scan on, the rest of the file as verbatim pieces. The later
// pictures an MPF index locates are pieces of their own, of the index's
// category: a gain map is kept or removed together with its index, never
// left behind unreferenced.
template <class Emit>
Status walkJPEG(ByteView b, Emit&& emit) {
  const std::size_t n = b.size();
  // Only the start-of-image marker is required: anything shorter that a strip
  // can leave behind must still read as a JPEG, or a kept file would later
  // fail its own probe.
  if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return fail("not a jpeg");
  emit(0, 2, MetaCategory::None);
  std::vector<std::pair<std::size_t, std::size_t>> pictures;
  MetaCategory picturesCategory = MetaCategory::None;
  bool indexSeen = false;
  std::size_t p = 2;
  while (p < n) {
    if (b[p] != 0xFF) {
      emit(p, n - p, MetaCategory::None);
      return ok();
    }
    while (p < n && b[p] == 0xFF) ++p;
    if (p == n) return ok();
    const std::size_t ff = p - 1;  // one FF of a fill run is kept
    const std::uint8_t marker = b[p++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      emit(ff, 2, MetaCategory::None);
      continue;
    }
    if (marker == 0xD9) {
      emit(ff, 2, MetaCategory::None);
      return ok();
    }
    if (marker == 0xDA) {
      // The entropy-coded data is never parsed: it, and whatever follows
      // (further scans, appended images), is copied as it is.
      std::size_t at = ff;
      for (const auto& [start, len] : pictures) {
        if (start <= ff) continue;
        if (start > at) emit(at, start - at, MetaCategory::None);
        emit(start, len, picturesCategory);
        at = start + len;
      }
      if (at < n) emit(at, n - at, MetaCategory::None);
      return ok();
    }
    if (n - p < 2) return fail("truncated jpeg marker");
    const std::size_t len = loadBE16(b.data() + p);
    if (len < 2 || len > n - p) return fail("invalid jpeg segment length");
    const MetaCategory category = jpegSegmentCategory(marker, b.subspan(p + 2, len - 2));
    if (!indexSeen && isMPFSegment(b, ff, 2 + len)) {
      indexSeen = true;
      pictures = laterPictures(b, ff);
      picturesCategory = category;
    }
    emit(ff, 2 + len, category);
    p += len;
  }
  return ok();
}

}  // namespace

MetaCategory jpegSegmentCategory(std::uint8_t marker, ByteView payload) {
  switch (marker) {
    case 0xE1:
      if (payload.size() >= 6 && startsWith(payload, std::string_view("Exif\0\0", 6)))
        return MetaCategory::EXIF;
      if (payload.size() > 28 && startsWith(payload, kXMPSig)) return MetaCategory::XMP;
      if (startsWith(payload, kXMPExtSig)) return MetaCategory::XMP;
      return MetaCategory::Other;
    case 0xE2:
      if (payload.size() > 10 && startsWith(payload, "ICC_PROFILE")) return MetaCategory::ICC;
      return MetaCategory::Other;
    case 0xED:
      return MetaCategory::IPTC;
    case 0xEE:
      // Adobe's segment holds the colour transform: dropping it changes the
      // decoded pixels of CMYK and some YCbCr files.
      if (startsWith(payload, "Adobe")) return MetaCategory::None;
      return MetaCategory::Other;
    case 0xFE:
      return MetaCategory::Other;
    default:
      if (marker >= 0xE3 && marker <= 0xEF) return MetaCategory::Other;
      return MetaCategory::None;
  }
}

bool keepJPEGSegment(std::uint8_t marker, ByteView payload, CategorySet remove) {
  return !remove.has(jpegSegmentCategory(marker, payload));
}

Result<CategorySet> probeJPEGMetadata(ByteView b) {
  return probePieces(b, [](ByteView in, auto&& emit) { return walkJPEG(in, emit); });
}

Result<Bytes> stripJPEGMetadata(ByteView b, CategorySet remove) {
  auto walk = [](ByteView in, auto&& emit) { return walkJPEG(in, emit); };
  VESK_TRY(refuseOrientationLoss(b, remove, walk, [&](std::size_t off, std::size_t len) {
    return b.subspan(off + 4, len - 4);  // after FF, marker and length
  }));
  Result<Bytes> out = stripPieces(b, remove, walk);
  if (!out || out->size() == b.size()) return out;
  // Where the kept MPF index lands, and how much went before and after it.
  std::size_t mpfOut = 0;
  bool found = false;
  std::uint64_t before = 0, after = 0;
  VESK_TRY(walk(b, [&](std::size_t off, std::size_t len, MetaCategory c) {
    const bool removed = remove.has(c);
    if (!found && !removed && isMPFSegment(b, off, len)) {
      found = true;
      mpfOut = off - before;
    } else if (removed) {
      (found ? after : before) += len;
    }
  }));
  if (found && before + after <= 0xFFFFFFFFu)
    rebaseMPF(*out, mpfOut, static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(after));
  return out;
}

}  // namespace vesk::container
