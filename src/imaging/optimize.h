#pragma once
// The encoders: one operation per output format turns an Image into a file.
// Each prepares the pixels (animation, transparency, greyscale, colours),
// takes its parameters from the manual options or from the automatic
// settings of the image's analysis, may refine a lossy quality with the
// perceptual search, records what it used on the handle it was called on
// (Applied(), cleared with the search record at the start of every call) and
// writes the file at resolveOutputPath's path, overwriting what is there.
//
// Errors are "failed to optimize <format>: <cause>", "image is nil" for a
// null handle; PNG adds the recompressor's errors (png_advanced.h).
//
// Threads: any; several encoders may run at once on different images. The
// handle's OnProgress and OnPreviewReady are called on the calling thread
// or on libvips' threads.
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/options.h"

namespace vesk::imaging {

Status OptimizeJPEG(Image& im, const JPEGOptions& opts);
Status OptimizePNG(Image& im, const PNGOptions& opts);
Status OptimizeWebP(Image& im, const WebPOptions& opts);
// The largest width or frame height a WebP file can hold.
inline constexpr int kWebPMaxSide = 16383;
// Whether a WebP can hold an image of this width and frame height.
constexpr bool WebPCanHold(int width, int pageHeight) {
  return width <= kWebPMaxSide && pageHeight <= kWebPMaxSide;
}
Status OptimizeAVIF(Image& im, const AVIFOptions& opts);
Status OptimizeGIF(Image& im, const GIFOptions& opts);

// Output file extensions, with the dot.
inline constexpr std::string_view kExtJPEG = ".jpg";
inline constexpr std::string_view kExtPNG = ".png";
inline constexpr std::string_view kExtWebP = ".webp";
inline constexpr std::string_view kExtAVIF = ".avif";
inline constexpr std::string_view kExtGIF = ".gif";

// The source's folder and its file name without the last extension (the
// whole name when that would be empty). Error: "failed to derive default
// paths: empty source path".
Result<std::pair<std::string, std::string>> deriveDefaults(std::string_view sourcePath);
// name + ext inside folder; an empty folder or "." gives the bare name.
std::string buildOutputPath(std::string_view folder, std::string_view name, std::string_view ext);
// buildOutputPath with an empty folder or name taken from the source path.
Result<std::string> resolveOutputPath(std::string_view sourcePath, std::string_view outDir,
                                      std::string_view outName, std::string_view ext);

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
