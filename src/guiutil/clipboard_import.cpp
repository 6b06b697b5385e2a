/*
 * Chooses and prepares what a clipboard image import writes. pickClipboardImage normalises each
 * offered format with clipboardMIME, reads image types through the caller's reader, sniffs their
 * bytes with sniffClipboardExt and takes the first loadable one; bitmap and toolkit-image types
 * only feed a PNG fallback. bmpFileBytes turns a bare bitmap into a complete BMP file, and
 * reserveClipboardFile claims a unique file name built from clipboardImageBase and
 * clipboardCandidateName. No state is kept between calls.
 */
#include "guiutil/clipboard_import.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "base/strings.h"
#include "imaging/catalog.h"

namespace vesk::guiutil {

namespace {

using Bytes = std::span<const std::uint8_t>;

// False rather than reading past the end when the data is shorter than at plus the signature's
// length.
bool startsWith(Bytes b, std::string_view sig, size_t at = 0) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

// No bounds check: callers must already know that at + 4 bytes (at + 2 for le16) exist.
std::uint32_t le32(Bytes b, size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(Bytes b, size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

void putLE32(ByteVec& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

bool isImageType(std::string_view mime) { return mime.starts_with("image/"); }

}  // namespace

// Example: " Image/PNG ; charset=x" becomes "image/png".
std::string clipboardMIME(std::string_view mime) {
  std::string_view t = trimSpace(mime);
  t = t.substr(0, t.find(';'));
  return asciiLower(trimSpace(t));
}

bool isClipboardBitmapMIME(std::string_view mime) {
  static constexpr std::array<std::string_view, 6> kBitmaps = {
      "image/bmp", "image/dib", "image/x-bmp", "image/x-dib", "image/x-ms-bmp", "image/x-win-bitmap"};
  return std::find(kBitmaps.begin(), kBitmaps.end(), mime) != kBitmaps.end();
}

std::string_view sniffClipboardExt(Bytes b) {
  using namespace std::string_view_literals;
  if (startsWith(b, "\x89PNG\r\n\x1a\n"sv)) return ".png";
  if (startsWith(b, "\xff\xd8\xff"sv)) return ".jpg";
  if (startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv)) return ".gif";
  if (b.size() >= 12 && startsWith(b, "RIFF"sv) && startsWith(b, "WEBP"sv, 8)) return ".webp";
  if (startsWith(b, "II\x2a\x00"sv) || startsWith(b, "MM\x00\x2a"sv)) return ".tif";
  if ((b.size() >= 12 && startsWith(b, "\x00\x00\x00\x0cJXL "sv)) || startsWith(b, "\xff\x0a"sv))
    return ".jxl";
  // The size check guarantees the four brand bytes at offset 8 read below; the startsWith at
  // offset 4 alone only proves 8 bytes.
  if (b.size() >= 12 && startsWith(b, "ftyp"sv, 4)) {
    const std::string_view brand(reinterpret_cast<const char*>(b.data()) + 8, 4);
    for (std::string_view s : {"heic"sv, "hevc"sv, "heix"sv, "hevx"sv})
      if (brand == s) return ".heic";
    for (std::string_view s : {"heif"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv})
      if (brand == s) return ".heif";
    for (std::string_view s : {"avif"sv, "avis"sv})
      if (brand == s) return ".avif";
  }
  return "";
}

bool clipboardExtLoadable(std::string_view ext) {
  return imaging::CanLoadBySuffix("clipboard" + std::string(ext));
}

std::optional<ClipboardPick> pickClipboardImage(const std::vector<std::string>& formats,
                                                const ClipboardReader& read, bool toolkitImage,
                                                const ExtLoadable& loadable) {
  std::optional<ByteVec> bitmap;
  // Normalised types already read, so two spellings of one type cost a single read.
  std::set<std::string> seen;
  for (const std::string& format : formats) {
    const std::string mime = clipboardMIME(format);
    // A listed toolkit image only arms the PNG fallback; it is never read here.
    if (mime == kToolkitImageMIME) {
      toolkitImage = true;
      continue;
    }
    if (isClipboardBitmapMIME(mime)) {
      // Only the first non-empty bitmap is kept; once one is held later bitmap formats are not
      // read, while an empty read lets the next one try.
      if (!bitmap) {
        if (ByteVec data = read(format); !data.empty()) bitmap = std::move(data);
      }
      continue;
    }
    if (!isImageType(mime) || !seen.insert(mime).second) continue;
    ByteVec data = read(format);
    const std::string_view ext = sniffClipboardExt(data);
    // A type whose bytes sniff to nothing or to an unloadable extension is passed over. Any
    // accepted direct format beats the fallback, wherever the bitmap sat in the list.
    if (!ext.empty() && loadable(ext)) return ClipboardPick{std::string(ext), std::move(data), false};
  }
  // Empty bytes with convertToPNG tell the converter to use the toolkit's image; a held bitmap
  // takes precedence over it.
  if ((toolkitImage || bitmap) && loadable(".png"))
    return ClipboardPick{".png", bitmap ? std::move(*bitmap) : ByteVec{}, true};
  return std::nullopt;
}

bool clipboardFormatsImportable(const std::vector<std::string>& formats, const ExtLoadable& loadable) {
  bool bitmapOrToolkit = false;
  for (const std::string& format : formats) {
    const std::string mime = clipboardMIME(format);
    // Unlike pickClipboardImage, a plain image type counts here without being read or checked for
    // loadability, so this can promise more than the import finds.
    if (mime == kToolkitImageMIME || isClipboardBitmapMIME(mime))
      bitmapOrToolkit = true;
    else if (isImageType(mime))
      return true;
  }
  return bitmapOrToolkit && loadable(".png");
}

ByteVec bmpFileBytes(Bytes dib) {
  const ByteVec unchanged(dib.begin(), dib.end());
  // Data already starting with "BM" is taken as a complete file.
  if (dib.size() < 16 || startsWith(dib, "BM")) return unchanged;
  const std::uint32_t header = le32(dib, 0);
  // The pixel offset starts as the 14 file-header bytes plus the header size; the colour table or
  // masks are added below.
  std::uint64_t offset = std::uint64_t(header) + 14;
  if (header == 12) {
    // A 12-byte core header keeps its bit count at offset 10 and has 3-byte colour entries, 2^bits
    // of them; e.g. 8 bits gives 14 + 12 + 768 = 794.
    if (const int bits = le16(dib, 10); bits >= 1 && bits <= 8) offset += 3u << bits;
  } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
    if (dib.size() < 36) return unchanged;
    // The larger headers keep colours used at offset 32 and the bit count at 14, so 36 bytes are
    // needed to read them.
    const std::uint32_t coloursUsed = le32(dib, 32);
    const int bits = le16(dib, 14);
    // An explicit count of 1..255 sizes the table in 4-byte entries; otherwise a 1..8-bit image
    // has 2^bits entries, e.g. 8 bits with a 40-byte header gives 14 + 40 + 1024 = 1078.
    if (coloursUsed >= 1 && coloursUsed <= 255) {
      offset += 4 * coloursUsed;
    } else if (bits >= 1 && bits <= 8) {
      offset += 4u << bits;
    } else if (header == 40) {
      // Bit-field masks follow a plain 40-byte header.
      const std::uint32_t compression = le32(dib, 16);
      // 66 is 14 + 40 + three 4-byte masks, and 70 the same with four masks.
      if (compression == 3) offset = 66;
      if (compression == 6) offset = 70;
    }
  } else {
    return unchanged;
  }
  const std::uint64_t fileSize = std::uint64_t(dib.size()) + 14;
  // An offset past the end would point outside the file, and the size field written below is only
  // 32 bits wide.
  if (offset > fileSize || fileSize > UINT32_MAX) return unchanged;
  ByteVec out;
  out.reserve(size_t(fileSize));
  out.push_back('B');
  out.push_back('M');
  putLE32(out, std::uint32_t(fileSize));
  // The reserved field between the size and the pixel offset is zero.
  putLE32(out, 0);
  putLE32(out, std::uint32_t(offset));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

std::string clipboardImageBase(const std::tm& t) {
  // tm_mon is 0-based, so the first month prints 01; tm_year counts from 1900 and only its last
  // two digits are shown.
  return sformat("Clipboard image %02d%02d%02d-%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec);
}

std::string clipboardCandidateName(std::string_view base, int attempt, std::string_view ext) {
  if (attempt <= 1) return std::string(base) + std::string(ext);
  // %.*s with explicit lengths because string_views need not be null-terminated.
  return sformat("%.*s-%d%.*s", int(base.size()), base.data(), attempt, int(ext.size()), ext.data());
}

Result<std::string> reserveClipboardFile(const std::string& dir, std::string_view base, std::string_view ext,
                                         int maxAttempts) {
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    const std::string path = dir + "/" + clipboardCandidateName(base, attempt, ext);
    // O_EXCL makes the existence check and the creation one step, so a name taken by anyone else
    // fails with EEXIST instead of being reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Any error other than a taken name ends the search at once with that error.
    if (errno != EEXIST)
      return fail(systemError(errno, sformat("create %s: %s", quote(path).c_str(), std::strerror(errno))));
  }
  // Reached only when every one of the maxAttempts names was taken.
  return fail(std::string(kClipboardUnavailable));
}

}  // namespace vesk::guiutil
