#pragma once
// The settings panels' widget values turned into job records: each slider
// position, combo value and switch as a plain field, and the Settings and
// operations they stand for. The window copies its widgets into a
// PanelState and calls these; no widget is read here. Pure functions; any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/options.h"
#include "pipeline/model.h"

namespace vesk::guiutil {

// The automatic effort slider: 0 low, 2 high, any other position balanced.
imaging::CompressionEffort autoEffortFromSlider(int position);
// The PNG effort slider: its position when 1..6, else 2.
int pngEffortFromSlider(int position);
// The PNG filter combo's value as an integer (-1 automatic .. 5); -1 when it
// does not parse.
int pngFilterFromCombo(std::string_view value);
// The palette size combo: its integer when 2..256, else 256.
int quantColorsFromCombo(std::string_view value);
// "basic", "enhanced", "accurate"; anything else is basic.
imaging::QualityStrategy strategyFromCombo(std::string_view value);
// The filter names of imaging::ParseResamplingFilter; anything else is
// Lanczos3.
imaging::ResamplingFilter resizeFilterFromCombo(std::string_view value);
// "replace", "unique_name"; anything else ("dont_replace") keeps the
// existing file.
pipeline::ExistsPolicy existsPolicyFromCombo(std::string_view value);
// "blend", "opaque"; anything else ("keep") preserves transparency.
imaging::TransparencyMode transparencyFromCombo(std::string_view value);
// "advanced" is the external recompressor (1); anything else libvips' (0).
int pngCompressorFromCombo(std::string_view value);

// "W:H" with two positive decimal integers and nothing else.
std::optional<std::pair<int, int>> parseCropRatio(std::string_view value);

// The centred crop for the ratio combo's value and the orientation combo's
// ("auto", "landscape", "portrait"). "custom" takes customW:customH as
// given, never turned; a ratio that does not parse gives Ratio 0.
pipeline::CenteredCropParams cropRatioFor(std::string_view ratio, std::string_view orientation, int customW,
                                          int customH);

// The ratio combo's label for value: squareLabel for "1:1", the larger part
// first ("4:3"), or the smaller first with orientation "portrait" ("3:4");
// a value that does not parse is its own label.
std::string cropRatioLabel(std::string_view value, std::string_view orientation,
                           std::string_view squareLabel);

// The rotate and flip panel; Angle is clockwise degrees as its buttons set
// them: left 270, 180, right 90, none 0.
struct RotateFlipState {
  int Angle = 0;
  bool FlipH = false;
  bool FlipV = false;
  bool operator==(const RotateFlipState&) const = default;
};

// The crop panel. Mode "centered" crops to Ratio (a combo value, or
// "custom" for CustomW:CustomH) turned by Orientation; "area" cuts the
// pixel rectangle Left, Top, Width, Height.
struct CropState {
  std::string Mode = "centered";
  std::string Ratio = "1:1";
  std::string Orientation = "auto";
  int CustomW = 16, CustomH = 9, Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const CropState&) const = default;
};

// The resize panel: pixels, or percent with Percent; 0 leaves a side free.
struct ResizeState {
  int Width = 0, Height = 0;
  bool Percent = false, KeepAspect = true, AllowUpscale = false;
  std::string Filter = "lanczos3";
  bool operator==(const ResizeState&) const = default;
};

// Rotation (the angle modulo 360, when not 0), then horizontal and vertical
// flips.
std::vector<pipeline::Operation> rotateFlipOperations(const RotateFlipState& s);
// The area crop unless its four numbers are all 0; the centred crop unless
// its ratio is not positive.
std::optional<pipeline::Operation> cropOperation(const CropState& s);
// A resample when Width or Height is positive.
std::optional<pipeline::Operation> resizeOperation(const ResizeState& s);

// Every panel's widget values. Destination is the folder the window has
// already resolved (empty: beside each source).
struct PanelState {
  std::string Format = "auto", Mode = "auto_normal", Strategy = "enhanced";
  int AutoEffort = 1;  // slider position
  std::string Destination;
  int JPEGQuality = 85;
  bool JPEGProgressive = true, JPEGGreyscale = false;
  std::string JPEGSubsample = "0";
  std::string PNGCompressor = "advanced", PNGFilter = "-1";
  int PNGEffort = 2;
  int WebPQuality = 85, WebPEffort = 5;
  std::string WebPMode = "lossy";
  int AVIFQuality = 80, AVIFEffort = 4;
  bool AVIFLossless = false;
  bool GIFKeepDuplicateFrames = true;
  bool RemoveEXIF = true, RemoveXMP = true, RemoveIPTC = true, RemoveICC = true, RemoveOther = true;
  bool QuantizationOn = false, QuantDither = false;
  std::string QuantColors = "256";
  int QuantEffort = 7;
  std::string Transparency = "keep";  // "keep", "blend", "opaque"
  uint8_t BackgroundR = 255, BackgroundG = 255, BackgroundB = 255;
  bool AnimationRemove = false;
  std::string IfExists = "unique_name";
  bool ReplaceOtherFormat = false, DeleteOriginals = false, KeepDateTime = false, BackupOriginals = false;
  std::string Prefix, Suffix;
  bool RotateFlipOn = false, CropOn = false, ResizeOn = false;
  RotateFlipState RotateFlip;
  CropState Crop;
  ResizeState Resize;
  bool operator==(const PanelState&) const = default;
};

// The values an encoder used, written into `p`'s fields of the format named by
// `a.Format` ("jpeg", "png", "webp", "avif", "gif"); false, with `p`
// unchanged, for any other format.
bool showAppliedFormat(const imaging::AppliedEncode& a, PanelState& p);

// Copies the five formats' own values (JPEG, PNG, WebP, AVIF, GIF) of `from`
// into `to`, leaving every other field of `to` as it is.
void copyFormatValues(const PanelState& from, PanelState& to);

// The job settings the panels show. Quantisation is on only where it
// applies (quantizationFormatOK), at quality 100; replacing across formats
// and backups only with the "replace" policy, and no backup of originals
// that are deleted; prefix and suffix trimmed of white space, not checked.
pipeline::Settings settingsFromPanels(const PanelState& p);

// Rotate and flip, then crop, then resize, each only while its switch is on.
std::vector<pipeline::Operation> operationsFromPanels(const PanelState& p);

}  // namespace vesk::guiutil
