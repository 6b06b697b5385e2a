#pragma once
// The identity of a source file's content at one moment, and the key under
// which a finished preview is cached: every field of the effective settings
// and operations that decides the preview's bytes, so jobs that differ only
// in what a preview ignores (destination, file handling, other formats'
// records) share one preview. Pure functions except sourceStampOf; any thread.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "pipeline/model.h"

namespace vesk::guiutil {

struct sourceStamp {
  std::int64_t size = 0;   // bytes
  std::int64_t mtime = 0;  // nanoseconds since the Unix epoch
  std::uint64_t dev = 0, ino = 0;
  bool operator==(const sourceStamp&) const = default;
};

// The stamp of the file at path (links followed), or the stat error.
vesk::Result<sourceStamp> sourceStampOf(const std::string& path);

struct previewCacheKey {
  std::string source;  // as given, not normalised
  std::string format;
  std::string mode;
  std::string strategy;
  std::string effort;
  int jpegQuality = 0;
  bool jpegProgressive = false;
  int jpegSubsample = 0;
  bool jpegGreyscale = false;
  int pngCompressor = 0;
  int pngFilter = 0;
  int pngEffort = 0;
  int webpQuality = 0;
  int webpEffort = 0;
  bool webpLossless = false;
  bool webpNearLoss = false;
  bool gifKeepDup = false;
  int avifQuality = 0;
  int avifEffort = 0;
  bool avifLossless = false;
  bool quantEnabled = false;
  bool quantDither = false;
  int quantColors = 0;
  int quantEffort = 0;
  int transparency = 0;
  // The blend colour, white when none was chosen.
  int transparencyR = 255, transparencyG = 255, transparencyB = 255;
  int animation = 0;
  bool removeEXIF = false, removeXMP = false, removeIPTC = false, removeICC = false, removeOther = false;
  // The first resample operation.
  bool resizeEnabled = false;
  int resizeW = 0, resizeH = 0;
  bool resizePercent = false, resizeKeepAsp = false, resizeUpscale = false;
  int resizeFilter = 0;
  // Every other operation's text form, in order, joined with ";". A second
  // resample is one of them: the pipeline applies every resample.
  std::string transforms;

  auto operator<=>(const previewCacheKey&) const = default;
};

// The key of a preview of source with these operations and job settings,
// taken from the effective settings (pipeline::PreviewSettings) for the
// source's features.
previewCacheKey previewKeyFromJob(const std::string& source, const std::vector<pipeline::Operation>& ops,
                                  const pipeline::SourceFeatures& features,
                                  const pipeline::Settings& settings);

// Whether two keys decode to the same pixels: they may differ in the
// lossless recompression knobs (JPEG progressive, PNG compressor, filter and
// effort, the automatic effort of a PNG output, a lossless WebP or AVIF
// effort) and nothing else. The PNG test reads a's format and source.
bool samePixels(const previewCacheKey& a, const previewCacheKey& b);

// Whether two keys show the original with the same geometry: the same
// source, the same operations other than the first resample, and the same
// resample.
bool sameOriginalGeometry(const previewCacheKey& a, const previewCacheKey& b);

}  // namespace vesk::guiutil
