/*
 * Turns the panels' widget values into pipeline Settings and operations, and writes an encoder's
 * applied values back into them. Each combo or slider parser maps unknown text or an out-of-range
 * position to a fixed fallback, so settingsFromPanels builds a complete Settings from any
 * PanelState. operationsFromPanels assembles the rotate/flip, crop and resize operations from the
 * sub-states in that order. showAppliedFormat and copyFormatValues touch only the per-format
 * fields. parseCropRatio feeds both cropRatioFor and cropRatioLabel.
 */
#include "guiutil/panel_values.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "guiutil/panel_rules.h"
#include "guiutil/settings_preset.h"
#include "pipeline/presets.h"

namespace vesk::guiutil {
namespace {

using pipeline::CropOrientation;

// from_chars takes a leading minus but no plus sign or white space; the end check rejects trailing
// text such as "3x", overflow sets ec, and v <= 0 rejects "0" and "-2". "16" gives 16.
std::optional<int> positiveInt(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

// Exact, case-sensitive matches; anything else is Auto.
CropOrientation orientationFromCombo(std::string_view value) {
  if (value == "portrait") return CropOrientation::Portrait;
  if (value == "landscape") return CropOrientation::Landscape;
  return CropOrientation::Auto;
}

}  // namespace

imaging::CompressionEffort autoEffortFromSlider(int position) {
  switch (position) {
    case 0:
      return imaging::CompressionEffort::Low;
    case 2:
      return imaging::CompressionEffort::High;
    default:
      return imaging::CompressionEffort::Balanced;
  }
}

// Positions 0 or 7 both give 2.
int pngEffortFromSlider(int position) { return position >= 1 && position <= 6 ? position : 2; }

// The parsed number is not range-checked here.
int pngFilterFromCombo(std::string_view value) { return parsePrefsInt(value).value_or(-1); }

int quantColorsFromCombo(std::string_view value) {
  // An empty or unparsable value counts as 0 and so falls back below: "" or "1" give 256, "16"
  // gives 16.
  const int n = parsePrefsInt(value).value_or(0);
  return n >= 2 && n <= 256 ? n : 256;
}

imaging::QualityStrategy strategyFromCombo(std::string_view value) {
  return imaging::ParseQualityStrategy(value).value_or(imaging::QualityStrategy::Basic);
}

imaging::ResamplingFilter resizeFilterFromCombo(std::string_view value) {
  return imaging::ParseResamplingFilter(value).value_or(imaging::ResamplingFilter::Lanczos3);
}

pipeline::ExistsPolicy existsPolicyFromCombo(std::string_view value) {
  if (value == "replace") return pipeline::ExistsPolicy::Replace;
  if (value == "unique_name") return pipeline::ExistsPolicy::UniqueName;
  return pipeline::ExistsPolicy::Skip;
}

imaging::TransparencyMode transparencyFromCombo(std::string_view value) {
  if (value == "blend") return imaging::TransparencyMode::Blend;
  if (value == "opaque") return imaging::TransparencyMode::Opaque;
  return imaging::TransparencyMode::Preserve;
}

int pngCompressorFromCombo(std::string_view value) { return value == "advanced" ? 1 : 0; }

std::optional<std::pair<int, int>> parseCropRatio(std::string_view value) {
  // The split is at the first colon, so "4:3:2" leaves "3:2" for the height, which positiveInt
  // rejects.
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto w = positiveInt(value.substr(0, colon));
  auto h = positiveInt(value.substr(colon + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

pipeline::CenteredCropParams cropRatioFor(std::string_view ratio, std::string_view orientation, int customW,
                                          int customH) {
  if (ratio == "custom") {
    // Non-positive custom sides give default params, whose Ratio cropOperation then checks.
    if (customW <= 0 || customH <= 0) return {};
    // For example 16 and 9 give 1.777…; the sides are used as given, without regard to
    // orientation.
    return {static_cast<double>(customW) / customH, false};
  }
  auto parts = parseCropRatio(ratio);
  if (!parts) return {};
  // Only here does orientation take part, through centeredCropFor.
  return pipeline::centeredCropFor(parts->first, parts->second, orientationFromCombo(orientation));
}

std::string cropRatioLabel(std::string_view value, std::string_view orientation,
                           std::string_view squareLabel) {
  if (value == "1:1") return std::string(squareLabel);
  auto parts = parseCropRatio(value);
  if (!parts) return std::string(value);
  // Ordering the parts makes the label independent of how the value was written: "3:4" and "4:3"
  // both label "4:3", or "3:4" with "portrait"; "auto" and "landscape" both put the larger part
  // first.
  auto [small, large] = std::minmax(parts->first, parts->second);
  return orientation == "portrait" ? sformat("%d:%d", small, large) : sformat("%d:%d", large, small);
}

std::vector<pipeline::Operation> rotateFlipOperations(const RotateFlipState& s) {
  // The angle is normalised through RotateAngle before buildOperations decides which operations to
  // emit.
  return pipeline::buildOperations({.Rotate = imaging::RotateAngle(s.Angle).Normalize(),
                                    .FlipHorizontal = s.FlipH,
                                    .FlipVertical = s.FlipV});
}

std::optional<pipeline::Operation> cropOperation(const CropState& s) {
  if (s.Mode == "area") {
    // An all-zero rectangle is the panel's untouched default and means no crop; any other
    // combination passes unchecked.
    if (s.Left == 0 && s.Top == 0 && s.Width == 0 && s.Height == 0) return std::nullopt;
    return pipeline::Operation{.Name = std::string(pipeline::kOpCrop),
                               .Crop = {s.Left, s.Top, s.Width, s.Height}};
  }
  const pipeline::CenteredCropParams c = cropRatioFor(s.Ratio, s.Orientation, s.CustomW, s.CustomH);
  // The negated comparison also rejects a NaN ratio.
  if (!(c.Ratio > 0)) return std::nullopt;
  return pipeline::Operation{.Name = std::string(pipeline::kOpCenteredCrop), .CenteredCrop = c};
}

std::optional<pipeline::Operation> resizeOperation(const ResizeState& s) {
  // Only both sides non-positive means no resize; a single free side passes, e.g. Width 800 with
  // Height 0.
  if (s.Width <= 0 && s.Height <= 0) return std::nullopt;
  return pipeline::Operation{.Name = std::string(pipeline::kOpResample),
                             .Resample = {.Width = s.Width,
                                          .Height = s.Height,
                                          .Percent = s.Percent,
                                          .KeepAspect = s.KeepAspect,
                                          .AllowUpscale = s.AllowUpscale,
                                          .Filter = resizeFilterFromCombo(s.Filter)}};
}

bool showAppliedFormat(const imaging::AppliedEncode& a, PanelState& p) {
  if (a.Format == "jpeg") {
    p.JPEGQuality = a.JPEG.Quality;
    p.JPEGProgressive = a.JPEG.Progressive;
    p.JPEGGreyscale = a.JPEG.Greyscale;
    p.JPEGSubsample = std::to_string(int(a.JPEG.Subsample));
  } else if (a.Format == "png") {
    p.PNGCompressor = a.PNG.Compressor == 1 ? "advanced" : "standard";
    // A filter outside -1..5 shows as -1, the automatic entry.
    p.PNGFilter = std::to_string(a.PNG.Filter >= -1 && a.PNG.Filter <= 5 ? a.PNG.Filter : -1);
    p.PNGEffort = pngEffortFromSlider(a.PNG.Effort);
  } else if (a.Format == "webp") {
    p.WebPQuality = a.WebP.Quality;
    p.WebPEffort = a.WebP.Effort;
    p.WebPMode = a.WebP.NearLossless ? "near_lossless" : a.WebP.Lossless ? "lossless" : "lossy";
  } else if (a.Format == "avif") {
    p.AVIFQuality = a.AVIF.Quality;
    p.AVIFEffort = a.AVIF.Effort;
    p.AVIFLossless = a.AVIF.Lossless;
  } else if (a.Format == "gif") {
    p.GIFKeepDuplicateFrames = a.GIF.KeepDuplicateFrames;
  } else {
    // Nothing has been written yet on this path.
    return false;
  }
  return true;
}

void copyFormatValues(const PanelState& from, PanelState& to) {
  to.JPEGQuality = from.JPEGQuality;
  to.JPEGProgressive = from.JPEGProgressive;
  to.JPEGGreyscale = from.JPEGGreyscale;
  to.JPEGSubsample = from.JPEGSubsample;
  to.PNGCompressor = from.PNGCompressor;
  to.PNGFilter = from.PNGFilter;
  to.PNGEffort = from.PNGEffort;
  to.WebPQuality = from.WebPQuality;
  to.WebPEffort = from.WebPEffort;
  to.WebPMode = from.WebPMode;
  to.AVIFQuality = from.AVIFQuality;
  to.AVIFEffort = from.AVIFEffort;
  to.AVIFLossless = from.AVIFLossless;
  to.GIFKeepDuplicateFrames = from.GIFKeepDuplicateFrames;
}

pipeline::Settings settingsFromPanels(const PanelState& p) {
  pipeline::Settings s;
  // An empty combo value becomes the automatic format.
  s.Format = p.Format.empty() ? std::string(pipeline::kFormatAuto) : p.Format;
  // Mode text that does not parse falls back to AutoNormal.
  s.Mode = pipeline::ParseMode(p.Mode).value_or(pipeline::Mode::AutoNormal);
  s.Destination = p.Destination;

  s.JPEG = {.Quality = p.JPEGQuality,
            .Progressive = p.JPEGProgressive,
            .Greyscale = p.JPEGGreyscale,
            .Subsample = imaging::JPEGSubsample(parsePrefsInt(p.JPEGSubsample).value_or(0))};
  s.PNG = {.Compressor = pngCompressorFromCombo(p.PNGCompressor),
           .Filter = pngFilterFromCombo(p.PNGFilter),
           .Effort = pngEffortFromSlider(p.PNGEffort)};
  s.WebP = {.Quality = p.WebPQuality,
            .Effort = p.WebPEffort,
            .Lossless = p.WebPMode == "lossless",
            .NearLossless = p.WebPMode == "near_lossless"};
  s.AVIF = {.Quality = p.AVIFQuality, .Effort = p.AVIFEffort, .Lossless = p.AVIFLossless};
  s.GIF.KeepDuplicateFrames = p.GIFKeepDuplicateFrames;

  s.Metadata = {p.RemoveEXIF, p.RemoveXMP, p.RemoveIPTC, p.RemoveICC, p.RemoveOther};
  // Both the switch and the mode/format pair must allow it: "manual" with "jpeg" stays off even
  // with the switch on.
  s.Quantization = {.Enabled = p.QuantizationOn && quantizationFormatOK(p.Mode, p.Format),
                    .Dither = p.QuantDither,
                    .Colors = quantColorsFromCombo(p.QuantColors),
                    .Quality = 100,
                    .Effort = p.QuantEffort};
  // The background is kept whatever the mode: a format without alpha blends
  // onto it even while transparency is preserved.
  s.Transparency = {transparencyFromCombo(p.Transparency),
                    imaging::RGB{p.BackgroundR, p.BackgroundG, p.BackgroundB}};
  s.Animation.Mode = p.AnimationRemove ? imaging::AnimationMode::Remove : imaging::AnimationMode::Preserve;
  s.Strategy = strategyFromCombo(p.Strategy);
  s.AutoEffort = autoEffortFromSlider(p.AutoEffort);

  pipeline::FileHandling& fh = s.FileHandling;
  fh.IfExists = existsPolicyFromCombo(p.IfExists);
  // This and the backup rule below call Replaces() after IfExists is set, so they see the new
  // policy; moving them above would test the default policy instead.
  fh.ReplaceOtherFormat = fh.Replaces() && p.ReplaceOtherFormat;
  fh.DeleteOriginals = p.DeleteOriginals;
  fh.KeepDateTime = p.KeepDateTime;
  // Deleting originals wins over backing them up.
  fh.BackupOriginals = fh.Replaces() && !p.DeleteOriginals && p.BackupOriginals;
  fh.OutputPrefix = trimSpace(p.Prefix);
  fh.OutputSuffix = trimSpace(p.Suffix);
  return s;
}

std::vector<pipeline::Operation> operationsFromPanels(const PanelState& p) {
  std::vector<pipeline::Operation> ops;
  // Assignment rather than append, since rotate/flip comes first and may yield several operations;
  // crop and resize are appended after it, fixing the order.
  if (p.RotateFlipOn) ops = rotateFlipOperations(p.RotateFlip);
  if (p.CropOn) {
    if (auto op = cropOperation(p.Crop)) ops.push_back(std::move(*op));
  }
  if (p.ResizeOn) {
    if (auto op = resizeOperation(p.Resize)) ops.push_back(std::move(*op));
  }
  return ops;
}

}  // namespace vesk::guiutil
