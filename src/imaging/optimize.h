#pragma once
// The encoders: one operation per output format turns an Image into a file.
// Each prepares the pixels (animation, transparency, greyscale, colours),
// takes its parameters from the manual options or from the automatic
// settings of the image's analysis, may refine a lossy quality with the
// perceptual search, and writes the file at the path it is given,
// overwriting what is there, and reports what it wrote and used.
//
// Errors are "failed to optimize <format>: <cause>", "image is nil" for a
// null handle; PNG adds the recompressor's errors (png_advanced.h).
//
// Threads: any; several encoders may run at once on different images. The
// handle's OnProgress and OnPreviewReady are called on the calling thread
// or on libvips' threads.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

// What one encode did.
struct EncodeReport {
  std::int64_t BytesWritten = 0;  // the size of the file at the output path
  AppliedEncode Applied{};        // the settings used
  // The perceptual search's record, when it (or its cache) chose the quality.
  std::optional<QualitySearchInfo> QualitySearch{};
};

// im is encoded into the file at path with the shared settings c and the
// format's own record o.
Result<EncodeReport> OptimizeJPEG(Image& im, const std::string& path, const CommonOptions& c,
                                  const JPEGOptions& o);
Result<EncodeReport> OptimizePNG(Image& im, const std::string& path, const CommonOptions& c,
                                 const PNGOptions& o);
Result<EncodeReport> OptimizeWebP(Image& im, const std::string& path, const CommonOptions& c,
                                  const WebPOptions& o);
// The largest width or frame height a WebP file can hold.
inline constexpr int kWebPMaxSide = 16383;
// Whether a WebP can hold an image of this width and frame height.
constexpr bool WebPCanHold(int width, int pageHeight) {
  return width <= kWebPMaxSide && pageHeight <= kWebPMaxSide;
}
Result<EncodeReport> OptimizeAVIF(Image& im, const std::string& path, const CommonOptions& c,
                                  const AVIFOptions& o);
Result<EncodeReport> OptimizeGIF(Image& im, const std::string& path, const CommonOptions& c,
                                 const GIFOptions& o);

// Writes a finished encoding to path (mode 0644, replacing a file there) and
// reports 100 to im's OnProgress. Error "empty encoded buffer" for no bytes.
Status writeSearchBuf(Image& im, const std::string& path, const Bytes& bytes);

// The greyscale image a JPEG encode would write: im itself when it has one
// band; else converted to black and white (alpha dropped), keeping im's key.
// Error: "jpeg greyscale convert failed: ...".
Result<Derived> GreyForJPEG(Image& im);

// im with the transparency handling an encode applies: for an opaque target
// alpha is flattened onto white; otherwise im itself.
Result<Derived> EncodeSource(Image& im, bool opaqueTarget);

}  // namespace vesk::imaging
