/*
 * Maps a settingsPreset to and from key=value text through one table, kFields, whose rows each
 * pair a key with a writer and a reader. Most readers write a field only when the value parses, so
 * a bad line keeps what the preset held; a few turn unknown words into a fallback instead. The
 * map, the INI lines and kSettingsPresetKeys all follow the table's order. settingsPresetFromMap
 * starts from fixed defaults, applies each key present, then fills missing shown flags; equality
 * compares the written maps.
 */
#include "guiutil/settings_preset.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "base/strings.h"
#include "guiutil/panel_values.h"

namespace vesk::guiutil {
namespace {

using pipeline::CropOrientation;
using pipeline::ExistsPolicy;

std::string tf(bool b) { return b ? "true" : "false"; }
std::string num(int v) { return std::to_string(v); }

// These setters write only on a successful parse, so a malformed value keeps the default
// settingsPresetFromMap started with.
void setBool(bool& dst, std::string_view v) {
  if (auto b = parsePrefsBool(v)) dst = *b;
}
void setInt(int& dst, std::string_view v) {
  if (auto i = parsePrefsInt(v)) dst = *i;
}
// With bounds 1..9999, "-5" stores 1 and "abc" stores nothing.
void setClamped(int& dst, std::string_view v, int lo, int hi) {
  if (auto i = parsePrefsInt(v)) dst = std::clamp(*i, lo, hi);
}
// A shown flag that is present is on only when it says so.
void setShown(bool& dst, std::string_view v) { dst = parsePrefsBool(v).value_or(false); }

// Lossless wins when both flags are set.
std::string webpMode(const imaging::WebPOptions& w) {
  return w.Lossless ? "lossless" : w.NearLossless ? "near_lossless" : "lossy";
}

// Every mode other than Opaque and Blend writes "preserve".
std::string_view transparencyText(imaging::TransparencyMode m) {
  switch (m) {
    case imaging::TransparencyMode::Opaque:
      return "opaque";
    case imaging::TransparencyMode::Blend:
      return "blend";
    default:
      return "preserve";
  }
}

// An empty value keeps the current format; a word not in the list, such as "bmp", becomes auto
// rather than being ignored.
void readFormat(settingsPreset& p, std::string_view v) {
  static constexpr std::string_view kFormats[] = {"jpeg", "png", "webp", "avif", "gif", "original", "auto"};
  if (v.empty()) return;
  p.Settings.Format = std::find(std::begin(kFormats), std::end(kFormats), v) != std::end(kFormats)
                          ? v
                          : pipeline::kFormatAuto;
}

// A word must be both listed and accepted by ParseMode; any other non-empty word falls back to
// AutoNormal.
void readMode(settingsPreset& p, std::string_view v) {
  static constexpr std::string_view kModes[] = {"manual",    "auto_hq",     "auto_eco1",
                                                "auto_eco2", "auto_normal", "auto_lossless"};
  if (v.empty()) return;
  const auto m = pipeline::ParseMode(v);
  const bool listed = std::find(std::begin(kModes), std::end(kModes), v) != std::end(kModes);
  p.Settings.Mode = listed && m ? *m : pipeline::Mode::AutoNormal;
}

// Exactly three comma-separated integers in 0..255 are required; rgb is written to the preset only
// after all three pass, so "10,20,30" sets the colour and any bad part leaves it unchanged.
void readBackground(settingsPreset& p, std::string_view v) {
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const size_t comma = v.find(',');
    // The first two parts need a comma after them and the third must have none: "1,2" fails at the
    // second part, "1,2,3,4" at the third.
    if ((i < 2) == (comma == std::string_view::npos)) return;
    auto c = parsePrefsInt(v.substr(0, comma));
    if (!c || *c < 0 || *c > 255) return;
    rgb[i] = *c;
    // The third part was taken whole by substr(0, npos), so v is simply emptied.
    v = i < 2 ? v.substr(comma + 1) : std::string_view{};
  }
  p.Settings.Transparency.Background = imaging::RGB{rgb[0], rgb[1], rgb[2]};
}

void readIfExists(settingsPreset& p, std::string_view v) {
  // An empty value keeps the current policy.
  if (v.empty()) return;
  p.Settings.FileHandling.IfExists = existsPolicyFromCombo(v);
}

void readRotate(settingsPreset& p, std::string_view v) {
  auto d = parsePrefsInt(v);
  // Only multiples of 90 are taken, so "45" is ignored.
  if (d && *d % 90 == 0) p.Rotate = imaging::RotateAngle(*d).Normalize();
}

// One table row: the key, a writer producing the value text, and a reader applying that text to a
// preset.
struct Field {
  std::string_view key;
  std::string (*write)(const settingsPreset&);
  void (*read)(settingsPreset&, std::string_view);
};

// The macros build rows from capture-less lambdas, which convert to the row's function pointers.
#define BOOL_FIELD(key, m)                                             \
  {                                                                    \
    key, [](const settingsPreset& p) { return tf(p.m); },              \
        [](settingsPreset& p, std::string_view v) { setBool(p.m, v); } \
  }
#define INT_FIELD(key, m)                                             \
  {                                                                   \
    key, [](const settingsPreset& p) { return num(p.m); },            \
        [](settingsPreset& p, std::string_view v) { setInt(p.m, v); } \
  }
// Unlike BOOL_FIELD, an unparsable value turns the flag off instead of keeping it.
#define SHOWN_FIELD(key, m)                                             \
  {                                                                     \
    key, [](const settingsPreset& p) { return tf(p.m); },               \
        [](settingsPreset& p, std::string_view v) { setShown(p.m, v); } \
  }
#define CLAMPED_FIELD(key, m, lo, hi)                                             \
  {                                                                               \
    key, [](const settingsPreset& p) { return num(p.m); },                        \
        [](settingsPreset& p, std::string_view v) { setClamped(p.m, v, lo, hi); } \
  }

// The table order is the file's order.
const Field kFields[] = {
    {"format", [](const settingsPreset& p) { return p.Settings.Format; }, readFormat},
    {"mode", [](const settingsPreset& p) { return std::string(pipeline::toString(p.Settings.Mode)); },
     readMode},
    {"strategy", [](const settingsPreset& p) { return std::string(imaging::toString(p.Settings.Strategy)); },
     [](settingsPreset& p, std::string_view v) {
       if (auto s = imaging::ParseQualityStrategy(v)) p.Settings.Strategy = *s;
     }},
    {"effort", [](const settingsPreset& p) { return std::string(imaging::toString(p.Settings.AutoEffort)); },
     [](settingsPreset& p, std::string_view v) {
       if (auto e = imaging::ParseCompressionEffort(v)) p.Settings.AutoEffort = *e;
     }},
    INT_FIELD("jpeg-quality", Settings.JPEG.Quality),
    BOOL_FIELD("jpeg-progressive", Settings.JPEG.Progressive),
    BOOL_FIELD("jpeg-greyscale", Settings.JPEG.Greyscale),
    {"jpeg-subsample", [](const settingsPreset& p) { return num(int(p.Settings.JPEG.Subsample)); },
     [](settingsPreset& p, std::string_view v) {
       // The integer is stored as the enum's numeric value, matching what the writer emits.
       if (auto i = parsePrefsInt(v)) p.Settings.JPEG.Subsample = imaging::JPEGSubsample(*i);
     }},
    INT_FIELD("webp-quality", Settings.WebP.Quality),
    INT_FIELD("webp-effort", Settings.WebP.Effort),
    {"webp-mode", [](const settingsPreset& p) { return webpMode(p.Settings.WebP); },
     [](settingsPreset& p, std::string_view v) {
       // One word sets both flags: "near_lossless" gives false, true; any other word, empty
       // included, gives lossy.
       p.Settings.WebP.Lossless = v == "lossless";
       p.Settings.WebP.NearLossless = v == "near_lossless";
     }},
    INT_FIELD("avif-quality", Settings.AVIF.Quality),
    INT_FIELD("avif-effort", Settings.AVIF.Effort),
    BOOL_FIELD("avif-lossless", Settings.AVIF.Lossless),
    {"png-compressor",
     [](const settingsPreset& p) {
       // Only compressor 1 writes "advanced"; every other value writes "standard".
       return std::string(p.Settings.PNG.Compressor == 1 ? "advanced" : "standard");
     },
     [](settingsPreset& p, std::string_view v) {
       if (!v.empty()) p.Settings.PNG.Compressor = pngCompressorFromCombo(v);
     }},
    INT_FIELD("png-filter", Settings.PNG.Filter),
    {"png-effort", [](const settingsPreset& p) { return num(pngEffortFromSlider(p.Settings.PNG.Effort)); },
     [](settingsPreset& p, std::string_view v) {
       // Empty reads as "encoder default" there; here it is no value at all.
       if (auto e = imaging::ParsePNGEffort(v); e && *e != 0) p.Settings.PNG.Effort = *e;
     }},
    BOOL_FIELD("gif-keep-duplicate-frames", Settings.GIF.KeepDuplicateFrames),
    BOOL_FIELD("meta-remove-exif", Settings.Metadata.RemoveEXIF),
    BOOL_FIELD("meta-remove-xmp", Settings.Metadata.RemoveXMP),
    BOOL_FIELD("meta-remove-iptc", Settings.Metadata.RemoveIPTC),
    BOOL_FIELD("meta-remove-icc", Settings.Metadata.RemoveICC),
    BOOL_FIELD("meta-remove-other", Settings.Metadata.RemoveOther),
    BOOL_FIELD("quant-enabled", Settings.Quantization.Enabled),
    SHOWN_FIELD("quant-shown", QuantShown),
    BOOL_FIELD("quant-dither", Settings.Quantization.Dither),
    INT_FIELD("quant-colors", Settings.Quantization.Colors),
    INT_FIELD("quant-effort", Settings.Quantization.Effort),
    {"transparency",
     [](const settingsPreset& p) { return std::string(transparencyText(p.Settings.Transparency.Mode)); },
     [](settingsPreset& p, std::string_view v) {
       if (v.empty()) return;
       p.Settings.Transparency.Mode = transparencyFromCombo(v);
     }},
    {"transparency-bg",
     [](const settingsPreset& p) {
       // The effective colour is written, so an unset background still writes a value, and reading
       // it back sets Background explicitly.
       const imaging::RGB c = p.Settings.Transparency.BackgroundOrDefault();
       return sformat("%d,%d,%d", c.R, c.G, c.B);
     },
     readBackground},
    {"animation",
     [](const settingsPreset& p) {
       // Only Remove writes "remove"; every other mode writes "preserve".
       return std::string(p.Settings.Animation.Mode == imaging::AnimationMode::Remove ? "remove"
                                                                                      : "preserve");
     },
     [](settingsPreset& p, std::string_view v) {
       // Any non-empty word other than "remove" reads as Preserve.
       if (!v.empty())
         p.Settings.Animation.Mode =
             v == "remove" ? imaging::AnimationMode::Remove : imaging::AnimationMode::Preserve;
     }},
    {"if-exists",
     [](const settingsPreset& p) { return std::string(existsPolicyValue(p.Settings.FileHandling.IfExists)); },
     readIfExists},
    BOOL_FIELD("replace-other-format", Settings.FileHandling.ReplaceOtherFormat),
    BOOL_FIELD("delete-originals", Settings.FileHandling.DeleteOriginals),
    BOOL_FIELD("keep-date-time", Settings.FileHandling.KeepDateTime),
    BOOL_FIELD("backup-originals", Settings.FileHandling.BackupOriginals),
    {"output-prefix", [](const settingsPreset& p) { return p.Settings.FileHandling.OutputPrefix; },
     [](settingsPreset& p, std::string_view v) { p.Settings.FileHandling.OutputPrefix = trimSpace(v); }},
    {"output-suffix", [](const settingsPreset& p) { return p.Settings.FileHandling.OutputSuffix; },
     [](settingsPreset& p, std::string_view v) { p.Settings.FileHandling.OutputSuffix = trimSpace(v); }},
    BOOL_FIELD("resize", Resize),
    SHOWN_FIELD("resize-shown", ResizeShown),
    INT_FIELD("resize-width", ResizeWidth),
    INT_FIELD("resize-height", ResizeHeight),
    BOOL_FIELD("resize-percent", ResizePercent),
    BOOL_FIELD("resize-keep-aspect", ResizeKeepAspect),
    BOOL_FIELD("resize-allow-upscale", ResizeAllowUpscale),
    {"resize-filter", [](const settingsPreset& p) { return std::string(imaging::toString(p.ResizeFilter)); },
     [](settingsPreset& p, std::string_view v) {
       // An empty value keeps the current filter.
       if (!v.empty()) p.ResizeFilter = resizeFilterFromCombo(v);
     }},
    BOOL_FIELD("rotate-flip", RotateFlip),
    SHOWN_FIELD("rotate-flip-shown", RotateFlipShown),
    {"rotate", [](const settingsPreset& p) { return num(imaging::RotateAngle(p.Rotate).Normalize()); },
     readRotate},
    BOOL_FIELD("flip-horizontal", FlipHorizontal),
    BOOL_FIELD("flip-vertical", FlipVertical),
    BOOL_FIELD("crop", Crop),
    SHOWN_FIELD("crop-shown", CropShown),
    {"crop-mode",
     [](const settingsPreset& p) { return std::string(p.CropMode == CropMode::Area ? "area" : "centered"); },
     [](settingsPreset& p, std::string_view v) {
       // Only the two known words change the mode; anything else keeps it.
       if (v == "centered" || v == "area") p.CropMode = v == "area" ? CropMode::Area : CropMode::Centered;
     }},
    {"crop-ratio", [](const settingsPreset& p) { return p.CropRatio; },
     [](settingsPreset& p, std::string_view v) {
       // Only a value found in kCropRatios is accepted.
       if (std::find(std::begin(kCropRatios), std::end(kCropRatios), v) != std::end(kCropRatios))
         p.CropRatio = v;
     }},
    {"crop-orientation",
     [](const settingsPreset& p) { return std::string(cropOrientationValue(p.CropOrientation)); },
     [](settingsPreset& p, std::string_view v) {
       // A value matching none of the three keeps the current orientation.
       for (auto o : {CropOrientation::Auto, CropOrientation::Landscape, CropOrientation::Portrait})
         if (v == cropOrientationValue(o)) p.CropOrientation = o;
     }},
    CLAMPED_FIELD("crop-ratio-width", CropRatioWidth, 1, 9999),
    CLAMPED_FIELD("crop-ratio-height", CropRatioHeight, 1, 9999),
    CLAMPED_FIELD("crop-left", CropLeft, 0, 100000),
    CLAMPED_FIELD("crop-top", CropTop, 0, 100000),
    CLAMPED_FIELD("crop-width", CropWidth, 0, 100000),
    CLAMPED_FIELD("crop-height", CropHeight, 0, 100000),
    BOOL_FIELD("auto-preview", AutoPreview),
};

#undef BOOL_FIELD
#undef INT_FIELD
#undef SHOWN_FIELD
#undef CLAMPED_FIELD

}  // namespace

// The preferences' own words: the pipeline's stored form of "keep the file"
// is empty, and an empty value reads back as the base policy instead.
std::string_view existsPolicyValue(ExistsPolicy p) {
  switch (p) {
    case ExistsPolicy::Replace:
      return "replace";
    case ExistsPolicy::UniqueName:
      return "unique_name";
    default:
      return "dont_replace";
  }
}

// Auto and any value not listed write "auto".
std::string_view cropOrientationValue(CropOrientation o) {
  switch (o) {
    case CropOrientation::Landscape:
      return "landscape";
    case CropOrientation::Portrait:
      return "portrait";
    default:
      return "auto";
  }
}

// Built once from the table, so the key list has the file's order.
const std::vector<std::string_view> kSettingsPresetKeys = [] {
  std::vector<std::string_view> keys;
  for (const Field& f : kFields) keys.push_back(f.key);
  return keys;
}();

std::optional<bool> parsePrefsBool(std::string_view v) {
  // Matching ignores case and surrounding space: " Yes " is true, "2" is neither.
  const std::string t = asciiLower(trimSpace(v));
  if (t == "1" || t == "on" || t == "yes" || t == "true") return true;
  if (t == "0" || t == "no" || t == "off" || t == "false") return false;
  return std::nullopt;
}

std::optional<int> parsePrefsInt(std::string_view v) {
  v = trimSpace(v);
  // A leading "+" is dropped before from_chars, so "+42" reads as 42.
  if (v.starts_with('+')) v.remove_prefix(1);
  int out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole trimmed text must be consumed, so "12px" and "" fail, and a value outside int's
  // range fails through ec.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

settingsPreset defaultSettingsPreset() {
  settingsPreset p;
  p.Settings = pipeline::defaultSettings();
  // No table row reads or writes Quality, so it is fixed here rather than stored.
  p.Settings.Quantization.Quality = 100;
  return p;
}

PresetMap settingsPresetToMap(const settingsPreset& p) {
  PresetMap m;
  for (const Field& f : kFields) m.emplace(f.key, f.write(p));
  return m;
}

std::string settingsPresetINILines(const settingsPreset& p) {
  std::string out;
  for (const Field& f : kFields) out.append(f.key).append("=").append(f.write(p)).append("\n");
  return out;
}

settingsPreset settingsPresetFromMap(const PresetMap& m) {
  // Strategy and AutoEffort are then set to Basic and Balanced, so a snapshot lacking those keys
  // gets these values rather than the pipeline's defaults.
  settingsPreset p = defaultSettingsPreset();
  p.Settings.Strategy = imaging::QualityStrategy::Basic;
  p.Settings.AutoEffort = imaging::CompressionEffort::Balanced;
  for (const Field& f : kFields)
    if (auto it = m.find(f.key); it != m.end()) f.read(p, it->second);
  // Snapshots from before the panels could be closed open every enabled one.
  for (auto [key, shown, enabled] :
       {std::tuple{"quant-shown", &p.QuantShown, &p.Settings.Quantization.Enabled},
        std::tuple{"resize-shown", &p.ResizeShown, &p.Resize},
        std::tuple{"rotate-flip-shown", &p.RotateFlipShown, &p.RotateFlip},
        std::tuple{"crop-shown", &p.CropShown, &p.Crop}}) {
    // This runs after every reader, so enabled already holds the file's value: "crop=true" with no
    // "crop-shown" key gives CropShown true.
    if (!m.contains(std::string_view(key))) *shown = *enabled;
  }
  // Quality is pinned again because no row touches it and the readers ran over the defaults.
  p.Settings.Quantization.Quality = 100;
  return p;
}

bool settingsPresetsEqual(const settingsPreset& a, const settingsPreset& b) {
  // Comparison goes by written text, so fields outside the table do not count, and values that
  // write alike are equal: any two PNG compressors other than 1 both write "standard".
  return settingsPresetToMap(a) == settingsPresetToMap(b);
}

}  // namespace vesk::guiutil
