/*
 * Scores an optimized output against its source as the encoder saw it. loadPair loads the source,
 * applies the job's operations, mirrors the output format's transparency handling and loads the
 * output. computeVisualSimilarity then scores the two first pages, and computeDifferenceMap maps
 * the error per pixel. The remaining functions decide from file info and settings whether a score
 * is known without measuring, and how the dialog cell presents it.
 */
#include "pipeline/visual_similarity.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "base/strings.h"
#include "imaging/auto_quality.h"
#include "imaging/encoder_prober.h"
#include "imaging/image.h"
#include "imaging/transform.h"
#include "pipeline/operations.h"

namespace vesk::pipeline {
namespace {

// ASCII lowercasing, so "JPG" or "Jpeg" match the lowercase checks; passing each char through
// unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The source as the encoder saw it: alpha removed or flattened as the output
// format and the settings do (a JPEG keeps no alpha: flattened).
vesk::Result<imaging::Image> scoreReference(const imaging::Image& im, const std::string& format,
                                            const Settings& settings) {
  imaging::TransparencyMode mode = settings.Transparency.Mode;
  // Preserve becomes Blend only for jpg and jpeg; every other format keeps the configured mode.
  if ((format == "jpg" || format == "jpeg") && mode == imaging::TransparencyMode::Preserve)
    mode = imaging::TransparencyMode::Blend;
  // Without alpha, or with alpha preserved, the image goes on as it is, through share(), with no
  // conversion.
  if (!im.hasAlphaChannel() || mode == imaging::TransparencyMode::Preserve) return im.share();
  if (mode == imaging::TransparencyMode::Opaque) return imaging::RemoveAlpha(im);
  // Blending uses the configured background, or its default when none is set.
  const imaging::RGB bg = settings.Transparency.BackgroundOrDefault();
  return imaging::BlendTransparency(im, bg.R, bg.G, bg.B);
}

}  // namespace

namespace {

// The first pages of the reference (the source after ops, its transparency
// as the output has it) and of the output, with what they are kept in.
struct Pair {
  // Each Derived is stored beside the image it was made from. The Pair is built on the heap and
  // handed out as a unique_ptr, so its members are not moved after being filled.
  imaging::Image source, ref, opt;
  std::optional<imaging::Derived> sourceOps, refPage, optPage;
};

vesk::Result<std::unique_ptr<Pair>> loadPair(const std::string& sourcePath, const std::string& optPath,
                                             const std::vector<Operation>& ops,
                                             const std::string& optFormatName, const Settings& settings) {
  // Empty paths fail before anything is loaded.
  if (sourcePath.empty() || optPath.empty()) return fail("visual similarity: missing file");
  auto pair = std::make_unique<Pair>();
  auto source = imaging::Load(sourcePath);
  if (!source) return fail(source.error());
  pair->source = std::move(*source);
  auto derived = ApplyOperations(pair->source, ops);
  if (!derived) return fail(derived.error());
  pair->sourceOps = std::move(*derived);
  // The format name is lowercased here, so scoreReference compares against lowercase names only.
  auto ref = scoreReference(pair->sourceOps->get(), lower(optFormatName), settings);
  if (!ref) return fail(ref.error());
  // A null reference would leave nothing to score against, so it is an error.
  if (ref->isNull()) return fail("visual similarity: no reference");
  pair->ref = std::move(*ref);
  // Only the first page of each image is compared.
  auto refPage = pair->ref.firstPage();
  if (!refPage) return fail(refPage.error());
  pair->refPage = std::move(*refPage);
  auto opt = imaging::Load(optPath);
  if (!opt) return fail(opt.error());
  pair->opt = std::move(*opt);
  auto optPage = pair->opt.firstPage();
  if (!optPage) return fail(optPage.error());
  pair->optPage = std::move(*optPage);
  return pair;
}

}  // namespace

vesk::Result<double> computeVisualSimilarity(const std::string& sourcePath, const std::string& optPath,
                                             const std::vector<Operation>& ops,
                                             const std::string& optFormatName, const Settings& settings) {
  auto pair = loadPair(sourcePath, optPath, ops, optFormatName, settings);
  if (!pair) return fail(pair.error());
  // The scorer is built once from the reference page and then scores the output's page.
  auto scorer = imaging::ScoreRef::create((*pair)->refPage->get(), settings.Metadata.RemoveICC);
  if (!scorer) return fail(scorer.error());
  auto score = scorer->Score((*pair)->optPage->get());
  if (!score) return fail(score.error());
  // NaN or infinite scores are turned into errors and never returned as values.
  if (!std::isfinite(*score)) return fail("visual similarity: non-finite score");
  return *score;
}

vesk::Result<metrics::ErrorMap> computeDifferenceMap(const std::string& sourcePath,
                                                     const std::string& optPath,
                                                     const std::vector<Operation>& ops,
                                                     const std::string& optFormatName,
                                                     const Settings& settings) {
  auto pair = loadPair(sourcePath, optPath, ops, optFormatName, settings);
  if (!pair) return fail(pair.error());
  const imaging::Image& ref = (*pair)->refPage->get();
  const imaging::Image& opt = (*pair)->optPage->get();
  auto rs = ref.Size(), os = opt.Size();
  // If either size is unknown, that counts as a mismatch as well.
  if (!rs || !os || rs->width != os->width || rs->height != os->height) return fail("images differ in size");
  // A single pass with no background, unless either image has partial alpha; then two passes, over
  // dark and over light grey.
  std::vector<std::optional<int>> over = {std::nullopt};
  for (const imaging::Image* im : {&ref, &opt}) {
    auto partial = imaging::partialAlpha(*im);
    if (!partial) return fail(partial.error());
    // The loop still checks the other image after one is found partial, so an error from it is
    // still returned.
    if (*partial) over = {imaging::kDarkGrey, imaging::kLightGrey};
  }
  const imaging::ProbeImageOps probe = imaging::defaultProbeImageOps();
  std::optional<metrics::ErrorMap> worst;
  // With two passes, each value keeps the larger error: 0.2 over dark grey and 0.5 over light grey
  // gives 0.5.
  for (const std::optional<int>& grey : over) {
    auto metric = imaging::newMetricRef(ref, settings.Metadata.RemoveICC, grey, probe);
    if (!metric) return fail(metric.error());
    auto map = imaging::errorMapImage(opt, *metric, grey, nullptr, probe);
    // The metric is closed before the map's result is checked, so it is released on failure too.
    metric->Close();
    if (!map) return fail(map.error());
    if (!worst) {
      worst = std::move(*map);
    } else {
      // Only the common prefix of the two value vectors is merged; any extra values of the second
      // map are dropped.
      for (size_t i = 0; i < worst->values.size() && i < map->values.size(); ++i)
        worst->values[i] = std::max(worst->values[i], map->values[i]);
    }
  }
  // worst is set here, because over holds at least one entry and each pass either returns an error
  // or fills it.
  return std::move(*worst);
}

bool pngAutoPaletteQuantizes(Mode mode) {
  const ResolvedMode m = resolveMode(mode);
  if (!m.Automatic) return false;
  // An empty Analysis is passed, so the answer depends on the preset alone, not on any image.
  return imaging::PaletteAutoSettings(m.Preset, imaging::Analysis{}).Enabled;
}

bool losslessVisualPerfect(const imaging::FileInfo& opt, const Settings& settings) {
  // Quantization enabled in the settings rules out an assumed 100 for every format, so it is
  // checked first.
  if (settings.Quantization.Enabled) return false;
  const std::string format = lower(opt.FormatName);
  if (format == "png") return !pngAutoPaletteQuantizes(settings.Mode);
  if (format == "webp") {
    // Manual mode follows the WebP lossless switch; among the other modes, only AutoLossless
    // counts as lossless.
    if (settings.Mode == Mode::Manual) return settings.WebP.Lossless;
    return settings.Mode == Mode::AutoLossless;
  }
  // Every other format, AVIF and JPEG among them, has to be measured.
  return false;
}

visualPlan visualSimilarityPlan(bool hasOpt, bool kept, bool mayStart, bool remembered,
                                const imaging::FileInfo& orig, const imaging::FileInfo& opt,
                                const Settings& settings) {
  using T = visualPlan::Text;
  using A = visualPlan::Action;
  // Nothing is offered without an output or for outputs of several frames; an animated output
  // qualifies only when it reports exactly one frame.
  if (!hasOpt || opt.Frames > 1 || (opt.IsAnimated && opt.Frames != 1)) return {};
  if (kept || losslessVisualPerfect(opt, settings)) return {T::Perfect, true, A::Show, false};
  if (remembered) return {T::Remembered, true, A::Show, false};
  if (!mayStart) return {};
  // Pixels are counted in 64 bits to avoid int overflow. When the output reports no size, the
  // source's size decides; when neither is known, measuring is only offered.
  long long pixels = (long long)opt.Width * opt.Height;
  if (pixels <= 0) pixels = (long long)orig.Width * orig.Height;
  // A 2000x2000 output (4,000,000 pixels) is measured at once; a 2001x2000 one is only offered.
  if (pixels > 0 && pixels <= kMeasureAtOnceMaxPixels) return {T::Calculating, true, A::Measure, true};
  return {T::Calculate, false, A::Offer, true};
}

std::optional<std::string> visualScoreText(double score) {
  if (!std::isfinite(score)) return std::nullopt;
  // Scores are clamped first, so negatives show as "0.0". 99.95 or more shows as "100", where %.1f
  // would give "100.0"; 99.94 gives "99.9".
  score = std::clamp(score, 0.0, 100.0);
  if (score >= 99.95) return "100";
  return sformat("%.1f", score);
}

}  // namespace vesk::pipeline
