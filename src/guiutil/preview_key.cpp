/*
 * Builds the identity of a source file and the cache key of its preview, and compares keys.
 * sourceStampOf reads the size, the nanosecond modification time, the device and the inode with
 * stat. previewKeyFromJob first resolves the job through pipeline::PreviewSettings, so the key
 * holds what the preview will actually use, then copies each deciding field and folds the
 * operations into it. samePixels and sameOriginalGeometry are two looser comparisons of finished
 * keys, each ignoring a different set of fields.
 */
#include "guiutil/preview_key.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "imaging/options.h"
#include "pipeline/preview_settings.h"
#include "pipeline/resolve.h"

namespace vesk::guiutil {

vesk::Result<sourceStamp> sourceStampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // errno is saved before the message is built, because the calls that build it may set errno
    // again.
    const int err = errno;
    return fail(systemError(err, sformat("stat %s: %s", quote(path).c_str(), std::strerror(err))));
  }
  // Seconds and nanoseconds are folded into one count: tv_sec 1'700'000'000 with tv_nsec 5 gives
  // 1'700'000'000'000'000'005.
  return sourceStamp{.size = st.st_size,
                     .mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     .dev = std::uint64_t(st.st_dev),
                     .ino = std::uint64_t(st.st_ino)};
}

previewCacheKey previewKeyFromJob(const std::string& source, const std::vector<pipeline::Operation>& ops,
                                  const pipeline::SourceFeatures& features,
                                  const pipeline::Settings& settings) {
  // The key is taken from the effective settings, not the job's, so two jobs whose settings
  // resolve alike share one key.
  const pipeline::Settings s = pipeline::PreviewSettings(source, features, settings);
  previewCacheKey k;
  k.source = source;
  k.format = s.Format;
  k.mode = pipeline::toString(s.Mode);
  k.strategy = imaging::toString(s.Strategy);
  k.effort = imaging::toString(s.AutoEffort);
  k.jpegQuality = s.JPEG.Quality;
  k.jpegProgressive = s.JPEG.Progressive;
  k.jpegSubsample = int(s.JPEG.Subsample);
  k.jpegGreyscale = s.JPEG.Greyscale;
  k.pngCompressor = s.PNG.Compressor;
  k.pngFilter = s.PNG.Filter;
  k.pngEffort = s.PNG.Effort;
  k.webpQuality = s.WebP.Quality;
  k.webpEffort = s.WebP.Effort;
  k.webpLossless = s.WebP.Lossless;
  k.webpNearLoss = s.WebP.NearLossless;
  k.gifKeepDup = s.GIF.KeepDuplicateFrames;
  k.avifQuality = s.AVIF.Quality;
  k.avifEffort = s.AVIF.Effort;
  k.avifLossless = s.AVIF.Lossless;
  k.quantEnabled = s.Quantization.Enabled;
  k.quantDither = s.Quantization.Dither;
  k.quantColors = s.Quantization.Colors;
  k.quantEffort = s.Quantization.Effort;
  k.transparency = int(s.Transparency.Mode);
  // A concrete colour is stored, so an unset background and an explicit one equal to the default
  // produce the same key.
  const imaging::RGB bg = s.Transparency.BackgroundOrDefault();
  k.transparencyR = bg.R, k.transparencyG = bg.G, k.transparencyB = bg.B;
  k.animation = int(s.Animation.Mode);
  k.removeEXIF = s.Metadata.RemoveEXIF;
  k.removeXMP = s.Metadata.RemoveXMP;
  k.removeIPTC = s.Metadata.RemoveIPTC;
  k.removeICC = s.Metadata.RemoveICC;
  k.removeOther = s.Metadata.RemoveOther;
  // Only the first resample fills the resize fields; once resizeEnabled is set, a later resample
  // falls through to transforms. For resample, rotate, resample the key holds the first resample's
  // fields, and transforms holds the rotate's text, ";", then the second resample's text.
  for (const pipeline::Operation& op : ops) {
    if (op.Name == pipeline::kOpResample && !k.resizeEnabled) {
      const pipeline::ResampleParams& r = op.Resample;
      k.resizeEnabled = true;
      k.resizeW = r.Width, k.resizeH = r.Height;
      k.resizePercent = r.Percent, k.resizeKeepAsp = r.KeepAspect, k.resizeUpscale = r.AllowUpscale;
      k.resizeFilter = int(r.Filter);
      continue;
    }
    // The separator goes only between entries, so a single operation leaves no ";".
    if (!k.transforms.empty()) k.transforms += ';';
    k.transforms += op.String();
  }
  return k;
}

bool samePixels(const previewCacheKey& a, const previewCacheKey& b) {
  // The automatic effort only trades time for size with a lossless PNG.
  const bool pngOutput = a.format == pipeline::kFormatPNG ||
                         (a.format == pipeline::kFormatOriginal && pipeline::sourceExt(a.source) == ".png");
  // Each key is taken by value, so a and b are untouched; the knobs that do not change decoded
  // pixels are reset, then the defaulted == compares everything else.
  auto neutral = [pngOutput](previewCacheKey k) {
    k.jpegProgressive = false;
    k.pngCompressor = k.pngFilter = k.pngEffort = 0;
    if (pngOutput) k.effort.clear();
    // A lossy WebP or AVIF keeps its effort in the comparison.
    if (k.webpLossless) k.webpEffort = 0;
    if (k.avifLossless) k.avifEffort = 0;
    return k;
  };
  return neutral(a) == neutral(b);
}

// Every encoding field is ignored here: format, qualities and metadata flags may differ.
bool sameOriginalGeometry(const previewCacheKey& a, const previewCacheKey& b) {
  return a.source == b.source && a.transforms == b.transforms && a.resizeEnabled == b.resizeEnabled &&
         a.resizeW == b.resizeW && a.resizeH == b.resizeH && a.resizePercent == b.resizePercent &&
         a.resizeKeepAsp == b.resizeKeepAsp && a.resizeUpscale == b.resizeUpscale &&
         a.resizeFilter == b.resizeFilter;
}

}  // namespace vesk::guiutil
