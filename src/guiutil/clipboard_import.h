#pragma once
// What a clipboard import takes from the clipboard and how it names the file
// it writes: MIME type handling, content sniffing, the choice among the
// representations offered, completing a bare bitmap to a BMP file, and the
// exclusive creation of "Clipboard image <time>.<ext>" in a folder. No
// toolkit here: the clipboard is read through the callbacks given. Any thread.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesk::guiutil {

using ByteVec = std::vector<std::uint8_t>;

// The toolkit's own in-memory image type.
inline constexpr std::string_view kToolkitImageMIME = "application/x-qt-image";
// The text of every failure the user is not told more about.
inline constexpr std::string_view kClipboardUnavailable = "clipboard image unavailable";

// Trimmed, lower-cased, cut before the first ";" and trimmed again.
std::string clipboardMIME(std::string_view mime);

// Whether a normalised MIME type is one of the uncompressed bitmap types
// ("image/bmp", "image/dib" and their x- variants).
bool isClipboardBitmapMIME(std::string_view mime);

// The extension (".png", ".jpg", ".gif", ".webp", ".tif", ".jxl", ".heic",
// ".heif", ".avif") the bytes' signature names, or "" for anything else.
std::string_view sniffClipboardExt(std::span<const std::uint8_t> data);

// Whether a file with this extension can be loaded.
using ExtLoadable = std::function<bool(std::string_view ext)>;
// Whether the imaging library loads files with this extension.
bool clipboardExtLoadable(std::string_view ext);

// The data the clipboard holds in `format` (as the clipboard spells it).
using ClipboardReader = std::function<ByteVec(const std::string& format)>;

// The representation an import writes: `bytes` as they are under `ext`, or,
// with convertToPNG, a PNG made from the bitmap `bytes` (possibly empty: then
// from the toolkit's image).
struct ClipboardPick {
  std::string ext;
  ByteVec bytes;
  bool convertToPNG = false;
};

// The best representation among `formats` (in the clipboard's order): the
// first distinct "image/" type whose sniffed content is loadable, else a PNG
// conversion of the first non-empty bitmap or of the toolkit image (present
// when toolkitImage is set or its type is listed) if ".png" is loadable.
// Nothing when none applies. `read` is called only for image types.
std::optional<ClipboardPick> pickClipboardImage(const std::vector<std::string>& formats,
                                                const ClipboardReader& read, bool toolkitImage,
                                                const ExtLoadable& loadable);

// Whether `formats` promise an importable image without reading any data: a
// non-bitmap "image/" type, or a bitmap or toolkit image when ".png" is
// loadable. The import itself may still find nothing.
bool clipboardFormatsImportable(const std::vector<std::string>& formats, const ExtLoadable& loadable);

// A bitmap as a BMP file: data starting with "BM", shorter than 16 bytes, of
// an unknown header size or whose pixel offset would lie past its end is
// returned unchanged; a device-independent bitmap gets the 14-byte file
// header with the pixel data offset its header and colour table imply.
ByteVec bmpFileBytes(std::span<const std::uint8_t> dib);

// "Clipboard image YYMMDD-HHMMSS" for a broken-down local time.
std::string clipboardImageBase(const std::tm& local);

// The name of the attempt-th candidate: base + ext for the first, then
// base + "-<attempt>" + ext.
std::string clipboardCandidateName(std::string_view base, int attempt, std::string_view ext);

// Creates the first free candidate name in `dir` exclusively (mode 0600),
// closes it empty and returns its path. A taken name moves on to the next
// attempt; any other error is returned; after maxAttempts the result is
// kClipboardUnavailable.
Result<std::string> reserveClipboardFile(const std::string& dir, std::string_view base, std::string_view ext,
                                         int maxAttempts = 9999);

}  // namespace vesk::guiutil
