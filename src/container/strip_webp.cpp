// WebP metadata chunks: probe and strip inside the RIFF container.
#include <cstdint>
#include <limits>

#include "container/strip_formats.h"
#include "container/strip_pieces.h"

namespace vesk::container {
namespace {

// VP8X feature flags.
constexpr std::uint8_t kFlagICC = 0x20, kFlagEXIF = 0x08, kFlagXMP = 0x04;
constexpr std::uint8_t kFeatureFlags = 0x3E;  // ICC, alpha, EXIF, XMP, animation

MetaCategory webpChunkCategory(std::string_view code) {
  if (code == "EXIF") return MetaCategory::EXIF;
  if (code == "XMP ") return MetaCategory::XMP;
  if (code == "ICCP") return MetaCategory::ICC;
  return MetaCategory::None;
}

// Reports each chunk (header, data and pad byte) after the 12-byte file
// header. The walk ends at the RIFF size when the file holds all of it, so
// bytes appended after the container are never taken for chunks.
template <class Emit>
Status walkWebP(ByteView b, Emit&& emit) {
  const std::size_t n = b.size();
  if (n < 12 || !startsWith(b, "RIFF") || fourcc(b.data() + 8) != "WEBP") return fail("not a webp");
  const std::uint64_t riffEnd = std::uint64_t{loadLE32(b.data() + 4)} + 8;
  const std::size_t end = riffEnd >= 12 && riffEnd <= n ? static_cast<std::size_t>(riffEnd) : n;
  std::size_t p = 12;
  while (end - p >= 8) {
    const std::uint64_t size = loadLE32(b.data() + p + 4);
    const std::uint64_t padded = size + (size & 1);
    if (padded > end - p - 8) return fail("truncated webp chunk");
    emit(p, 8 + padded, webpChunkCategory(fourcc(b.data() + p)));
    p += 8 + padded;
  }
  return ok();
}

auto walker() {
  return [](ByteView in, auto&& emit) { return walkWebP(in, emit); };
}

}  // namespace

Result<CategorySet> probeWebPMetadata(ByteView b) { return probePieces(b, walker()); }

Result<Bytes> stripWebPMetadata(ByteView b, CategorySet remove) {
  remove = remove & CategorySet{MetaCategory::EXIF, MetaCategory::XMP, MetaCategory::ICC};
  VESK_TRY(refuseOrientationLoss(b, remove, walker(), [&](std::size_t off, std::size_t len) {
    return b.subspan(off + 8, len - 8);  // a pad byte after the TIFF data is harmless
  }));

  // First pass: what is removed, where VP8X is, and what else stays.
  CategorySet seen;
  std::size_t vp8x = 0, vp8xLen = 0, keptOthers = 0;
  bool onlyImageLeft = false;
  VESK_TRY(walkWebP(b, [&](std::size_t off, std::size_t len, MetaCategory c) {
    seen.add(c);
    const std::string_view code = fourcc(b.data() + off);
    if (code == "VP8X" && vp8xLen == 0) {
      vp8x = off;
      vp8xLen = len;
    } else if (!remove.has(c)) {
      ++keptOthers;
      onlyImageLeft = code == "VP8 " || code == "VP8L";
    }
  }));
  if (!seen.intersects(remove)) return toBytes(b);

  // The flags must not announce removed chunks. VP8X may go only when what
  // stays is a plain single-image file: decoders reject any other chunk
  // before the bitstream of a file without VP8X.
  bool dropVP8X = false;
  std::uint8_t flags = 0;
  const bool hasFlags = vp8xLen > 8 && loadLE32(b.data() + vp8x + 4) >= 1;
  if (hasFlags) {
    flags = b[vp8x + 8];
    if (remove.has(MetaCategory::ICC)) flags &= static_cast<std::uint8_t>(~kFlagICC);
    if (remove.has(MetaCategory::EXIF)) flags &= static_cast<std::uint8_t>(~kFlagEXIF);
    if (remove.has(MetaCategory::XMP)) flags &= static_cast<std::uint8_t>(~kFlagXMP);
    dropVP8X = (flags & kFeatureFlags) == 0 && keptOthers == 1 && onlyImageLeft;
  }

  Bytes out;
  out.reserve(b.size());
  appendText(out, "RIFF");
  appendLE32(out, 0);  // filled in below
  appendText(out, "WEBP");
  VESK_TRY(walkWebP(b, [&](std::size_t off, std::size_t len, MetaCategory c) {
    if (remove.has(c)) return;
    if (off == vp8x && vp8xLen != 0) {
      if (dropVP8X) return;
      const std::size_t at = out.size();
      appendBytes(out, b.subspan(off, len));
      if (hasFlags) out[at + 8] = flags;
      return;
    }
    appendBytes(out, b.subspan(off, len));
  }));
  const std::uint64_t riffSize = out.size() - 8;
  if (riffSize > std::numeric_limits<std::uint32_t>::max()) return fail("webp too large");
  const std::uint32_t rs = static_cast<std::uint32_t>(riffSize);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(rs >> (8 * i));
  return out;
}

}  // namespace vesk::container
