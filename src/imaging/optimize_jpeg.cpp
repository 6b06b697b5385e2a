// JPEG: one frame, flattened onto the background, optionally greyscale.
#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/encode_buffer.h"
#include "imaging/native_calls.h"
#include "imaging/optimize.h"
#include "imaging/optimize_common.h"

namespace vesk::imaging {

namespace {

constexpr int kDefaultQuality = 85;
// From this suitability on an image is graphic-like enough that chroma
// subsampling shows.
constexpr std::int64_t kForce444Suitability = 55;

// The two Eco presets never force 4:4:4 chroma in the search request below, whatever the analysis
// reports.
bool isEco(AutoPreset p) { return p == AutoPreset::Eco1 || p == AutoPreset::Eco2; }

}  // namespace

// Prepares one frame flattened onto the background, analyses it, takes quality, progressive mode,
// subsampling and greyscale from the preset or from o, lets the perceptual search override quality
// and subsampling, then writes the file through writeOutput.
Result<EncodeReport> OptimizeJPEG(Image& im, const std::string& path, const CommonOptions& c,
                                  const JPEGOptions& o) {
  VESK_TRY(im.ensure());
  PreparedPixels prep;
  VESK_TRY(prep.prepare(im, c, /*singleFrame=*/true, /*formatAcceptsAlpha=*/false));
  auto a = analysisFor(prep.image());
  if (!a) return fail(a.error());

  int quality = 0;
  bool progressive = false;
  JPEGSubsample sub = JPEGSubsample::Auto;
  bool greyscale = false;
  if (c.Automatic) {
    auto size = prep.image().Size();
    if (!size) return fail(size.error());
    // Automatic settings depend on the preset, the prepared image's dimensions, the analysis and
    // whether the writer is mozjpeg; greyscale is decided separately from the preset and the
    // analysis.
    JPEGAuto s = JPEGAutoSettings(c.Preset, size->width, size->height, *a, JPEGWritesWithMozjpeg());
    quality = s.Quality;
    progressive = s.Progressive;
    sub = s.Subsample;
    greyscale = JPEGAutoGreyscale(c.Preset, *a);
  } else {
    // Quality below 1, including the zero default, becomes 85; higher values pass through
    // unchanged.
    quality = o.Quality < 1 ? kDefaultQuality : o.Quality;
    progressive = o.Progressive;
    sub = o.Subsample;
    greyscale = o.Greyscale;
  }

  // The analysis above was taken on the colour pixels; the greyscale conversion happens only now,
  // and both the search and the save use its result.
  auto grey = greyscaleForJPEG(prep.image(), greyscale);
  if (!grey) return fail(grey.error());
  Image& pixels = grey->get();

  SearchRequest req;
  req.q0 = quality;
  req.format = EncodeFormat::JPEG;
  req.mozjpeg = JPEGWritesWithMozjpeg();
  req.subsample0 = sub;
  // Example: the Standard preset with LosslessSuitability 60 gives force444 true and so jpegAutoHQ
  // false; Eco1 with the same analysis gives force444 false.
  req.force444 = !isEco(c.Preset) && (a->LosslessSuitability >= kForce444Suitability || a->SourceChroma444);
  req.jpegAutoHQ = !req.force444 && (c.Preset == AutoPreset::HQ || c.Preset == AutoPreset::Lossless);
  EncoderIdentity id;
  id.lossy = true;
  id.progressive = progressive;
  id.greyscale = greyscale;
  ProbeEncodeFunc probe = [progressive](Image& img, int q, JPEGSubsample s, int keep) {
    return saveJPEGBuffer(img, q, progressive, jpegSubsampleC(s), keep);
  };
  EnhanceResult search = searchIfWanted(im, pixels, id, probe, *a, c, req);
  // When the search does not decide, the preset or manual quality and subsampling are written as
  // they stand.
  if (search.decided) {
    quality = search.quality;
    sub = search.subsample;
  }

  AppliedEncode applied;
  applied.JPEG = {.Quality = quality, .Progressive = progressive, .Greyscale = greyscale, .Subsample = sub};
  const int keep = c.Metadata.KeepFlags();
  // The save takes the subsampling as the integer that jpegSubsampleC gives, the same conversion
  // the probe uses, so the probes and the final file encode alike.
  const int mode = jpegSubsampleC(sub);
  return writeOutput(pixels, path, EncodeFormat::JPEG, applied, keep, search,
                     [&](VeskImage* img, const char* out, char** err) {
                       return vesk_vips_jpegsave(img, out, quality, cBoolInt(progressive), mode, keep, err);
                     });
}

}  // namespace vesk::imaging
