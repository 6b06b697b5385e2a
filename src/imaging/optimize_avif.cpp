// AVIF: alpha kept; one frame, because this libvips writes the pages of a
// multi-page image as separate untimed still items that viewers ignore.
#include "imaging/auto_quality.h"
#include "imaging/encode_buffer.h"
#include "imaging/native_calls.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"

namespace vesk::imaging {

namespace {

// Used only when c.Automatic is false: the quality when o.Quality is below 1, the effort when
// o.Effort is outside 1 to 9.
constexpr int kDefaultQuality = 80;
constexpr int kDefaultEffort = 4;

}  // namespace

Result<EncodeReport> OptimizeAVIF(Image& im, const std::string& path, const CommonOptions& c,
                                  const AVIFOptions& o) {
  VESK_TRY(im.ensure());
  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, c, /*singleFrame=*/true, /*formatAcceptsAlpha=*/true));
  Image& pixels = prep.image();

  // In automatic mode o.Effort is ignored and the effort comes from the shared c.Effort. With
  // Automatic off, an o.Effort of 12 falls back to 4.
  const int effort =
      c.Automatic ? AVIFAutoEffort(c.Effort) : ((o.Effort >= 1 && o.Effort <= 9) ? o.Effort : kDefaultEffort);
  int quality = 0;
  bool lossless = false;
  Analysis analysis;
  // The analysis is computed only in automatic mode; in manual mode the search receives a
  // default-constructed Analysis.
  if (c.Automatic) {
    auto a = analysisFor(pixels);
    if (!a) return fail(a.error());
    analysis = *a;
    AVIFAuto s = AVIFAutoSettings(c.Preset, o.Lossless, analysis);
    quality = s.Quality;
    lossless = s.Lossless;
  } else {
    quality = o.Quality < 1 ? kDefaultQuality : o.Quality;
    lossless = o.Lossless;
  }

  SearchRequest req;
  req.q0 = quality;
  req.format = EncodeFormat::AVIF;
  EncoderIdentity id;
  id.lossy = !lossless;
  id.effort = effort;
  // The probe captures effort by value and ignores the subsample argument.
  ProbeEncodeFunc probe = [=](Image& img, int q, JPEGSubsample, int keep) {
    return saveAVIFBuffer(img, q, effort, false, keep);
  };
  EnhanceResult search = searchIfWanted(im, pixels, id, probe, analysis, c, req);
  // The search's quality replaces the starting q0 only when the search decided.
  if (search.decided) quality = search.quality;

  AppliedEncode applied;
  applied.AVIF = {.Quality = quality, .Effort = effort, .Lossless = lossless};
  const int keep = c.Metadata.KeepFlags();
  // The save lambda captures by reference; writeOutput runs it only when the search returned no
  // encoded buffer.
  return writeOutput(pixels, path, EncodeFormat::AVIF, applied, keep, search,
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_avifsave(img, out, quality, effort, cBoolInt(lossless), keep, err);
                     });
}

}  // namespace vesk::imaging
