#include "pipeline/item.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "container/read_file.h"
#include "imaging/colour_profile.h"
#include "imaging/optimize.h"
#include "imaging/preset_windows.h"
#include "pipeline/atomic_write.h"
#include "pipeline/file_ops.h"
#include "pipeline/operations.h"
#include "pipeline/optimal_format.h"
#include "pipeline/original.h"

namespace vesk::pipeline {
namespace {

using imaging::AnimationMode;
using imaging::Image;
using SteadyClock = std::chrono::steady_clock;

// Removes a temporary file this variant made; a failure only leaves a stray
// marked file behind, so it is logged, not reported.
void discard(const std::string& path) {
  // The encoder may have failed before creating it (a read-only folder
  // refuses even the removal of what is not there).
  if (path.empty() || !pathOccupied(path)) return;
  if (Status st = removeFileRetry(path); !st)
    log::printf("pipeline: could not remove %s: %s", path.c_str(), st.error().text.c_str());
}

// After a failed move into place: true when the destination the output was
// to replace vanished on the way (the busy fallback removes it before its
// rename), so the temporary file holds the only copy of the bytes and stays.
bool mustKeepAfterFailedMove(const std::string& tmp, const std::string& dest, const outputPrep& prep) {
  if (!prep.destExists || pathOccupied(dest)) return false;
  log::printf("pipeline: writing %s failed; its bytes are kept in %s", dest.c_str(), tmp.c_str());
  return true;
}

// The pixels to encode: the operated image, turned to sRGB when its profile
// is to be dropped and is not sRGB (pixels of a wide-gamut or CMYK profile
// read as sRGB show visibly wrong colours, and the scoring would not notice).
vesk::Result<imaging::Derived> colourForEncode(imaging::Derived& operated, const Settings& s) {
  Image& img = operated.get();
  if (!s.Metadata.RemoveICC || !imaging::HasNonSRGBProfile(img)) return imaging::Derived::borrow(img);
  auto converted = imaging::ConvertToSRGB(img);
  if (!converted) return fail(converted.error());
  log::debugf("pipeline: %s converted to sRGB before its profile is removed", img.SourcePath().c_str());
  return imaging::Derived::own(std::move(*converted));
}

// The temporary encoder output beside rv's output: stem.vesk-tmp-<hex>.<ext>.
vesk::Result<std::string> temporaryOutputPath(const resolvedVariant& rv) {
  auto id = randomUniqueNameID();
  if (!id) return fail(id.error());
  return joinPath(rv.dir,
                  rv.stem + std::string(kTempNameMarker) + *id + std::string(formatExtension(rv.format)));
}

// Ends a variant whose output existed and was kept.
variantOutcome skipped(Result r, SteadyClock::time_point start) {
  r.Skipped = true;
  r.Duration = SteadyClock::now() - start;
  return {std::move(r), std::nullopt};
}

// Ends a variant with an error.
variantOutcome failed(Result r, const Error& e, SteadyClock::time_point start) {
  r.Err = e;
  r.Duration = SteadyClock::now() - start;
  return {std::move(r), std::nullopt};
}

// Whether and how the original may stand in for a variant's encode.
struct keepPlan {
  bool keepable = false;
  // Byte-level stripping cannot convert colours: an original that lost a
  // non-sRGB profile would show wrong colours. It may still stand in with its
  // profile (the rest removed as asked) when every encode is larger.
  bool keepsProfile = false;
  imaging::MetadataOptions meta;  // what a kept original loses
  std::string path;               // where a kept original goes
  bool isSource = false;          // that path is the source itself
  bool untouchedInPlace() const { return isSource && !meta.StripsAny(); }
};

keepPlan planKeep(const std::string& source, const Variant& variant, const Image& im,
                  const resolvedVariant& rv) {
  const Settings& s = variant.Settings;
  keepPlan k;
  k.keepable = canKeepOriginal(source, variant.Operations, im, rv);
  k.keepsProfile = s.Metadata.RemoveICC && imaging::HasNonSRGBProfile(im);
  k.meta = s.Metadata;
  if (k.keepsProfile) k.meta.RemoveICC = false;
  k.path = k.keepable ? keepOriginalOutputPath(source, rv) : rv.outPath;
  k.isSource = k.keepable && sameFile(k.path, source);
  return k;
}

// The original's bytes (metadata removed as planned) when they are no larger
// than the encode: ties keep the original, as re-encoding gained nothing.
std::optional<std::vector<std::uint8_t>> originalNoLarger(const std::string& source, const keepPlan& k,
                                                          std::int64_t encSize) {
  auto bytes = originalPixelBytes(source, k.meta);
  if (!bytes) {
    log::debugf("pipeline: %s: original not usable: %s", source.c_str(), bytes.error().text.c_str());
    return std::nullopt;
  }
  if (static_cast<std::int64_t>(bytes->size()) > encSize) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string_view animationWarning(const Image& im, std::string_view format, AnimationMode mode) {
  if (mode == AnimationMode::Remove) return {};
  if (im.HasUnsupportedAnimation()) return kWarnAnimationUnread;
  bool keepsFrames = format == kFormatGIF || format == kFormatWebP;
  if (im.IsAnimated() && !keepsFrames) return kWarnNoAnimation;
  return {};
}

bool mustKeepSource(const Image& im, AnimationMode mode) {
  return im.IsDamaged() || (im.HasUnsupportedAnimation() && mode != AnimationMode::Remove);
}

std::string encodeResultWarning(keptOriginal kept, const Image& im, std::string_view format,
                                AnimationMode mode, std::int64_t outputSize, std::int64_t sourceSize,
                                std::optional<double> missedScore) {
  if (im.IsDamaged()) return std::string(kWarnDamaged);
  if (kept == keptOriginal::yes) return std::string(kWarnNotOptimized);
  if (kept == keptOriginal::withProfile) return std::string(kWarnKeptWithProfile);
  if (auto w = animationWarning(im, format, mode); !w.empty()) return std::string(w);
  if (missedScore) return targetNotReachedWarning(*missedScore);
  if (sourceSize > 0 && sourceSize < outputSize) return std::string(kWarnGrew);
  return {};
}

std::optional<double> missedTarget(const Result& r, imaging::AutoPreset preset) {
  if (!r.HasQualitySearch) return std::nullopt;
  const double score = r.QualitySearch.ChosenScore;
  if (!std::isfinite(score) || score >= imaging::bandFloor(imaging::presetTargetScore(preset)))
    return std::nullopt;
  return score;
}

bool unusableScore(const Result& r) {
  return r.HasQualitySearch && std::isfinite(r.QualitySearch.ChosenScore) &&
         r.QualitySearch.ChosenScore < imaging::kUsableScore;
}

vesk::Result<imaging::EncodeReport> encode(Image& im, const resolvedVariant& rv, const std::string& path) {
  const Settings& s = rv.settings;
  imaging::CommonOptions c;
  c.Automatic = rv.automatic;
  c.Preset = rv.preset;
  // "accurate" is accepted but encodes exactly like basic.
  c.Strategy = s.Strategy == imaging::QualityStrategy::Enhanced ? imaging::QualityStrategy::Enhanced
                                                                : imaging::QualityStrategy::Basic;
  c.Effort = s.AutoEffort;
  c.Metadata = s.Metadata;
  c.Quantization = s.Quantization;
  c.Transparency = s.Transparency;
  c.Animation = s.Animation;
  if (rv.format == kFormatJPEG) return imaging::OptimizeJPEG(im, path, c, s.JPEG);
  if (rv.format == kFormatPNG) return imaging::OptimizePNG(im, path, c, s.PNG);
  if (rv.format == kFormatWebP) return imaging::OptimizeWebP(im, path, c, s.WebP);
  if (rv.format == kFormatAVIF) return imaging::OptimizeAVIF(im, path, c, s.AVIF);
  if (rv.format == kFormatGIF) return imaging::OptimizeGIF(im, path, c, s.GIF);
  return fail(sformat("unsupported format %s", quote(rv.format).c_str()));
}

variantOutcome processVariant(Image& im, int index, const std::string& source, int variantIndex,
                              const Variant& variant) {
  const auto start = SteadyClock::now();
  Result r;
  r.Index = index;
  r.Variant = variantIndex;
  r.Source = source;
  const Settings& s = variant.Settings;

  // Intermediate images live until this function returns, on every path.
  auto operated = ApplyOperations(im, variant.Operations);
  if (!operated) return failed(std::move(r), operated.error(), start);
  auto pixels = colourForEncode(*operated, s);
  if (!pixels) return failed(std::move(r), pixels.error(), start);
  Image& work = pixels->get();

  auto rvr = resolveVariant(source, variantIndex, variant);
  if (!rvr) return failed(std::move(r), rvr.error(), start);
  resolvedVariant rv = std::move(*rvr);
  if (Status st = applyOptimalFormat(source, &work, rv); !st) return failed(std::move(r), st.error(), start);

  const keepPlan keep = planKeep(source, variant, im, rv);
  const bool keepable = keep.keepable, keepIsSource = keep.isSource;
  const std::string& keepPath = keep.path;
  const bool untouchedInPlace = keep.untouchedInPlace();
  const bool keepSource = mustKeepSource(im, s.Animation.Mode);

  auto allowNormal = collisionAllowsWrite(source, rv.outPath, false, rv);
  if (!allowNormal) return failed(std::move(r), allowNormal.error(), start);
  bool allowKeep = false;
  if (keepable && !untouchedInPlace) {
    auto a = collisionAllowsWrite(source, keepPath, true, rv);
    if (!a) return failed(std::move(r), a.error(), start);
    allowKeep = *a;
  }
  if (!*allowNormal && !allowKeep && !untouchedInPlace && !keepIsSource) return skipped(std::move(r), start);

  auto tmpr = temporaryOutputPath(rv);
  if (!tmpr) return failed(std::move(r), tmpr.error(), start);
  // Owned here until it moves into place or into a delayed replacement.
  std::string tmp = *tmpr;
  struct TmpGuard {
    std::string& path;
    ~TmpGuard() { discard(path); }
  } tmpGuard{tmp};

  auto encoded = encode(work, rv, tmp);
  if (!encoded) return failed(std::move(r), encoded.error(), start);
  r.Applied = encoded->Applied;
  r.HasApplied = true;
  if (encoded->QualitySearch) {
    r.QualitySearch = *encoded->QualitySearch;
    r.HasQualitySearch = true;
  }
  const std::int64_t encSize = encoded->BytesWritten;
  const std::int64_t sourceSize = container::fileSize(source).value_or(0);

  keptOriginal kept = keptOriginal::no;
  bool mustWrite = false;
  std::optional<std::vector<std::uint8_t>> keepBytes;
  std::string target = rv.outPath;
  std::int64_t outSize = encSize;
  // An encode too poor to use gives way to the original whatever its size.
  const bool unusable = unusableScore(r);
  const std::int64_t keepLimit = unusable ? std::numeric_limits<std::int64_t>::max() : encSize;
  if (auto bytes = keepable ? originalNoLarger(source, keep, keepLimit) : std::nullopt) {
    kept = keep.keepsProfile ? keptOriginal::withProfile : keptOriginal::yes;
    discard(tmp);
    tmp.clear();
    r.HasQualitySearch = false;
    outSize = static_cast<std::int64_t>(bytes->size());
    target = keepPath;
    mustWrite = !untouchedInPlace;
    if (mustWrite) keepBytes = std::move(*bytes);
  }

  const bool isKept = kept != keptOriginal::no;
  // The source stays as it is: the result points at it, nothing is written.
  auto sourceStays = [&](std::int64_t size, std::string_view warning) -> variantOutcome {
    r.OutputPath = source;
    r.OutputSize = size;
    r.Warning = warning;
    r.Duration = SteadyClock::now() - start;
    return {std::move(r), std::nullopt};
  };
  if (isKept && keepIsSource && (!mustWrite || !s.FileHandling.Replaces() || keepSource)) {
    return sourceStays(mustWrite ? sourceSize : outSize,
                       encodeResultWarning(kept, work, rv.format, s.Animation.Mode, 0, 0));
  }

  auto decision = resolveCollision(source, target, isKept && mustWrite, rv);
  if (!decision) return failed(std::move(r), decision.error(), start);
  if (decision->skip) return skipped(std::move(r), start);
  collisionDecision dest = std::move(*decision);
  if (keepSource && sameFile(dest.path, source)) {
    return sourceStays(sourceSize, encodeResultWarning(kept, work, rv.format, s.Animation.Mode, 0, 0));
  }

  auto prep = prepareChosenOutput(source, dest.path, dest.claimed(), s.FileHandling);
  if (!prep) return failed(std::move(r), prep.error(), start);

  if (keepBytes) {
    // Kept bytes take the same road as an encode: a complete temporary file
    // first, then the move into place.
    auto written = writeTemporaryFile(dest.path, *keepBytes, source);
    if (!written) return failed(std::move(r), written.error(), start);
    tmp = *written;
    keepBytes.reset();
  }

  r.OutputPath = dest.path;
  r.OutputSize = outSize;
  r.Warning = encodeResultWarning(kept, work, rv.format, s.Animation.Mode, outSize, sourceSize,
                                  missedTarget(r, rv.preset));

  FileHandling fh = s.FileHandling;
  if (isKept || keepSource || unusable) fh.DeleteOriginals = false;

  if (sameFile(dest.path, source) || fh.DeleteOriginals) {
    delayedReplace d;
    d.tmp = std::exchange(tmp, std::string());
    d.dest = std::move(dest);
    d.rv = rv;
    d.source = source;
    d.prep = *prep;
    d.fh = fh;
    d.start = start;
    r.Duration = SteadyClock::now() - start;
    return {std::move(r), std::move(d)};
  }

  auto placed = placeOutput(tmp, source, rv, dest, *prep);
  if (!placed) {
    if (mustKeepAfterFailedMove(tmp, dest.path, *prep)) tmp.clear();
    r.OutputPath.clear();
    return failed(std::move(r), placed.error(), start);
  }
  tmp.clear();
  r.OutputPath = *placed;
  if (auto size = container::fileSize(*placed)) r.OutputSize = *size;

  if (Status st = finishFileHandling(source, *placed, fh, prep->times); !st) r.Err = st.error();
  r.Duration = SteadyClock::now() - start;
  return {std::move(r), std::nullopt};
}

void finishDelayed(Result& r, delayedReplace& d) {
  auto placed = placeOutput(d.tmp, d.source, d.rv, d.dest, d.prep);
  if (!placed) {
    if (!mustKeepAfterFailedMove(d.tmp, d.dest.path, d.prep)) discard(d.tmp);
    r.OutputPath.clear();
    r.Err = placed.error();
    r.Duration = SteadyClock::now() - d.start;
    return;
  }
  r.OutputPath = *placed;
  if (auto size = container::fileSize(*placed)) r.OutputSize = *size;
  if (Status st = finishFileHandling(d.source, *placed, d.fh, d.prep.times); !st) r.Err = st.error();
  r.Duration = SteadyClock::now() - d.start;
}

std::vector<Result> failedResults(int index, const std::string& source, std::size_t variants,
                                  const Error& e) {
  std::vector<Result> results;
  for (std::size_t v = 0; v < variants; ++v) {
    Result r;
    r.Index = index;
    r.Variant = static_cast<int>(v);
    r.Source = source;
    r.Err = e;
    results.push_back(std::move(r));
  }
  return results;
}

std::vector<Result> processItem(int index, const std::string& source, const std::vector<Variant>& variants,
                                const imaging::ProgressFunc& progress,
                                const imaging::PreviewReadyFunc& previewReady) {
  std::vector<Result> results;
  if (variants.empty()) return results;
  auto failAll = [&](const Error& e) { return failedResults(index, source, variants.size(), e); };
  // Optimising a backup in place would leave the original bytes nowhere.
  if (auto original = backupSourceOf(source)) {
    return failAll(Error(sformat("%s is a backup of %s and is never optimized", quote(source).c_str(),
                                 quote(*original).c_str())));
  }
  auto loaded = imaging::Load(source);
  if (!loaded) return failAll(loaded.error());

  std::vector<delayedReplace> delayed;
  {
    Image im = std::move(*loaded);
    im.OnProgress = progress;
    im.OnPreviewReady = previewReady;
    for (std::size_t v = 0; v < variants.size(); ++v) {
      variantOutcome out = processVariant(im, index, source, static_cast<int>(v), variants[v]);
      if (out.delayed) {
        out.delayed->resIndex = static_cast<int>(results.size());
        delayed.push_back(std::move(*out.delayed));
      }
      results.push_back(std::move(out.result));
    }
    // Releasing the image closes the source file before anything replaces
    // or deletes it.
  }
  for (delayedReplace& d : delayed) finishDelayed(results[static_cast<std::size_t>(d.resIndex)], d);
  return results;
}

}  // namespace vesk::pipeline
