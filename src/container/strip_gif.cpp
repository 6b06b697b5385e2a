// GIF metadata blocks: probe and strip.
#include "base/strings.h"
#include "container/strip_formats.h"
#include "container/strip_pieces.h"

namespace vesk::container {
namespace {

// Skips data sub-blocks (a size byte, then that many bytes) through the
// zero-size terminator; false when they run past the end.
bool skipSubBlocks(ByteView b, std::size_t& p) {
  for (;;) {
    if (p >= b.size()) return false;
    const std::size_t size = b[p++];
    if (size == 0) return true;
    if (size > b.size() - p) return false;
    p += size;
  }
}

// Comments are Other. XMP and ICC travel in application extensions whose
// first sub-block is the 11-byte identifier and authentication code; every
// other application extension (loop count and the like) is structural.
MetaCategory extensionCategory(ByteView b, std::size_t at) {
  const std::uint8_t label = b[at + 1];
  if (label == 0xFE) return MetaCategory::Other;
  if (label != 0xFF || !fits(at + 2, 12, b.size()) || b[at + 2] != 11) return MetaCategory::None;
  const ByteView id = b.subspan(at + 3, 11);
  if (startsWith(id, "XMP DataXMP")) return MetaCategory::XMP;
  if (startsWith(id, "ICCRGBG1012")) return MetaCategory::ICC;
  return MetaCategory::None;
}

// Reports the header with its colour table, each extension and image as a
// whole, and the trailer; bytes after the trailer are not reported.
template <class Emit>
Status walkGIF(ByteView b, Emit&& emit) {
  const std::size_t n = b.size();
  if (n < 6 || !(startsWith(b, "GIF87a") || startsWith(b, "GIF89a"))) return fail("not a gif");
  if (n < 13) return fail("truncated gif header");
  std::size_t p = 13;
  if (b[10] & 0x80) {
    const std::size_t gct = 3u << ((b[10] & 7) + 1);
    if (gct > n - p) return fail("truncated gif gct");
    p += gct;
  }
  emit(0, p, MetaCategory::None);
  while (p < n) {
    const std::size_t start = p;
    switch (b[p]) {
      case 0x21: {
        if (n - p < 2) return fail("truncated gif extension");
        const MetaCategory c = extensionCategory(b, p);
        p += 2;
        if (!skipSubBlocks(b, p)) return fail("truncated gif extension data");
        emit(start, p - start, c);
        break;
      }
      case 0x2C: {
        if (n - p < 10) return fail("truncated gif image descriptor");
        const std::uint8_t flags = b[p + 9];
        p += 10;
        if (flags & 0x80) {
          const std::size_t lct = 3u << ((flags & 7) + 1);
          if (lct > n - p) return fail("truncated gif lct");
          p += lct;
        }
        if (p >= n) return fail("truncated gif lzw");
        ++p;
        if (!skipSubBlocks(b, p)) return fail("truncated gif image data");
        emit(start, p - start, MetaCategory::None);
        break;
      }
      case 0x3B:
        emit(p, 1, MetaCategory::None);
        return ok();
      default:
        return fail(sformat("unexpected gif block 0x%02x", b[p]));
    }
  }
  return ok();
}

auto walker() {
  return [](ByteView in, auto&& emit) { return walkGIF(in, emit); };
}

}  // namespace

Result<CategorySet> probeGIFMetadata(ByteView b) { return probePieces(b, walker()); }

Result<Bytes> stripGIFMetadata(ByteView b, CategorySet remove) {
  return stripPieces(b, remove & CategorySet{MetaCategory::XMP, MetaCategory::ICC, MetaCategory::Other},
                     walker());
}

}  // namespace vesk::container
