// JPEG metadata segments: classification, probe and strip.
#include <string_view>

#include "pipeline/strip_formats.h"
#include "pipeline/strip_pieces.h"

namespace vesk::pipeline {
namespace {

// XMP's JPEG signatures, NUL included.
constexpr std::string_view kXMPSig{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kXMPExtSig{"http://ns.adobe.com/xmp/extension/\0", 35};

// Reports SOI, each marker (fill bytes before it left out) and, from the
// start of scan on, the rest of the file as one verbatim piece.
template <class Emit>
Status walkJPEG(ByteView b, Emit&& emit) {
  const std::size_t n = b.size();
  // Only the start-of-image marker is required: anything shorter that a strip
  // can leave behind must still read as a JPEG, or a kept file would later
  // fail its own probe.
  if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return fail("not a jpeg");
  emit(0, 2, MetaCategory::None);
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
      emit(ff, n - ff, MetaCategory::None);
      return ok();
    }
    if (n - p < 2) return fail("truncated jpeg marker");
    const std::size_t len = loadBE16(b.data() + p);
    if (len < 2 || len > n - p) return fail("invalid jpeg segment length");
    emit(ff, 2 + len, jpegSegmentCategory(marker, b.subspan(p + 2, len - 2)));
    p += len;
  }
  return ok();
}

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

// Adjusts the MPF index at out[mpf] (the segment's FF) after `before` bytes
// of the first picture were removed ahead of it and `after` bytes behind it.
// An index that does not parse is left as it is: it was unusable already.
void rebaseMPF(Bytes& out, std::size_t mpf, std::uint32_t before, std::uint32_t after) {
  if (!fits(mpf, 4, out.size())) return;
  const std::size_t segEnd = mpf + 2 + loadBE16(&out[mpf + 2]);
  const std::size_t tiff = mpf + 8;  // FF E2, length, "MPF\0"
  if (segEnd > out.size() || !fits(tiff, 8, segEnd)) return;
  bool le;
  if (startsWith(ByteView(out).subspan(tiff), std::string_view("II*\0", 4)))
    le = true;
  else if (startsWith(ByteView(out).subspan(tiff), std::string_view("MM\0*", 4)))
    le = false;
  else
    return;
  auto load16 = [&](std::size_t at) { return le ? loadLE16(&out[at]) : loadBE16(&out[at]); };
  auto load32 = [&](std::size_t at) { return le ? loadLE32(&out[at]) : loadBE32(&out[at]); };
  auto store32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + (le ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::size_t ifd = tiff + load32(tiff + 4);
  if (ifd < tiff || !fits(ifd, 2, segEnd)) return;
  const std::size_t count = load16(ifd);
  if (!fits(ifd + 2, count * 12, segEnd)) return;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if (load16(e) != kMPEntryTag || load16(e + 2) != 7) continue;  // UNDEFINED bytes
    const std::uint32_t n = load32(e + 4);
    const std::size_t entries = tiff + load32(e + 8);
    if (n % kMPEntrySize != 0 || n <= 4 || !fits(entries, n, segEnd)) return;
    for (std::size_t at = entries; at < entries + n; at += kMPEntrySize) {
      const std::uint32_t size = load32(at + 4), offset = load32(at + 8);
      if (offset == 0) {  // the first picture, the one stripped
        if (size >= before + after) store32(at + 4, size - before - after);
      } else if (offset >= after) {
        store32(at + 8, offset - after);
      }
    }
    return;
  }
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

vesk::Result<CategorySet> probeJPEGMetadata(ByteView b) {
  return probePieces(b, [](ByteView in, auto&& emit) { return walkJPEG(in, emit); });
}

vesk::Result<Bytes> stripJPEGMetadata(ByteView b, CategorySet remove) {
  auto walk = [](ByteView in, auto&& emit) { return walkJPEG(in, emit); };
  VESK_TRY(refuseOrientationLoss(b, remove, walk, [&](std::size_t off, std::size_t len) {
    return b.subspan(off + 4, len - 4);  // after FF, marker and length
  }));
  vesk::Result<Bytes> out = stripPieces(b, remove, walk);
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

}  // namespace vesk::pipeline
