#pragma once
// Per-preset constants of the automatic settings: the lossy quality windows
// and the perceptual target band. Pure constexpr tables, any thread.
#include "imaging/options.h"

namespace vesk::imaging {

// A preset's lossy quality window: the base estimate, the lowest and highest
// quality an estimate may return, and the offset added to a known source
// quality.
struct QualityWindow {
  int base = 0;
  int min = 0;
  int max = 0;
  int offset = 0;
  bool operator==(const QualityWindow&) const = default;
};

// JPEG and WebP. Lossless uses the HQ row; unknown presets the Standard row.
constexpr QualityWindow presetWindow(AutoPreset p) {
  switch (p) {
    case AutoPreset::Eco1:
      return {70, 56, 80, -2};
    case AutoPreset::Eco2:
      return {56, 42, 70, -10};
    case AutoPreset::HQ:
    case AutoPreset::Lossless:
      return {88, 82, 95, 6};
    default:
      return {78, 68, 88, 1};
  }
}

// JPEG written by mozjpeg (trellis quantisation, its tables): at equal
// SSIMULACRA2 its qualities run one to two steps above libjpeg-turbo's from
// 50 to 85 (measured on corpus photos and graphics). Its window sits one step
// higher, which over the corpus kept the searched outputs in their band as
// often as before (two steps overshot more). The target scores stay.
constexpr QualityWindow mozjpegPresetWindow(AutoPreset p) {
  const QualityWindow w = presetWindow(p);
  return {w.base + 1, w.min + 1, w.max + 1 > 100 ? 100 : w.max + 1, w.offset + 1};
}

// AVIF, with the same row rules.
constexpr QualityWindow avifPresetWindow(AutoPreset p) {
  switch (p) {
    case AutoPreset::Eco1:
      return {51, 38, 66, -10};
    case AutoPreset::Eco2:
      return {43, 32, 58, -16};
    case AutoPreset::HQ:
    case AutoPreset::Lossless:
      return {79, 68, 90, 4};
    default:
      return {60, 44, 74, -4};
  }
}

// The preset's SSIMULACRA2 target score (any format).
constexpr int presetTargetScore(AutoPreset p) {
  switch (p) {
    case AutoPreset::Eco1:
      return 68;
    case AutoPreset::Eco2:
      return 60;
    case AutoPreset::HQ:
    case AutoPreset::Lossless:
      return 85;
    default:
      return 75;
  }
}

// The accepted band is [target − 1.2, target + 2.8]; its lower edge is the
// floor that search decisions compare against. Built from whole tenths so
// that an edge equals the decimal literal exactly (73.8, not 73.8 ± 1 ulp).
constexpr double bandFloor(int target) { return (target * 10 - 12) / 10.0; }
constexpr double bandCeiling(int target) { return (target * 10 + 28) / 10.0; }

}  // namespace vesk::imaging
