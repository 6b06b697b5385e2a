/*
 * Picks the concrete format for a variant whose requested format is Optimal, once its image is
 * decoded. The image's facts come from an analyzer (by default the stored analysis or a fresh
 * one). OptimalUsesJPEG weighs them against the settings, and a size too large for WebP falls back
 * to JPEG or PNG. rv is rewritten only when the choice is not WebP.
 */
#include "pipeline/optimal_format.h"

#include "imaging/analyze.h"
#include "imaging/optimize.h"

namespace vesk::pipeline {

namespace {

// Only Mode::AutoLossless counts; manual settings never count as lossless here.
bool isLosslessPreset(const Settings& s) { return s.Mode == Mode::AutoLossless; }

}  // namespace

bool OptimalUsesJPEG(const Settings& s, const optimalFacts& f) {
  return !isLosslessPreset(s) && f.imageType == imaging::ImageType::Photo && f.looksGreyscale &&
         (!f.hasAlpha || s.Transparency.Mode != imaging::TransparencyMode::Preserve) &&
         (!f.animated || s.Animation.Mode != imaging::AnimationMode::Preserve);
}

vesk::Result<optimalFacts> analyzeForOptimal(imaging::Image& image) {
  VESK_TRY(image.ensure());
  // A stored analysis is reused so the image is not analysed twice.
  vesk::Result<imaging::Analysis> a = image.analyzed() ? image.Analysis() : imaging::Analyze(image);
  if (!a) return fail(a.error());
  optimalFacts f;
  f.imageType = a->ImageType;
  f.looksGreyscale = a->LooksGreyscale;
  // An alpha band that is opaque everywhere has no transparency to keep.
  f.hasAlpha = a->IsTransparent;
  f.animated = image.IsAnimated();
  return f;
}

Status applyOptimalFormat(std::string_view source, imaging::Image* image, resolvedVariant& rv,
                          const OptimalAnalyzer& analyze) {
  if (!isOptimalFormat(rv.settings.Format) || image == nullptr || image->isNull()) return ok();
  vesk::Result<optimalFacts> facts = analyze(*image);
  if (!facts) return fail(facts.error());
  std::string_view format = kFormatWebP;
  if (OptimalUsesJPEG(rv.settings, *facts)) {
    format = kFormatJPEG;
  } else if (auto size = image->Size(); size && !imaging::WebPCanHold(size->width, size->height)) {
    // Too large for WebP: JPEG, or PNG when transparency is to be kept or
    // nothing may be lost.
    bool keepsAlpha = facts->hasAlpha && rv.settings.Transparency.Mode == imaging::TransparencyMode::Preserve;
    format = keepsAlpha || isLosslessPreset(rv.settings) ? kFormatPNG : kFormatJPEG;
  }
  if (format != kFormatWebP) {
    rv.format = std::string(format);
    rv.outPath = joinPath(rv.dir, rv.stem + outputExtension(source, format));
  }
  return ok();
}

}  // namespace vesk::pipeline
