// GIF: every frame, palette of at most 256 colours.
#include "imaging/native_calls.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultEffort = 7;

// Smallest depth whose palette holds count colours.
int depthForColours(std::int64_t count) {
  int depth = 1;
  while (depth < 8 && (std::int64_t{1} << depth) < count) ++depth;
  return depth;
}

}  // namespace

Result<EncodeReport> OptimizeGIF(Image& im, const std::string& path, const CommonOptions& c,
                                 const GIFOptions& o) {
  VESK_TRY(im.ensure());
  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, c, /*singleFrame=*/false, /*formatAcceptsAlpha=*/true));
  Image& pixels = prep.image();
  auto a = analysisFor(pixels);
  if (!a) return fail(a.error());

  QuantizationOptions q = paletteSettings(c, *a);
  int bitDepth = 8;
  double dither = 0.0;
  int effort = kDefaultEffort;
  if (q.Enabled) {
    bitDepth = q.BitDepth();
    dither = q.DitherAmount();
    effort = q.Effort;
  } else if (pixels.NPages() <= 1) {
    // The analysis counts the first frame only: later frames of an
    // animation may need every palette entry.
    bitDepth = depthForColours(a->ColorsCount);
  }

  AppliedEncode applied;
  applied.GIF.KeepDuplicateFrames = o.KeepDuplicateFrames;
  const int keep = c.Metadata.KeepFlags();
  return writeOutput(pixels, path, EncodeFormat::GIF, applied, keep, EnhanceResult{},
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_gifsave(img, out, bitDepth, dither, effort,
                                                o.KeepDuplicateFrames ? 1 : 0, keep, err);
                     });
}

}  // namespace vesk::imaging
