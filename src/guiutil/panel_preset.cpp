/*
 * Converts between a stored settingsPreset and the panels' widget values. panelStateFromPreset
 * turns each enum and number of the preset's Settings into the combo string or slider position the
 * panels use, then copies the resize, rotate/flip and crop fields kept beside Settings.
 * presetFromPanelState goes the other way: it reuses settingsFromPanels for Settings and adds the
 * operation fields, their open panels and the auto-preview switch. The local helpers mirror the
 * parsers autoEffortFromSlider and transparencyFromCombo, so each value these helpers produce
 * reads back as the value it came from.
 */
#include "guiutil/panel_preset.h"

#include <string>

namespace vesk::guiutil {

namespace {

// Low is 0 and High is 2; every other effort, Balanced included, is the middle position 1.
int autoEffortPosition(imaging::CompressionEffort e) {
  switch (e) {
    case imaging::CompressionEffort::Low:
      return 0;
    case imaging::CompressionEffort::High:
      return 2;
    default:
      return 1;
  }
}

std::string transparencyValue(imaging::TransparencyMode m) {
  switch (m) {
    case imaging::TransparencyMode::Blend:
      return "blend";
    case imaging::TransparencyMode::Opaque:
      return "opaque";
    default:
      // Preserve and any other mode show as "keep", which transparencyFromCombo reads back as
      // Preserve.
      return "keep";
  }
}

// Only Landscape and Portrait are matched against their combo strings; any other text, "auto"
// included, gives Auto.
pipeline::CropOrientation orientationOf(std::string_view v) {
  for (auto o : {pipeline::CropOrientation::Landscape, pipeline::CropOrientation::Portrait})
    if (v == cropOrientationValue(o)) return o;
  return pipeline::CropOrientation::Auto;
}

}  // namespace

PanelState panelStateFromPreset(const settingsPreset& p) {
  const pipeline::Settings& st = p.Settings;
  PanelState s;
  // An empty Format selects the "auto" combo entry.
  s.Format = st.Format.empty() ? std::string("auto") : st.Format;
  s.Mode = std::string(pipeline::toString(st.Mode));
  s.Strategy = std::string(imaging::toString(st.Strategy));
  s.AutoEffort = autoEffortPosition(st.AutoEffort);
  s.JPEGQuality = st.JPEG.Quality;
  s.JPEGProgressive = st.JPEG.Progressive;
  s.JPEGGreyscale = st.JPEG.Greyscale;
  s.JPEGSubsample = std::to_string(int(st.JPEG.Subsample));
  // Only compressor 1 shows as "advanced"; any other number shows as "standard" and is stored back
  // as 0.
  s.PNGCompressor = st.PNG.Compressor == 1 ? "advanced" : "standard";
  s.PNGFilter = std::to_string(st.PNG.Filter);
  // An effort outside 1..6 shows as 2.
  s.PNGEffort = pngEffortFromSlider(st.PNG.Effort);
  s.WebPQuality = st.WebP.Quality;
  s.WebPEffort = st.WebP.Effort;
  // NearLossless takes precedence over Lossless: both set gives "near_lossless".
  s.WebPMode = st.WebP.NearLossless ? "near_lossless" : st.WebP.Lossless ? "lossless" : "lossy";
  s.AVIFQuality = st.AVIF.Quality;
  s.AVIFEffort = st.AVIF.Effort;
  s.AVIFLossless = st.AVIF.Lossless;
  s.GIFKeepDuplicateFrames = st.GIF.KeepDuplicateFrames;
  s.RemoveEXIF = st.Metadata.RemoveEXIF;
  s.RemoveXMP = st.Metadata.RemoveXMP;
  s.RemoveIPTC = st.Metadata.RemoveIPTC;
  s.RemoveICC = st.Metadata.RemoveICC;
  s.RemoveOther = st.Metadata.RemoveOther;
  s.QuantizationOn = st.Quantization.Enabled;
  s.QuantDither = st.Quantization.Dither;
  // The count passes through the combo parser as text so that it lands on a value the combo can
  // show: 1 or 300 become "256", 16 stays "16".
  s.QuantColors = std::to_string(quantColorsFromCombo(std::to_string(st.Quantization.Colors)));
  s.QuantEffort = st.Quantization.Effort;
  s.Transparency = transparencyValue(st.Transparency.Mode);
  const imaging::RGB bg = st.Transparency.BackgroundOrDefault();
  // Each channel is narrowed to the panel's byte-wide fields.
  s.BackgroundR = uint8_t(bg.R), s.BackgroundG = uint8_t(bg.G), s.BackgroundB = uint8_t(bg.B);
  // Only Remove switches this on; every other animation mode shows as preserve.
  s.AnimationRemove = st.Animation.Mode == imaging::AnimationMode::Remove;
  s.IfExists = std::string(existsPolicyValue(st.FileHandling.IfExists));
  s.ReplaceOtherFormat = st.FileHandling.ReplaceOtherFormat;
  s.DeleteOriginals = st.FileHandling.DeleteOriginals;
  s.KeepDateTime = st.FileHandling.KeepDateTime;
  s.BackupOriginals = st.FileHandling.BackupOriginals;
  s.Prefix = st.FileHandling.OutputPrefix;
  s.Suffix = st.FileHandling.OutputSuffix;

  // The operations sit beside Settings in the preset, not inside it, so they are copied here field
  // by field; the braces follow ResizeState's order: Width, Height, Percent, KeepAspect,
  // AllowUpscale, Filter.
  s.ResizeOn = p.Resize;
  s.Resize = {p.ResizeWidth,      p.ResizeHeight,       p.ResizePercent,
              p.ResizeKeepAspect, p.ResizeAllowUpscale, std::string(imaging::toString(p.ResizeFilter))};
  s.RotateFlipOn = p.RotateFlip;
  s.RotateFlip = {p.Rotate, p.FlipHorizontal, p.FlipVertical};
  s.CropOn = p.Crop;
  // Any crop mode other than Area shows as "centered".
  s.Crop.Mode = p.CropMode == CropMode::Area ? "area" : "centered";
  s.Crop.Ratio = p.CropRatio;
  s.Crop.Orientation = std::string(cropOrientationValue(p.CropOrientation));
  s.Crop.CustomW = p.CropRatioWidth, s.Crop.CustomH = p.CropRatioHeight;
  s.Crop.Left = p.CropLeft, s.Crop.Top = p.CropTop, s.Crop.Width = p.CropWidth, s.Crop.Height = p.CropHeight;
  return s;
}

settingsPreset presetFromPanelState(const PanelState& s, const PanelsShown& shown, bool autoPreview) {
  settingsPreset p;
  p.Settings = settingsFromPanels(s);
  // settingsFromPanels copied the window's resolved folder; clearing it keeps that folder out of
  // the stored preset.
  p.Settings.Destination.clear();
  p.Settings.Quantization.Quality = 100;
  p.QuantShown = shown.Quantization;

  p.Resize = s.ResizeOn;
  p.ResizeShown = shown.Resize;
  p.ResizeWidth = s.Resize.Width;
  p.ResizeHeight = s.Resize.Height;
  p.ResizePercent = s.Resize.Percent;
  p.ResizeKeepAspect = s.Resize.KeepAspect;
  p.ResizeAllowUpscale = s.Resize.AllowUpscale;
  p.ResizeFilter = resizeFilterFromCombo(s.Resize.Filter);

  p.RotateFlip = s.RotateFlipOn;
  p.RotateFlipShown = shown.RotateFlip;
  p.Rotate = s.RotateFlip.Angle;
  p.FlipHorizontal = s.RotateFlip.FlipH;
  p.FlipVertical = s.RotateFlip.FlipV;

  p.Crop = s.CropOn;
  p.CropShown = shown.Crop;
  // Any mode text other than "area" is stored as Centered.
  p.CropMode = s.Crop.Mode == "area" ? CropMode::Area : CropMode::Centered;
  p.CropRatio = s.Crop.Ratio;
  // An unknown orientation string is stored as Auto.
  p.CropOrientation = orientationOf(s.Crop.Orientation);
  p.CropRatioWidth = s.Crop.CustomW, p.CropRatioHeight = s.Crop.CustomH;
  p.CropLeft = s.Crop.Left, p.CropTop = s.Crop.Top, p.CropWidth = s.Crop.Width, p.CropHeight = s.Crop.Height;

  p.AutoPreview = autoPreview;
  return p;
}

}  // namespace vesk::guiutil
