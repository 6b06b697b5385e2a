/*
 * Classifies how a source file was compressed from its detected format name. Lossless formats and
 * the HEIF family get fixed answers, JPEG and WebP headers are read for quality, chroma and
 * coding, and any other format is judged by its file extension.
 */
#include "imaging/source_probe.h"

#include "base/strings.h"
#include "container/coding_probe.h"
#include "imaging/catalog.h"

namespace vesk::imaging {

SourceCompression probeSourceCompression(const std::string& path) {
  SourceCompression r;
  r.Format = DetectFormatName(path);
  const std::string& f = r.Format;
  if (f == "BMP" || f == "GIF" || f == "PNG" || f == "TIFF") return r;
  if (f == "AVIF" || f == "HEIC" || f == "HEIF") {
    r.Lossy = true;
    return r;
  }
  if (f == "JPEG") {
    r.Lossy = true;
    container::FileReader in(path);
    if (!in.ok()) return r;
    container::jpegHeader h = container::parseJPEGHeader(in);
    if (!h.valid) return r;
    r.Chroma444 = h.chroma444;
    if (h.hasLuma) r.Quality = container::qualityFromQuant(h.luma);
    return r;
  }
  if (f == "WEBP") {
    container::FileReader in(path);
    container::webpCoding c = in.ok() ? container::probeWebPCoding(in) : container::webpCoding{};
    // Lossless only when the probe reports VP8L and no VP8 data.
    r.Lossy = !(c.vp8l && !c.vp8);
    return r;
  }
  // Unknown formats count as lossy only for a .jpg or .jpeg name, in any letter case.
  const std::string lower = asciiLower(path);
  auto endsWith = [&](std::string_view s) {
    return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
  };
  r.Lossy = endsWith(".jpg") || endsWith(".jpeg");
  return r;
}

}  // namespace vesk::imaging
