#pragma once
// The snapshot of the settings panels that the preferences file keeps as
// "Last Used", the built-in Default values, and its text form: 63 key/value
// pairs in a fixed order. Plain values; pure functions; any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/options.h"
#include "pipeline/model.h"
#include "pipeline/presets.h"

namespace vesk::guiutil {

enum class CropMode { Centered, Area };

// Everything the panels show, beyond Settings: each pixel operation with its
// enabled and "shown" (panel open) flags, and the auto-preview switch.
// Settings.Destination is not part of a preset and is never stored.
struct settingsPreset {
  pipeline::Settings Settings{};
  bool QuantShown = false;

  bool Resize = false;
  bool ResizeShown = false;
  int ResizeWidth = 0;
  int ResizeHeight = 0;
  bool ResizePercent = false;
  bool ResizeKeepAspect = true;
  bool ResizeAllowUpscale = false;
  imaging::ResamplingFilter ResizeFilter = imaging::ResamplingFilter::Lanczos3;

  bool RotateFlip = false;
  bool RotateFlipShown = false;
  int Rotate = 0;  // degrees, 0..359
  bool FlipHorizontal = false;
  bool FlipVertical = false;

  bool Crop = false;
  bool CropShown = false;
  guiutil::CropMode CropMode = CropMode::Centered;
  std::string CropRatio = "1:1";  // one of kCropRatios
  pipeline::CropOrientation CropOrientation = pipeline::CropOrientation::Auto;
  int CropRatioWidth = 16;  // the custom ratio, 1..9999
  int CropRatioHeight = 9;
  int CropLeft = 0, CropTop = 0, CropWidth = 0, CropHeight = 0;  // the area, 0..100000

  bool AutoPreview = true;

  bool operator==(const settingsPreset&) const = default;
};

// The ratios the crop panel offers, in its order.
inline constexpr std::string_view kCropRatios[] = {"1:1",   "5:4",  "4:3", "7:5",  "3:2",
                                                   "16:10", "16:9", "2:1", "21:9", "custom"};

// The 63 preset keys in the order they are written.
extern const std::vector<std::string_view> kSettingsPresetKeys;

// The Default preset: pipeline::defaultSettings with quantization quality
// 100, the operations off and closed, and auto-preview on.
settingsPreset defaultSettingsPreset();

using PresetMap = std::map<std::string, std::string, std::less<>>;

// The 63 keys with their text values.
PresetMap settingsPresetToMap(const settingsPreset& p);

// The same as "key=value\n" lines in kSettingsPresetKeys order.
std::string settingsPresetINILines(const settingsPreset& p);

// A preset read back from stored text: the Default preset with strategy
// basic (what snapshots written before the key existed used), each present
// key overriding it. Unparsable values keep that base value; out-of-range
// crop numbers are clamped; keys outside the 63 are ignored.
settingsPreset settingsPresetFromMap(const PresetMap& m);

// Equal when their text forms are (what the file could tell apart).
bool settingsPresetsEqual(const settingsPreset& a, const settingsPreset& b);

// The stored words of an if-exists policy ("dont_replace", "replace",
// "unique_name") and of a crop orientation ("auto", "landscape",
// "portrait"), as the panels' combos and buttons also name them.
std::string_view existsPolicyValue(pipeline::ExistsPolicy p);
std::string_view cropOrientationValue(pipeline::CropOrientation o);

// Boolean words of the preferences file: "1", "on", "yes", "true" and "0",
// "no", "off", "false", trimmed, any case; anything else is no answer.
std::optional<bool> parsePrefsBool(std::string_view v);

// A trimmed decimal integer with an optional sign; nothing on overflow.
std::optional<int> parsePrefsInt(std::string_view v);

}  // namespace vesk::guiutil
