#pragma once
// Automatic settings: what an automatic preset makes of an image's Analysis
// for each encoder, and what the strategy and effort choices mean to the
// encoders. Every function is pure (no state, no I/O, no failure) and may be
// called from any thread. The windows and target scores live in
// preset_windows.h.
#include "imaging/analysis.h"
#include "imaging/options.h"
#include "imaging/preset_windows.h"

namespace vesk::imaging {

// A row of the window tables: presetWindow (JPEG, WebP) or avifPresetWindow.
using WindowFunc = QualityWindow (*)(AutoPreset);

// The lossy quality (1..100, inside the preset's window) estimated from the
// content's suitability and texture and, for a lossy source, from its known
// quality or its bytes per pixel. Lossless uses the HQ row.
int lossyQualityForWindow(AutoPreset preset, WindowFunc window, const Analysis& a);

struct JPEGAuto {
  int Quality = 0;
  JPEGSubsample Subsample = JPEGSubsample::Auto;  // S420 or S444, never Auto
  bool Progressive = false;
  bool operator==(const JPEGAuto&) const = default;
};

// Quality, chroma subsampling and progressive mode for a width x height
// JPEG, written by mozjpeg or else libjpeg-turbo. Images of at most 16384
// pixels are written baseline.
JPEGAuto JPEGAutoSettings(AutoPreset preset, int width, int height, const Analysis& a, bool mozjpeg = false);

// Whether the automatic JPEG is written as greyscale: HQ and Lossless need an
// exactly grey image, the other presets one that looks grey.
bool JPEGAutoGreyscale(AutoPreset preset, const Analysis& a);

struct WebPAuto {
  int Quality = 0;
  bool Lossless = false;
  bool NearLossless = false;
  bool operator==(const WebPAuto&) const = default;
};

WebPAuto WebPAutoSettings(AutoPreset preset, const Analysis& a);

struct AVIFAuto {
  int Quality = 0;
  bool Lossless = false;
  bool operator==(const AVIFAuto&) const = default;
};

// Lossless when asked by the options or the preset; the Lossless preset
// passes quality 80 without an estimate, every other preset the estimate of
// the AVIF row.
AVIFAuto AVIFAutoSettings(AutoPreset preset, bool optionsLossless, const Analysis& a);

// Colour reduction for PNG and GIF: only the economy presets quantise (Eco 1
// to at most 256 colours less 10 %, Eco 2 to at most 128 less 20 %, never
// below the image's own count when it has at most 16, never below 2); every
// other preset returns the zero (disabled) record.
QuantizationOptions PaletteAutoSettings(AutoPreset preset, const Analysis& a);

// A perceptual search is attempted only for automatic options under the
// enhanced strategy (the only one with a pass budget; "accurate" acts as
// "basic").
constexpr bool searchWanted(bool automatic, QualityStrategy s) {
  return automatic && s == QualityStrategy::Enhanced && PassBudget(s) >= 1;
}

// Encoder effort in automatic mode: WebP 4/5/6, AVIF 3/4/5 for low,
// balanced, high (unknown values count as balanced).
int WebPAutoEffort(CompressionEffort e);
int AVIFAutoEffort(CompressionEffort e);

// How an automatic PNG is compressed.
struct PNGAutoPlan {
  // Run the external advanced compressor at AdvancedLevel when it is found.
  bool UseAdvanced = false;
  int AdvancedLevel = 0;
  // Its absence is the error "advanced PNG compressor not found".
  bool AdvancedRequired = false;
  // zlib level of the built-in encoder; 0 keeps the PNG options' own level.
  int ZlibLevel = 0;
  bool operator==(const PNGAutoPlan&) const = default;
};

// low: built-in encoder at zlib 9; balanced: advanced at level 2, falling
// back to the built-in encoder unless pngCompressor is 1 (advanced asked
// for); high: advanced at level 4, required.
PNGAutoPlan PNGAutoEffort(CompressionEffort e, int pngCompressor);

}  // namespace vesk::imaging
