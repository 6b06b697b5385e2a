#include "pipeline/optimal_format.h"

#include "imaging/analyze.h"

namespace vesk::pipeline {

bool OptimalUsesJPEG(const Settings& s, const optimalFacts& f) {
  vesk::Result<ResolvedMode> mode = resolveMode(s.Mode);
  bool lossless = mode && mode->Automatic && mode->Preset == imaging::AutoPreset::Lossless;
  return !lossless && f.imageType == imaging::ImageType::Photo && f.looksGreyscale &&
         (!f.hasAlpha || s.Transparency.Mode != imaging::TransparencyMode::Preserve) &&
         (!f.animated || s.Animation.Mode != imaging::AnimationMode::Preserve);
}

vesk::Result<optimalFacts> analyzeForOptimal(imaging::Image& image) {
  VESK_TRY(image.ensure());
  vesk::Result<imaging::Analysis> a = image.analyzed() ? image.Analysis() : imaging::Analyze(image);
  if (!a) return fail(a.error());
  optimalFacts f;
  f.imageType = a->ImageType;
  f.looksGreyscale = a->LooksGreyscale;
  f.hasAlpha = image.hasAlphaChannel();
  f.animated = image.IsAnimated();
  return f;
}

Status applyOptimalFormat(std::string_view source, imaging::Image* image, resolvedVariant& rv,
                          const OptimalAnalyzer& analyze) {
  if (!isOptimalFormat(rv.settings.Format) || image == nullptr || image->isNull()) return ok();
  vesk::Result<optimalFacts> facts = analyze(*image);
  if (!facts) return fail(facts.error());
  if (OptimalUsesJPEG(rv.settings, *facts)) {
    rv.format = std::string(kFormatJPEG);
    rv.outPath = joinPath(rv.dir, rv.stem + outputExtension(source, kFormatJPEG));
  }
  return ok();
}

}  // namespace vesk::pipeline
