// WebP: animation and alpha kept; lossy, near-lossless or lossless.
#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/encode_buffer.h"
#include "imaging/native_calls.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"
#include "imaging/quantize.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultQuality = 85;
constexpr int kDefaultEffort = 5;

}  // namespace

// Keeps every frame and alpha, rejects images too large for WebP before analysing them, and lets
// only manual settings quantise.
Result<EncodeReport> OptimizeWebP(Image& im, const std::string& path, const CommonOptions& c,
                                  const WebPOptions& o) {
  VESK_TRY(im.ensure());
  // Automatic effort comes from the shared effort level; a manual effort outside 0..6 becomes 5,
  // so 0 stays 0 and 9 becomes 5.
  const int effort =
      c.Automatic ? WebPAutoEffort(c.Effort) : ((o.Effort < 0 || o.Effort > 6) ? kDefaultEffort : o.Effort);

  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, c, /*singleFrame=*/false, /*formatAcceptsAlpha=*/true));
  auto size = prep.image().Size();
  if (!size) return fail(size.error());
  if (!WebPCanHold(size->width, size->height)) {
    return fail(
        sformat("failed to optimize webp: a WebP holds at most %d pixels on a side; this image is %d x %d",
                kWebPMaxSide, size->width, size->height));
  }
  auto a = analysisFor(prep.image());
  if (!a) return fail(a.error());

  int quality = 0;
  bool lossless = false, nearLossless = false, quantise = false;
  // Automatic presets never quantise; only manual settings with quantisation enabled do.
  if (c.Automatic) {
    WebPAuto s = WebPAutoSettings(c.Preset, *a);
    quality = s.Quality;
    lossless = s.Lossless;
    nearLossless = s.NearLossless;
  } else {
    // Quality outside 1..100, including the zero default, becomes 85.
    quality = (o.Quality >= 1 && o.Quality <= 100) ? o.Quality : kDefaultQuality;
    lossless = o.Lossless;
    nearLossless = o.NearLossless;
    quantise = c.Quantization.Enabled;
  }
  // The analysis was taken before quantising, so it describes the unquantised pixels, while the
  // search and the save use the quantised ones.
  if (quantise) {
    auto q = quantize(prep.image(), c.Quantization);
    if (!q) return fail(q.error());
    prep.replace(std::move(*q));
  }
  Image& pixels = prep.current();
  // Graphic images are flagged as drawings for both the probes and the final save, so the two
  // encode alike.
  const bool drawing = a->ImageType == ImageType::Graphic;

  SearchRequest req;
  req.q0 = quality;
  req.format = EncodeFormat::WebP;
  req.nearLossless = nearLossless;
  EncoderIdentity id;
  id.lossy = !lossless;
  id.effort = effort;
  id.drawing = drawing;
  // The probe ignores the subsample argument, which only JPEG uses, and takes effort,
  // near-lossless and drawing from the settings chosen here.
  ProbeEncodeFunc probe = [=](Image& img, int q, JPEGSubsample, int keep) {
    return saveWebPBuffer(img, q, false, nearLossless, effort, drawing, keep);
  };
  EnhanceResult search = searchIfWanted(im, pixels, id, probe, *a, c, req);
  // Only quality comes from the search; lossless, near-lossless and effort stay as chosen above.
  if (search.decided) quality = search.quality;

  AppliedEncode applied;
  applied.WebP = {.Quality = quality, .Effort = effort, .Lossless = lossless, .NearLossless = nearLossless};
  const int keep = c.Metadata.KeepFlags();
  return writeOutput(pixels, path, EncodeFormat::WebP, applied, keep, search,
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_webpsave(img, out, quality, cBoolInt(lossless),
                                                 cBoolInt(nearLossless), effort, cBoolInt(drawing), keep,
                                                 err);
                     });
}

}  // namespace vesk::imaging
