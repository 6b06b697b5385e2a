// PNG metadata chunks: classification, probe and strip.
#include <algorithm>
#include <string>

#include "base/strings.h"
#include "container/strip_formats.h"
#include "container/strip_pieces.h"

namespace vesk::container {
namespace {

constexpr std::string_view kPNGSig{"\x89PNG\r\n\x1a\n", 8};

bool isTextChunk(std::string_view type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

// The keyword of a text chunk: the bytes before the first NUL.
std::string_view textKeyword(ByteView data) {
  const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(nul - data.begin())};
}

// ImageMagick stores whole profiles in text chunks named "Raw profile type
// <name>", whatever their kind.
MetaCategory rawProfileCategory(std::string_view keyword) {
  constexpr std::string_view kPrefix = "raw profile type ";
  const std::string lower = asciiLower(keyword);
  if (!lower.starts_with(kPrefix)) return MetaCategory::None;
  const std::string_view name = std::string_view(lower).substr(kPrefix.size());
  if (name == "exif" || name == "app1") return MetaCategory::EXIF;
  if (name == "xmp") return MetaCategory::XMP;
  if (name == "icc" || name == "icm") return MetaCategory::ICC;
  if (name == "iptc" || name == "8bim") return MetaCategory::IPTC;
  return MetaCategory::None;
}

// Reports the signature and each chunk, through IEND.
template <class Emit>
Status walkPNG(ByteView b, Emit&& emit) {
  const std::size_t n = b.size();
  if (n < 8 || !startsWith(b, kPNGSig)) return fail("not a png");
  emit(0, 8, MetaCategory::None);
  std::size_t p = 8;
  while (n - p >= 12) {
    const std::uint64_t len = loadBE32(b.data() + p);
    if (len > n - p - 12) return fail("invalid png chunk");
    const std::string_view type = fourcc(b.data() + p + 4);
    emit(p, 12 + len, pngChunkCategory(type, b.subspan(p + 8, len)));
    p += 12 + len;
    if (type == "IEND") break;
  }
  return ok();
}

}  // namespace

// XMP's keyword in any text chunk type: libvips itself writes it as zTXt.
bool isPNGXMP(std::string_view type, ByteView data) {
  return isTextChunk(type) && textKeyword(data) == "XML:com.adobe.xmp";
}

bool isPNGIPTC(std::string_view type, ByteView data) {
  if (!isTextChunk(type)) return false;
  const std::string_view kw = textKeyword(data);
  return !kw.empty() && asciiLower(kw).find("iptc") != std::string::npos;
}

MetaCategory pngChunkCategory(std::string_view type, ByteView data) {
  if (type == "eXIf") return MetaCategory::EXIF;
  if (type == "iCCP") return MetaCategory::ICC;
  if (!isTextChunk(type)) return MetaCategory::None;
  if (isPNGXMP(type, data)) return MetaCategory::XMP;
  if (MetaCategory raw = rawProfileCategory(textKeyword(data)); raw != MetaCategory::None) return raw;
  if (isPNGIPTC(type, data)) return MetaCategory::IPTC;
  return MetaCategory::Other;
}

bool keepPNGChunk(std::string_view type, ByteView data, CategorySet remove) {
  return !remove.has(pngChunkCategory(type, data));
}

Result<CategorySet> probePNGMetadata(ByteView b) {
  return probePieces(b, [](ByteView in, auto&& emit) { return walkPNG(in, emit); });
}

Result<Bytes> stripPNGMetadata(ByteView b, CategorySet remove) {
  auto walk = [](ByteView in, auto&& emit) { return walkPNG(in, emit); };
  VESK_TRY(refuseOrientationLoss(b, remove, walk, [&](std::size_t off, std::size_t len) {
    // Decoders honour eXIf's orientation; raw-profile text is not read.
    return fourcc(b.data() + off + 4) == "eXIf" ? b.subspan(off + 8, len - 12) : ByteView{};
  }));
  return stripPieces(b, remove, walk);
}

bool dropRepeatedPNGExif(Bytes& png) {
  if (!startsWith(png, kPNGSig)) return false;
  bool seen = false, dropped = false;
  std::size_t at = 8;
  while (png.size() - at >= 12) {
    const std::uint64_t len = loadBE32(png.data() + at);
    if (len > png.size() - at - 12) return dropped;  // cut short: leave the rest alone
    const std::size_t whole = static_cast<std::size_t>(len) + 12;
    if (fourcc(png.data() + at + 4) == "eXIf") {
      if (seen) {
        png.erase(png.begin() + static_cast<std::ptrdiff_t>(at),
                  png.begin() + static_cast<std::ptrdiff_t>(at + whole));
        dropped = true;
        continue;
      }
      seen = true;
    }
    at += whole;
  }
  return dropped;
}

}  // namespace vesk::container
