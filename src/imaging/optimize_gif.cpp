// GIF: every frame, palette of at most 256 colours.
#include "imaging/glue_save.h"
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

Status OptimizeGIF(Image& im, const GIFOptions& o) {
  auto path = beginEncode(im, o, kExtGIF);
  if (!path) return fail(path.error());

  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, o, /*singleFrame=*/false, /*formatAcceptsAlpha=*/true));
  Image& pixels = prep.image();
  auto a = analysisFor(pixels);
  if (!a) return fail(a.error());

  QuantizationOptions q = paletteSettings(o, *a);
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
  applied.Format = "gif";
  applied.GIF.KeepDuplicateFrames = o.KeepDuplicateFrames;
  im.noteApplied(applied);

  const int keep = o.Metadata.KeepFlags();
  return writeOutput(pixels, *path, kExtGIF, keep, EnhanceResult{}, "failed to optimize gif",
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_gifsave(img, out, bitDepth, dither, effort, keep, err);
                     });
}

}  // namespace vesk::imaging
