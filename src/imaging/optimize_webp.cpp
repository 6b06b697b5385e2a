// WebP: animation and alpha kept; lossy, near-lossless or lossless.
#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/encode_buffer.h"
#include "imaging/glue_save.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"
#include "imaging/quantize.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultQuality = 85;
constexpr int kDefaultEffort = 5;

}  // namespace

Status OptimizeWebP(Image& im, const WebPOptions& o) {
  auto path = beginEncode(im, o, kExtWebP);
  if (!path) return fail(path.error());

  const int effort = o.Automatic ? WebPAutoEffort(common(o).Effort)
                                 : ((o.Effort < 0 || o.Effort > 6) ? kDefaultEffort : o.Effort);

  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, o, /*singleFrame=*/false, /*formatAcceptsAlpha=*/true));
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
  if (o.Automatic) {
    WebPAuto s = WebPAutoSettings(o.Preset, *a);
    quality = s.Quality;
    lossless = s.Lossless;
    nearLossless = s.NearLossless;
  } else {
    quality = (o.Quality >= 1 && o.Quality <= 100) ? o.Quality : kDefaultQuality;
    lossless = o.Lossless;
    nearLossless = o.NearLossless;
    quantise = o.Quantization.Enabled;
  }
  if (quantise) {
    auto q = quantize(prep.image(), o.Quantization);
    if (!q) return fail(q.error());
    prep.replace(std::move(*q));
  }
  Image& pixels = prep.current();
  const bool drawing = a->ImageType == ImageType::Graphic;

  SearchRequest req;
  req.q0 = quality;
  req.format = "webp";
  req.nearLossless = nearLossless;
  EncoderIdentity id;
  id.lossy = !lossless;
  id.effort = effort;
  id.drawing = drawing;
  ProbeEncodeFunc probe = [=](Image& img, int q, JPEGSubsample, int keep) {
    return saveWebPBuffer(img, q, false, nearLossless, effort, drawing, keep);
  };
  EnhanceResult search = searchIfWanted(im, pixels, id, probe, *a, o, req);
  if (search.decided) quality = search.quality;

  AppliedEncode applied;
  applied.Format = "webp";
  applied.WebP.Quality = quality;
  applied.WebP.Effort = effort;
  applied.WebP.Lossless = lossless;
  applied.WebP.NearLossless = nearLossless;
  im.noteApplied(applied);

  const int keep = o.Metadata.KeepFlags();
  return writeOutput(pixels, *path, kExtWebP, keep, search, "failed to optimize webp",
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_webpsave(img, out, quality, cBoolInt(lossless),
                                                 cBoolInt(nearLossless), effort, cBoolInt(drawing), keep,
                                                 err);
                     });
}

}  // namespace vesk::imaging
