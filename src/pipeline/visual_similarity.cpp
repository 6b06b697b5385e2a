#include "pipeline/visual_similarity.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/encoder_prober.h"
#include "imaging/image.h"
#include "imaging/transform.h"
#include "pipeline/operations.h"

namespace vesk::pipeline {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The source as the encoder saw it: alpha removed or flattened as the output
// format and the settings do (a JPEG keeps no alpha: flattened).
vesk::Result<imaging::Image> scoreReference(const imaging::Image& im, const std::string& format,
                                            const Settings& settings) {
  imaging::TransparencyMode mode = settings.Transparency.Mode;
  if ((format == "jpg" || format == "jpeg") && mode == imaging::TransparencyMode::Preserve)
    mode = imaging::TransparencyMode::Blend;
  if (!im.hasAlphaChannel() || mode == imaging::TransparencyMode::Preserve) return im.share();
  if (mode == imaging::TransparencyMode::Opaque) return imaging::RemoveAlpha(im);
  const imaging::RGB bg = settings.Transparency.BackgroundOrDefault();
  return imaging::BlendTransparency(im, bg.R, bg.G, bg.B);
}

}  // namespace

vesk::Result<double> computeVisualSimilarity(const std::string& sourcePath, const std::string& optPath,
                                             const std::vector<Operation>& ops,
                                             const std::string& optFormatName, const Settings& settings) {
  if (sourcePath.empty() || optPath.empty()) return fail("visual similarity: missing file");
  auto source = imaging::Load(sourcePath);
  if (!source) return fail(source.error());
  auto derived = ApplyOperations(*source, ops);
  if (!derived) return fail(derived.error());
  auto ref = scoreReference(derived->get(), lower(optFormatName), settings);
  if (!ref) return fail(ref.error());
  if (ref->isNull()) return fail("visual similarity: no reference");
  auto refPage = ref->firstPage();
  if (!refPage) return fail(refPage.error());
  auto opt = imaging::Load(optPath);
  if (!opt) return fail(opt.error());
  auto optPage = opt->firstPage();
  if (!optPage) return fail(optPage.error());
  auto scorer = imaging::ScoreRef::create(refPage->get(), settings.Metadata.RemoveICC);
  if (!scorer) return fail(scorer.error());
  auto score = scorer->Score(optPage->get());
  if (!score) return fail(score.error());
  if (!std::isfinite(*score)) return fail("visual similarity: non-finite score");
  return *score;
}

bool pngAutoPaletteQuantizes(Mode mode) {
  const ResolvedMode m = resolveMode(mode);
  if (!m.Automatic) return false;
  return imaging::PaletteAutoSettings(m.Preset, imaging::Analysis{}).Enabled;
}

bool losslessVisualPerfect(const imaging::FileInfo& opt, const Settings& settings) {
  if (settings.Quantization.Enabled) return false;
  const std::string format = lower(opt.FormatName);
  if (format == "png") return !pngAutoPaletteQuantizes(settings.Mode);
  if (format == "webp") {
    if (settings.Mode == Mode::Manual) return settings.WebP.Lossless;
    return settings.Mode == Mode::AutoLossless;
  }
  return false;
}

visualPlan visualSimilarityPlan(bool hasOpt, bool kept, bool mayStart, bool remembered,
                                const imaging::FileInfo& orig, const imaging::FileInfo& opt,
                                const Settings& settings) {
  using T = visualPlan::Text;
  using A = visualPlan::Action;
  if (!hasOpt || opt.Frames > 1 || (opt.IsAnimated && opt.Frames != 1)) return {};
  if (kept || losslessVisualPerfect(opt, settings)) return {T::Perfect, true, A::Show, false};
  if (remembered) return {T::Remembered, true, A::Show, false};
  if (!mayStart) return {};
  long long pixels = (long long)opt.Width * opt.Height;
  if (pixels <= 0) pixels = (long long)orig.Width * orig.Height;
  if (pixels > 0 && pixels <= kMeasureAtOnceMaxPixels) return {T::Calculating, true, A::Measure, true};
  return {T::Calculate, false, A::Offer, true};
}

std::optional<std::string> visualScoreText(double score) {
  if (!std::isfinite(score)) return std::nullopt;
  score = std::clamp(score, 0.0, 100.0);
  if (score >= 99.95) return "100";
  return sformat("%.1f", score);
}

}  // namespace vesk::pipeline
