// AVIF: alpha kept; one frame, because this libvips writes the pages of a
// multi-page image as separate untimed still items that viewers ignore.
#include "imaging/auto_quality.h"
#include "imaging/encode_buffer.h"
#include "imaging/glue_save.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultQuality = 80;
constexpr int kDefaultEffort = 4;

}  // namespace

Status OptimizeAVIF(Image& im, const AVIFOptions& o) {
  auto path = beginEncode(im, o, kExtAVIF);
  if (!path) return fail(path.error());

  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, o, /*singleFrame=*/true, /*formatAcceptsAlpha=*/true));
  Image& pixels = prep.image();

  const int effort = o.Automatic ? AVIFAutoEffort(common(o).Effort)
                                 : ((o.Effort >= 1 && o.Effort <= 9) ? o.Effort : kDefaultEffort);
  int quality = 0;
  bool lossless = false;
  Analysis analysis;
  if (o.Automatic) {
    auto a = analysisFor(pixels);
    if (!a) return fail(a.error());
    analysis = *a;
    AVIFAuto s = AVIFAutoSettings(o.Preset, o.Lossless, analysis);
    quality = s.Quality;
    lossless = s.Lossless;
  } else {
    quality = o.Quality < 1 ? kDefaultQuality : o.Quality;
    lossless = o.Lossless;
  }

  SearchRequest req;
  req.q0 = quality;
  req.format = "avif";
  EncoderIdentity id;
  id.lossy = !lossless;
  id.effort = effort;
  ProbeEncodeFunc probe = [=](Image& img, int q, JPEGSubsample, int keep) {
    return saveAVIFBuffer(img, q, effort, false, keep);
  };
  EnhanceResult search = searchIfWanted(im, pixels, id, probe, analysis, o, req);
  if (search.decided) quality = search.quality;

  AppliedEncode applied;
  applied.Format = "avif";
  applied.AVIF.Quality = quality;
  applied.AVIF.Effort = effort;
  applied.AVIF.Lossless = lossless;
  im.noteApplied(applied);

  const int keep = o.Metadata.KeepFlags();
  return writeOutput(pixels, *path, kExtAVIF, keep, search, "failed to optimize avif",
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_avifsave(img, out, quality, effort, cBoolInt(lossless), keep, err);
                     });
}

}  // namespace vesk::imaging
