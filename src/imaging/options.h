#pragma once
// Option records and enumerations of the imaging core: what the pipeline
// hands to the encoders, and the records of what they applied. All plain values,
// copied freely, owning nothing; every function here is pure and thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesk::imaging {

// Automatic preset; integer values are stored in presets, so they are fixed.
enum class AutoPreset : int { Lossless = -2, HQ = -1, Standard = 0, Eco1 = 1, Eco2 = 2 };
enum class QualityStrategy : int { Basic = 0, Enhanced = 1, Accurate = 2 };
enum class CompressionEffort : int { Balanced = 0, Low = 1, High = 2 };
enum class JPEGSubsample : int { Auto = 0, S420 = 1, S444 = 2 };
enum class TransparencyMode : int { Preserve = 0, Opaque = 1, Blend = 2 };
enum class AnimationMode : int { Preserve = 0, Remove = 1 };
enum class ImageType : int { Unknown = 0, Photo = 1, Graphic = 2 };
// The formats the encoders write.
enum class EncodeFormat : int { JPEG = 0, PNG = 1, WebP = 2, AVIF = 3, GIF = 4 };
// Values other than these two are possible (casts from stored integers) and
// are rejected by the flip operation.
enum class FlipDirection : int { Horizontal = 0, Vertical = 1 };
// Any value outside the list resamples as Lanczos3.
enum class ResamplingFilter : int {
  Lanczos3 = 0,
  Cubic = 1,
  Mitchell = 2,
  Nearest = 3,
  Linear = 4,
  MKS2013 = 5,
  MKS2021 = 6,
};

// Rotation in degrees, any integer; implicit from int so records can be
// written with plain numbers.
struct RotateAngle {
  int degrees = 0;
  constexpr RotateAngle() = default;
  constexpr RotateAngle(int d) : degrees(d) {}  // NOLINT(google-explicit-constructor)
  // The angle modulo 360, in 0..359.
  constexpr int Normalize() const {
    int r = degrees % 360;
    return r < 0 ? r + 360 : r;
  }
  // True for quarter turns, which exchange width and height.
  constexpr bool SwapsAxes() const { return Normalize() == 90 || Normalize() == 270; }
  bool operator==(const RotateAngle&) const = default;
};

// Text forms. Values outside an enumeration give the fallback named beside it.
std::string_view toString(AutoPreset p);         // "Lossless".."Eco 2", else "Unknown"
std::string_view toString(QualityStrategy s);    // "basic", "enhanced", "accurate", else "basic"
std::string_view toString(CompressionEffort e);  // "balanced", "low", "high", else "balanced"
std::string_view toString(TransparencyMode m);   // "Preserve", "Opaque", "Blend", else "Preserve"
std::string_view toString(AnimationMode m);      // "Preserve", "Remove", else "Preserve"
std::string_view toString(ImageType t);          // "Unknown", "Photo", "Graphic", else "Unknown"
std::string_view toString(EncodeFormat f);       // "jpeg", "png", "webp", "avif", "gif", else "unknown"
std::string_view toString(JPEGSubsample s);      // "auto", "4:2:0", "4:4:4", else "auto"
std::string_view toString(FlipDirection d);      // "horizontal", "vertical", else "unknown"
std::string_view toString(ResamplingFilter f);   // "lanczos3", "cubic", ... "mks2021", else "lanczos3"

// Refinement passes the perceptual search may add: 2 for Enhanced, else 0.
constexpr int PassBudget(QualityStrategy s) { return s == QualityStrategy::Enhanced ? 2 : 0; }

// "" and "basic" → Basic, "enhanced", "accurate"; exact, case-sensitive.
// Anything else fails with "unknown quality strategy %q".
Result<QualityStrategy> ParseQualityStrategy(std::string_view s);
// "" and "balanced" → Balanced, "low", "high"; else "unknown effort %q".
Result<CompressionEffort> ParseCompressionEffort(std::string_view s);
// PNG effort as stored in presets: trimmed, case-insensitive words ""→0,
// "low"→1, "balanced"→2, "high"→4, or a decimal 1..6; else
// "unknown PNG effort %q" (quoting the untrimmed text).
Result<int> ParsePNGEffort(std::string_view s);
// The spelling of the settings panels and presets ("lanczos3", "mks2021");
// else "unknown resampling filter %q".
Result<ResamplingFilter> ParseResamplingFilter(std::string_view s);

struct RGB {
  int R = 0, G = 0, B = 0;  // 0..255
  bool operator==(const RGB&) const = default;
};

struct MetadataOptions {
  bool RemoveEXIF = false;
  bool RemoveXMP = false;
  bool RemoveIPTC = false;
  bool RemoveICC = false;
  bool RemoveOther = false;

  bool StripsAny() const { return RemoveEXIF || RemoveXMP || RemoveIPTC || RemoveICC || RemoveOther; }
  // The savers' "keep" bit set: 1 EXIF, 2 XMP, 4 IPTC, 8 ICC, 16 other,
  // 32 gain map; RemoveOther clears both 16 and 32.
  int KeepFlags() const;
  bool operator==(const MetadataOptions&) const = default;
};

struct QuantizationOptions {
  bool Enabled = false;
  bool Dither = false;
  int Colors = 0;   // 2..256 once normalised
  int Quality = 0;  // 0..100 once normalised
  int Effort = 0;   // 1..10 once normalised

  // Out-of-range Colors → 256, Quality → 100, Effort → 7.
  QuantizationOptions Normalized() const;
  // ceil(log2(normalised Colors)), clamped to 1..8.
  int BitDepth() const;
  // BitDepth rounded up to a PNG palette depth: 1, 2, 4 or 8.
  int PNGBitDepth() const;
  double DitherAmount() const { return Dither ? 1.0 : 0.0; }
  bool operator==(const QuantizationOptions&) const = default;
};

struct TransparencyOptions {
  TransparencyMode Mode = TransparencyMode::Preserve;
  std::optional<RGB> Background{};  // absent: not chosen

  RGB BackgroundOrDefault() const { return Background.value_or(RGB{255, 255, 255}); }
  bool AltersPixels() const { return Mode != TransparencyMode::Preserve; }
  bool operator==(const TransparencyOptions&) const = default;
};

struct AnimationOptions {
  AnimationMode Mode = AnimationMode::Preserve;

  bool AltersPixels() const { return Mode != AnimationMode::Preserve; }
  bool operator==(const AnimationOptions&) const = default;
};

// The settings every format shares; the encoders take them beside their
// format's own record.
struct CommonOptions {
  bool Automatic = false;
  AutoPreset Preset = AutoPreset::Standard;
  QualityStrategy Strategy = QualityStrategy::Basic;
  CompressionEffort Effort = CompressionEffort::Balanced;
  MetadataOptions Metadata{};
  QuantizationOptions Quantization{};
  TransparencyOptions Transparency{};
  AnimationOptions Animation{};
  bool operator==(const CommonOptions&) const = default;
};

struct JPEGOptions {
  int Quality = 0;
  bool Progressive = false;
  bool Greyscale = false;
  JPEGSubsample Subsample = JPEGSubsample::Auto;
  bool operator==(const JPEGOptions&) const = default;
};

struct PNGOptions {
  int Compressor = 0;  // 0 libvips' encoder, 1 the external recompressor
  int Filter = 0;      // -1 automatic, 0 none, 1 sub, 2 up, 3 average, 4 Paeth, 5 all
  int Effort = 0;      // 1..6; anything else selects the encoder default
  bool operator==(const PNGOptions&) const = default;
};

struct WebPOptions {
  int Quality = 0;
  int Effort = 0;
  bool Lossless = false;
  bool NearLossless = false;
  bool operator==(const WebPOptions&) const = default;
};

struct AVIFOptions {
  int Quality = 0;
  int Effort = 0;
  bool Lossless = false;
  bool operator==(const AVIFOptions&) const = default;
};

struct GIFOptions {
  bool KeepDuplicateFrames = false;
  bool operator==(const GIFOptions&) const = default;
};

// The settings an encoder actually used; only the record named by Format
// ("jpeg", "png", "webp", "avif" or "gif") is meaningful.
struct AppliedEncode {
  std::string Format{};
  JPEGOptions JPEG{};
  PNGOptions PNG{};
  WebPOptions WebP{};
  AVIFOptions AVIF{};
  GIFOptions GIF{};
  bool operator==(const AppliedEncode&) const = default;
};

// The perceptual search's outcome: the two bracketing probes (quality,
// score), the passes run and the choice. ChosenScore is the score of the
// file written: measured on the whole image unless ScoreIsEstimate, when it
// is the probe tiles' estimate (a large image whose whole-image check could
// not run). On large images (Tiled) the record keeps the tiles' estimate
// for the chosen settings, the first whole-image score at the search's
// choice, and the corrective step taken when that was below the band.
struct QualitySearchInfo {
  int Q0 = 0;
  double S0 = 0;
  int Q1 = 0;
  double S1 = 0;
  int Passes = 0;
  int ChosenQ = 0;
  JPEGSubsample ChosenSubsample = JPEGSubsample::Auto;
  double ChosenScore = 0;
  bool Tiled = false;
  bool ScoreIsEstimate = false;
  double TileScore = 0;   // Tiled: the tiles' estimate at the search's choice
  double WholeScore = 0;  // Tiled: the whole image at the search's choice
  int Q2 = 0;             // Tiled: the corrective step's quality; 0 when none was taken
  double S2 = 0;
  bool operator==(const QualitySearchInfo&) const = default;
};

// Below this final score a lossy result is not worth writing over the
// original: it falls back, and keeps the original where it can.
inline constexpr double kUsableScore = 30;

}  // namespace vesk::imaging
