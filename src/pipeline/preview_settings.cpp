#include "pipeline/preview_settings.h"

#include "container/png_probe.h"
#include "pipeline/resolve.h"

namespace vesk::pipeline {
namespace {

using imaging::AnimationMode;
using imaging::TransparencyMode;

// The resolved format, or empty when it does not resolve.
std::string formatOf(const std::string& source, std::string_view format) {
  auto f = resolveFormat(source, format);
  return f ? *f : std::string();
}

bool automaticMode(Mode mode) { return resolveMode(mode).Automatic; }

// The formats whose encoders write several frames. AVIF is not one: this
// libvips writes the pages of an AVIF as untimed stills, so its encoder
// keeps the first frame (and searches it like a still).
bool writesFrames(std::string_view format) { return format == kFormatWebP || format == kFormatGIF; }

}  // namespace

SourceFeatures GuessFeatures(const std::string& source) {
  std::string ext = sourceExt(source);
  SourceFeatures f;
  if (ext == ".jpg" || ext == ".jpeg") {
    f.Known = true;
  } else if (ext == ".png") {
    container::PNGInfo info = container::ProbePNGInfo(source);
    f.Known = true;
    f.HasAlpha = info.HasTransparency();
    f.HasUnsupportedAnimation = info.HasAnimationControl;
  }
  return f;
}

SourceFeatures FeaturesFromDisplay(const imaging::Image& decoded, bool unsupportedAnimation) {
  SourceFeatures f;
  f.Known = true;
  // Any alpha band counts, grey+alpha included.
  f.HasAlpha = decoded.hasAlphaChannel();
  f.IsAnimated = decoded.NPages() > 1;
  f.HasUnsupportedAnimation = unsupportedAnimation;
  return f;
}

imaging::QualityStrategy previewStrategy(const std::string& source, const SourceFeatures& features,
                                         const Settings& s) {
  std::string format = formatOf(source, s.Format);
  bool searched =
      automaticMode(s.Mode) && !format.empty() && format != kFormatGIF && format != kFormatPNG &&
      (s.Mode != Mode::AutoLossless || format == kFormatJPEG) &&
      (!features.IsAnimated || s.Animation.Mode == AnimationMode::Remove || !writesFrames(format));
  return searched ? s.Strategy : imaging::QualityStrategy::Basic;
}

imaging::CompressionEffort previewAutoEffort(const std::string& source, const Settings& s) {
  std::string format = formatOf(source, s.Format);
  if (!automaticMode(s.Mode) || format.empty() || format == kFormatJPEG || format == kFormatGIF)
    return imaging::CompressionEffort::Balanced;
  return s.AutoEffort;
}

Settings PreviewSettings(const std::string& source, const SourceFeatures& features, const Settings& s) {
  Settings out;
  out.Format = s.Format;
  out.Mode = s.Mode;
  out.Metadata = s.Metadata;
  std::string format = formatOf(source, s.Format);

  if (!features.Known || features.HasAlpha) {
    out.Transparency = s.Transparency;
    // JPEG cannot keep alpha: the encoder flattens onto white, so the preview
    // is that of Blend without a chosen colour.
    if (format == kFormatJPEG && s.Transparency.Mode == TransparencyMode::Preserve) {
      out.Transparency = imaging::TransparencyOptions{TransparencyMode::Blend, std::nullopt};
    }
  }
  if ((!features.Known || features.IsAnimated) &&
      (format.empty() || format == kFormatAVIF || format == kFormatWebP || format == kFormatGIF)) {
    out.Animation = s.Animation;
  }
  if (s.Quantization.Enabled) out.Quantization = s.Quantization;

  if (s.Mode == Mode::Manual) {
    if (format == kFormatJPEG) out.JPEG = s.JPEG;
    if (format == kFormatPNG) out.PNG = s.PNG;
    if (format == kFormatAVIF) out.AVIF = s.AVIF;
    if (format == kFormatWebP) {
      out.WebP = s.WebP;
      // Lossless ignores the quality and the near-lossless switch.
      if (out.WebP.Lossless) {
        out.WebP.Quality = 0;
        out.WebP.NearLossless = false;
      }
    }
    if (format == kFormatGIF && (!features.Known || features.IsAnimated)) out.GIF = s.GIF;
  }
  out.Strategy = previewStrategy(source, features, s);
  out.AutoEffort = previewAutoEffort(source, s);
  return out;
}

imaging::MetadataPresence FormatStoresMetadata(const std::string& source, std::string_view format) {
  std::string f = formatOf(source, format);
  if (f == kFormatWebP) return {true, true, false, true, false};
  if (f == kFormatGIF) return {false, false, false, false, true};
  return {true, true, true, true, true};
}

CompareHandling CompareHandlingFor(bool sourceKnown, const std::string& source, std::string_view format,
                                   const imaging::FileInfo& info) {
  if (!sourceKnown) return {true, true, true, {true, true, true, true, true}};
  CompareHandling h;
  h.ShowMetadata = info.Metadata.Any();
  h.ShowTransparency = info.Transparency != "none";
  h.ShowAnimation = info.IsAnimated;
  h.EnableRemove = info.Metadata.Intersect(FormatStoresMetadata(source, format));
  return h;
}

}  // namespace vesk::pipeline
