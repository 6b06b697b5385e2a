/*
 * Turns an image's Analysis into automatic encoder settings. lossyQualityForWindow is the shared
 * core: it estimates a quality from lossless suitability and texture, or from how the source was
 * compressed, and clamps it into the preset's window. The JPEG, WebP and AVIF setters each call it
 * with their own window table, then add subsampling, lossless or near-lossless choices. Palette
 * reduction and effort levels are plain switches. No state is shared.
 */
#include "imaging/auto_quality.h"

#include <algorithm>
#include <cmath>

namespace vesk::imaging {

namespace {

// Suitability from which content counts as graphic-like.
constexpr std::int64_t kGraphicSuitability = 55;

// A count of 0 fails the test, so an image whose colours were not counted is never treated as
// palette-sized.
bool paletteSized(const Analysis& a) { return a.ColorsCount >= 1 && a.ColorsCount <= 256; }

bool isHQ(AutoPreset p) { return p == AutoPreset::HQ || p == AutoPreset::Lossless; }
bool isEco(AutoPreset p) { return p == AutoPreset::Eco1 || p == AutoPreset::Eco2; }

}  // namespace

int lossyQualityForWindow(AutoPreset preset, WindowFunc window, const Analysis& a) {
  const QualityWindow w = window(preset);
  const std::int64_t s = a.LosslessSuitability;
  // Analysis keeps both in 0..100; clamping keeps a hand-made record from
  // overflowing the integer arithmetic below.
  const std::int64_t t = std::clamp<std::int64_t>(a.TextureLevel, -1000, 1000);
  // Graphic-like content takes a suitability-based estimate and gets a bonus on lossy sources.
  const bool graphic = s >= kGraphicSuitability;

  std::int64_t d;
  // Texture shifts the base by -6..+6: t=0 gives base-6, t=50 gives base, t=100 gives base+6.
  if (!graphic)
    d = w.base + (12 * t - 600) / 100;  // truncates toward zero
  else
    d = w.base + (std::min<std::int64_t>(s, 1000) - kGraphicSuitability) / 15 + 4;

  // For a lossy source, the content estimate above is replaced, not adjusted.
  if (a.SourceLossy) {
    const double tc = static_cast<double>(std::clamp<std::int64_t>(t, 0, 100));
    const double bpp = a.BytesPerPixel;
    // A compactness reference that grows with texture: tc=0 gives 0.08, tc=50 gives 0.38, tc=100
    // gives 0.68.
    const double scale = 0.006 * tc + 0.08;
    if (a.SourceQuality > 0) {
      // With a known source quality, the estimate is that quality plus the window offset; min()
      // bounds it before the addition.
      d = std::min<std::int64_t>(a.SourceQuality, 1000) + w.offset;
      // A source already very compact for its texture keeps a little more.
      if (bpp > 0 && bpp < 0.5 * scale && w.offset >= 0) d += 2;
    } else {
      double f = 80;
      // The bytes-per-pixel ratio maps to 40..98. Example: tc=50, bpp=0.38 gives floor(30)+50=80.
      // With no bpp, f stays 80.
      if (bpp > 0) f = std::clamp(std::floor(30 * bpp / scale) + 50, 40.0, 98.0);
      d = static_cast<std::int64_t>(f) + w.offset;
    }
    if (graphic) d += 3;
  }
  // The final clamp is what keeps every path inside the window, whatever the source quality or
  // offset.
  return static_cast<int>(std::clamp<std::int64_t>(d, w.min, w.max));
}

JPEGAuto JPEGAutoSettings(AutoPreset preset, int width, int height, const Analysis& a, bool mozjpeg) {
  JPEGAuto r;
  // mozjpeg takes its own window row, so the same Analysis can yield a different JPEG quality.
  r.Quality = lossyQualityForWindow(preset, mozjpeg ? mozjpegPresetWindow : presetWindow, a);
  if (isEco(preset)) {
    r.Subsample = JPEGSubsample::S420;
  } else {
    // Full chroma for graphic-like content, for a source already at 4:4:4, or for HQ/Lossless at
    // quality 90 or above.
    bool full = a.LosslessSuitability >= kGraphicSuitability || a.SourceChroma444 ||
                (isHQ(preset) && r.Quality >= 90);
    r.Subsample = full ? JPEGSubsample::S444 : JPEGSubsample::S420;
  }
  // The 64-bit product avoids int overflow. 128x128 (16384 pixels) stays baseline, 129x128 is
  // progressive, and so are non-positive sizes.
  r.Progressive = width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > 16384;
  return r;
}

bool JPEGAutoGreyscale(AutoPreset preset, const Analysis& a) {
  return isHQ(preset) ? a.IsGreyscale : a.LooksGreyscale;
}

WebPAuto WebPAutoSettings(AutoPreset preset, const Analysis& a) {
  WebPAuto r;
  r.Quality = lossyQualityForWindow(preset, presetWindow, a);
  // Here "graphic" means the classified ImageType, not the suitability threshold used by
  // lossyQualityForWindow.
  const bool graphic = a.ImageType == ImageType::Graphic;
  const std::int64_t s = a.LosslessSuitability;
  switch (preset) {
    case AutoPreset::Lossless:
      r.Lossless = true;
      break;
    case AutoPreset::HQ:
      // HQ goes fully lossless only for graphic, highly suitable, at most 256-colour content.
      // Otherwise it uses near-lossless when either signal leans graphic.
      r.Lossless = graphic && s >= 85 && paletteSized(a);
      r.NearLossless = !r.Lossless && (graphic || s >= 30);
      break;
    case AutoPreset::Eco1:
    case AutoPreset::Eco2:
      r.NearLossless = graphic && s >= kGraphicSuitability && paletteSized(a);
      break;
    default:
      // Presets not named above go lossless for any graphic image with 1..256 colours.
      r.Lossless = graphic && paletteSized(a);
      break;
  }
  return r;
}

AVIFAuto AVIFAutoSettings(AutoPreset preset, bool optionsLossless, const Analysis& a) {
  if (preset == AutoPreset::Lossless) return {80, true};
  // The options' lossless flag passes through unchanged for every preset but Lossless.
  return {lossyQualityForWindow(preset, avifPresetWindow, a), optionsLossless};
}

QuantizationOptions PaletteAutoSettings(AutoPreset preset, const Analysis& a) {
  std::int64_t ceiling, reductionPercent;
  switch (preset) {
    case AutoPreset::Eco1:
      ceiling = 256, reductionPercent = 10;
      break;
    case AutoPreset::Eco2:
      ceiling = 128, reductionPercent = 20;
      break;
    default:
      return {};
  }
  const std::int64_t c = a.ColorsCount;
  std::int64_t colours = ceiling;
  // Reduction applies only when the count is known and below the ceiling. Eco1, c=100:
  // (9000+50)/100=90. Eco2, c=12: 10, raised to min(12,16)=12.
  if (c > 0 && c < ceiling) {
    // ⌊c × (1 − reduction) + 0.5⌋ in exact integer arithmetic.
    std::int64_t n = (c * (100 - reductionPercent) + 50) / 100;
    if (n < 16) n = std::min<std::int64_t>(c, 16);
    colours = std::min(c, n);
  }
  QuantizationOptions q;
  q.Enabled = true;
  // Photos and images with more than 256 colours get dithering.
  q.Dither = a.ImageType == ImageType::Photo || c > 256;
  // A floor of 2 colours covers a one-colour image.
  q.Colors = static_cast<int>(std::max<std::int64_t>(colours, 2));
  q.Quality = 100;
  q.Effort = 7;
  return q;
}

int WebPAutoEffort(CompressionEffort e) {
  switch (e) {
    case CompressionEffort::Low:
      return 4;
    case CompressionEffort::High:
      return 6;
    default:
      return 5;
  }
}

int AVIFAutoEffort(CompressionEffort e) {
  switch (e) {
    case CompressionEffort::Low:
      return 3;
    case CompressionEffort::High:
      return 5;
    default:
      return 4;
  }
}

PNGAutoPlan PNGAutoEffort(CompressionEffort e, int pngCompressor) {
  switch (e) {
    case CompressionEffort::Low:
      return {false, 0, false, 9};
    case CompressionEffort::High:
      return {true, 4, true, 0};
    default:
      return {true, 2, pngCompressor == 1, 0};
  }
}

}  // namespace vesk::imaging
