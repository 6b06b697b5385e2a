#pragma once
// The job records: what the settings panels build, the preset store saves,
// the runners submit and the pipeline executes, and the outcome it reports.
// Plain values, copied freely, owning nothing; every function is pure and
// may be called from any thread.
//
// Note: this namespace declares `Result` (one variant's outcome), which hides
// the error-or-value template inside vesk::pipeline: spell that one
// `vesk::Result<T>` in pipeline code.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imaging/options.h"

namespace vesk::pipeline {

// Requested output format: "auto" (or empty: JPEG or WebP per image),
// "original" (the source's own format), "jpeg", "png", "webp", "avif", "gif".
using OutputFormat = std::string;
inline constexpr std::string_view kFormatAuto = "auto";
inline constexpr std::string_view kFormatOriginal = "original";
inline constexpr std::string_view kFormatJPEG = "jpeg";
inline constexpr std::string_view kFormatPNG = "png";
inline constexpr std::string_view kFormatWebP = "webp";
inline constexpr std::string_view kFormatAVIF = "avif";
inline constexpr std::string_view kFormatGIF = "gif";

// Manual settings or an automatic preset.
enum class Mode { Manual, AutoLossless, AutoHQ, AutoNormal, AutoEco1, AutoEco2 };

// The stored spellings "manual", "auto_lossless", "auto_hq", "auto_normal"
// (also "auto" and empty), "auto_eco1", "auto_eco2"; exact,
// case-sensitive. Anything else fails with "unknown mode %q".
vesk::Result<Mode> ParseMode(std::string_view text);
// The stored spelling of m; "auto_normal" outside the enumeration.
std::string_view toString(Mode m);

struct ResolvedMode {
  bool Automatic = false;
  imaging::AutoPreset Preset = imaging::AutoPreset::Standard;
  bool operator==(const ResolvedMode&) const = default;
};
// The automatic flag and preset of a mode (manual: not automatic, Standard).
ResolvedMode resolveMode(Mode mode);

// What happens when the output exists.
enum class ExistsPolicy {
  Skip,        // keep the existing file; stored as ""
  Replace,     // "replace"
  UniqueName,  // "unique_name": write under a new name
};

// The stored texts "", "replace" and "unique_name"; anything else fails with
// "unknown if_exists policy %q".
vesk::Result<ExistsPolicy> ParseExistsPolicy(std::string_view text);
// The stored text of p; "" outside the enumeration.
std::string_view toString(ExistsPolicy p);

struct FileHandling {
  ExistsPolicy IfExists = ExistsPolicy::Skip;
  bool ReplaceOtherFormat = false;  // with Replace: also across formats
  bool DeleteOriginals = false;
  bool KeepDateTime = false;
  bool BackupOriginals = false;
  std::string OutputPrefix{};
  std::string OutputSuffix{};

  bool Replaces() const { return IfExists == ExistsPolicy::Replace; }
  // Settings that delete or overwrite originals without a backup; the batch
  // asks before it starts.
  bool NeedsDestructiveConfirm() const { return DeleteOriginals || (Replaces() && !BackupOriginals); }
  bool operator==(const FileHandling&) const = default;
};

// Everything a variant needs besides its operations. Only the per-format
// record of the resolved output format is read; the encoders' CommonOptions
// are filled from the other fields.
struct Settings {
  OutputFormat Format{};
  pipeline::Mode Mode = pipeline::Mode::AutoNormal;
  std::string Destination{};  // empty: the source's own folder
  imaging::JPEGOptions JPEG{};
  imaging::PNGOptions PNG{};
  imaging::WebPOptions WebP{};
  imaging::GIFOptions GIF{};
  imaging::AVIFOptions AVIF{};
  imaging::MetadataOptions Metadata{};
  imaging::QuantizationOptions Quantization{};
  imaging::TransparencyOptions Transparency{};
  imaging::AnimationOptions Animation{};
  imaging::QualityStrategy Strategy = imaging::QualityStrategy::Basic;           // automatic modes
  imaging::CompressionEffort AutoEffort = imaging::CompressionEffort::Balanced;  // automatic modes
  pipeline::FileHandling FileHandling{};
  bool operator==(const Settings&) const = default;
};

// "resample", "centered_crop", "crop", "rotate", "flip".
using OperationName = std::string;
inline constexpr std::string_view kOpResample = "resample";
inline constexpr std::string_view kOpCenteredCrop = "centered_crop";
inline constexpr std::string_view kOpCrop = "crop";
inline constexpr std::string_view kOpRotate = "rotate";
inline constexpr std::string_view kOpFlip = "flip";

struct ResampleParams {
  int Width = 0;   // pixels, or percent with Percent; <= 0: not given
  int Height = 0;  // likewise
  bool Percent = false;
  bool KeepAspect = false;
  bool AllowUpscale = false;
  imaging::ResamplingFilter Filter = imaging::ResamplingFilter::Lanczos3;
  bool operator==(const ResampleParams&) const = default;
};

struct CenteredCropParams {
  double Ratio = 0;               // width / height
  bool MatchOrientation = false;  // follow the image's own orientation
  bool operator==(const CenteredCropParams&) const = default;
};

// Pixels; a width or height <= 0, or one past the edge, runs to the edge.
struct CropParams {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const CropParams&) const = default;
};

struct RotateParams {
  imaging::RotateAngle Angle{};
  bool operator==(const RotateParams&) const = default;
};

struct FlipParams {
  imaging::FlipDirection Direction = imaging::FlipDirection::Horizontal;
  bool operator==(const FlipParams&) const = default;
};

// One pixel step before encoding; only the record matching Name is read.
struct Operation {
  OperationName Name{};
  ResampleParams Resample{};
  CenteredCropParams CenteredCrop{};
  CropParams Crop{};
  RotateParams Rotate{};
  FlipParams Flip{};

  // The stable text form, used in messages, logs and preview cache keys:
  // "rotate{Angle:90}" (normalised angle), the other four as the name and
  // their own record, e.g. "crop{Left:10 Top:20 Width:300 Height:200}"; an
  // unknown name is its own text.
  std::string String() const;
  bool operator==(const Operation&) const = default;
};

// One output to make from a source.
struct Variant {
  std::vector<Operation> Operations{};  // applied in order
  std::string OutName{};                // explicit output stem; empty: derived
  pipeline::Settings Settings{};
  bool operator==(const Variant&) const = default;
};

// One source file with its variants.
struct Item {
  int Index = 0;  // the submitter's identifier, copied into every Result
  std::string Source{};
  std::vector<Variant> Variants{};
  bool operator==(const Item&) const = default;
};

// The outcome of one variant.
struct Result {
  int Index = 0;
  int Variant = 0;  // position in Item.Variants; 0 for a cancelled item
  std::string Source{};
  std::string OutputPath{};  // written file, or the source when kept in place
  int64_t OutputSize = 0;    // bytes
  std::chrono::nanoseconds Duration{0};
  std::optional<vesk::Error> Err{};  // shown to the user
  bool Skipped = false;              // the output existed and was kept
  std::string Warning{};
  imaging::QualitySearchInfo QualitySearch{};
  bool HasQualitySearch = false;
  imaging::AppliedEncode Applied{};
  bool HasApplied = false;
  bool operator==(const Result&) const = default;
};

// What is known of a source before it is decoded.
struct SourceFeatures {
  bool Known = false;  // the other fields are meaningful
  bool HasAlpha = false;
  bool IsAnimated = false;               // several frames the system can animate
  bool HasUnsupportedAnimation = false;  // animated, but not decoded as such
  bool operator==(const SourceFeatures&) const = default;
};

}  // namespace vesk::pipeline
