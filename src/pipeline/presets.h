#pragma once
// The user's choices as the settings panels and `vesk optimize` offer them,
// turned into job records in one place: the Default preset, the names a user
// may give a mode, strategy or effort, and the fixed order of the pixel
// operations. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "imaging/options.h"
#include "pipeline/model.h"

namespace vesk::pipeline {

// The Default preset: format "auto", mode "auto_normal", strategy enhanced,
// effort balanced, every metadata category removed, outputs under a unique
// name beside an existing file; the manual records hold the panels' starting
// values (JPEG 85 progressive, WebP 85 effort 5, AVIF 80 effort 4, PNG
// advanced compressor with automatic filter and effort 2, 256 colours).
Settings defaultSettings();

// A mode as a user names it: the presets' short names "standard" (or
// "normal"), "lossless", "hq", "eco1", "eco2", or any spelling ParseMode
// reads ("manual", "auto_hq", "auto", ...); else "unknown mode %q".
vesk::Result<Mode> modeNamed(std::string_view name);

// "basic", "enhanced" or "accurate"; unlike the stored form, empty is no
// choice: "unknown quality strategy %q".
vesk::Result<imaging::QualityStrategy> strategyNamed(std::string_view name);
// "low", "balanced" or "high"; empty is no choice: "unknown effort %q".
vesk::Result<imaging::CompressionEffort> effortNamed(std::string_view name);

// Which way a centred crop's ratio is turned.
enum class CropOrientation {
  Auto,       // each image's own orientation
  Landscape,  // the wider side across
  Portrait,   // the wider side upright
};

// The pixel steps a user chose, in no particular order.
struct PixelChoices {
  int Rotate = 0;  // degrees clockwise: 0, 90, 180 or 270
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  std::optional<CropParams> Crop{};  // an exact area; wins over a ratio
  int RatioWidth = 0;                // centred crop to RatioWidth:RatioHeight
  int RatioHeight = 0;               // when both are > 0 and Crop is unset
  CropOrientation Orientation = CropOrientation::Auto;
  std::optional<ResampleParams> Resize{};
};

// The centred crop to ratioWidth:ratioHeight turned as o: the larger part
// across (Auto also turns it with each image), or upright for Portrait. A
// square has no orientation to follow. Ratio 0 unless both parts are > 0.
CenteredCropParams centeredCropFor(int ratioWidth, int ratioHeight, CropOrientation o);

// The operations in the order the GUI applies them: rotate, flip (horizontal
// before vertical), crop or centred crop, resize.
std::vector<Operation> buildOperations(const PixelChoices& p);

}  // namespace vesk::pipeline
