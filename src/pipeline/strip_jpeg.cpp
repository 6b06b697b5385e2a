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
  return stripPieces(b, remove, walk);
}

}  // namespace vesk::pipeline
