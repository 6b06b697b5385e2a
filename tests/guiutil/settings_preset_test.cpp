/*
 * Tests the text form of a settings preset. kSettingsPresetKeys lists the stored keys in file
 * order. settingsPresetToMap and settingsPresetFromMap convert between a preset and a
 * key-to-string map, and settingsPresetINILines writes key=value lines. Reading trims, clamps and
 * validates each value on its own, and falls back to a stored base for a bad or missing entry.
 * settingsPresetsEqual compares presets by their written form, so fields that are not stored are
 * ignored.
 */
#include "guiutil/settings_preset.h"

#include <gtest/gtest.h>

namespace vesk::guiutil {
namespace {

// The Default preset as the file holds it, in the file's order.
constexpr const char* kDefaultLines =
    "format=auto\nmode=auto_normal\nstrategy=enhanced\neffort=balanced\n"
    "jpeg-quality=85\njpeg-progressive=true\njpeg-greyscale=false\njpeg-subsample=0\n"
    "webp-quality=85\nwebp-effort=5\nwebp-mode=lossy\n"
    "avif-quality=80\navif-effort=4\navif-lossless=false\n"
    "png-compressor=advanced\npng-filter=-1\npng-effort=2\n"
    "gif-keep-duplicate-frames=true\n"
    "meta-remove-exif=true\nmeta-remove-xmp=true\nmeta-remove-iptc=true\nmeta-remove-icc=true\n"
    "meta-remove-other=true\n"
    "quant-enabled=false\nquant-shown=false\nquant-dither=false\nquant-colors=256\nquant-effort=7\n"
    "transparency=preserve\ntransparency-bg=255,255,255\nanimation=preserve\nif-exists=unique_name\n"
    "replace-other-format=false\ndelete-originals=false\nkeep-date-time=false\nbackup-originals=false\n"
    "output-prefix=\noutput-suffix=\n"
    "resize=false\nresize-shown=false\nresize-width=0\nresize-height=0\nresize-percent=false\n"
    "resize-keep-aspect=true\nresize-allow-upscale=false\nresize-filter=lanczos3\n"
    "rotate-flip=false\nrotate-flip-shown=false\nrotate=0\nflip-horizontal=false\nflip-vertical=false\n"
    "crop=false\ncrop-shown=false\ncrop-mode=centered\ncrop-ratio=1:1\ncrop-orientation=auto\n"
    "crop-ratio-width=16\ncrop-ratio-height=9\ncrop-left=0\ncrop-top=0\ncrop-width=0\ncrop-height=0\n"
    "auto-preview=true\n";

TEST(SettingsPreset, DefaultIsTheListedValuesInOrder) {
  // The count fixes the size checks in EveryKeyRoundTrips.
  EXPECT_EQ(kSettingsPresetKeys.size(), 63u);
  EXPECT_EQ(settingsPresetINILines(defaultSettingsPreset()), kDefaultLines);
  // Quantization quality is not stored, yet the Default preset still sets it to 100.
  EXPECT_EQ(defaultSettingsPreset().Settings.Quantization.Quality, 100);
}

// Every key with a value other than its default: read into a preset and
// written back unchanged, while the other 62 keep theirs.
TEST(SettingsPreset, EveryKeyRoundTrips) {
  // Each value here is valid and differs from the Default preset's value.
  const PresetMap other = {
      {"format", "webp"},
      {"mode", "manual"},
      {"strategy", "accurate"},
      {"effort", "high"},
      {"jpeg-quality", "72"},
      {"jpeg-progressive", "false"},
      {"jpeg-greyscale", "true"},
      {"jpeg-subsample", "2"},
      {"webp-quality", "60"},
      {"webp-effort", "6"},
      {"webp-mode", "near_lossless"},
      {"avif-quality", "50"},
      {"avif-effort", "9"},
      {"avif-lossless", "true"},
      {"png-compressor", "standard"},
      {"png-filter", "4"},
      {"png-effort", "6"},
      {"gif-keep-duplicate-frames", "false"},
      {"meta-remove-exif", "false"},
      {"meta-remove-xmp", "false"},
      {"meta-remove-iptc", "false"},
      {"meta-remove-icc", "false"},
      {"meta-remove-other", "false"},
      {"quant-enabled", "true"},
      {"quant-shown", "true"},
      {"quant-dither", "true"},
      {"quant-colors", "16"},
      {"quant-effort", "3"},
      {"transparency", "blend"},
      {"transparency-bg", "0,128,255"},
      {"animation", "remove"},
      {"if-exists", "dont_replace"},
      {"replace-other-format", "true"},
      {"delete-originals", "true"},
      {"keep-date-time", "true"},
      {"backup-originals", "true"},
      {"output-prefix", "small_"},
      {"output-suffix", "-web"},
      {"resize", "true"},
      {"resize-shown", "true"},
      {"resize-width", "1920"},
      {"resize-height", "-1"},
      {"resize-percent", "true"},
      {"resize-keep-aspect", "false"},
      {"resize-allow-upscale", "true"},
      {"resize-filter", "mks2021"},
      {"rotate-flip", "true"},
      {"rotate-flip-shown", "true"},
      {"rotate", "270"},
      {"flip-horizontal", "true"},
      {"flip-vertical", "true"},
      {"crop", "true"},
      {"crop-shown", "true"},
      {"crop-mode", "area"},
      {"crop-ratio", "custom"},
      {"crop-orientation", "portrait"},
      {"crop-ratio-width", "21"},
      {"crop-ratio-height", "10"},
      {"crop-left", "5"},
      {"crop-top", "6"},
      {"crop-width", "700"},
      {"crop-height", "500"},
      {"auto-preview", "false"},
  };
  // Guarantees the table names each key exactly once.
  ASSERT_EQ(other.size(), kSettingsPresetKeys.size());
  const PresetMap base = settingsPresetToMap(defaultSettingsPreset());
  for (std::string_view key : kSettingsPresetKeys) {
    const std::string& value = other.at(std::string(key));
    // Stops a case that would pass without changing anything.
    ASSERT_NE(base.at(std::string(key)), value) << key;
    PresetMap in = base;
    in[std::string(key)] = value;
    // Writing back gives the same map: that key is read exactly, and the other keys keep their
    // defaults.
    EXPECT_EQ(settingsPresetToMap(settingsPresetFromMap(in)), in) << key;
  }
  // All at once, too: no key's reading depends on another's.
  EXPECT_EQ(settingsPresetToMap(settingsPresetFromMap(other)), other);
}

// What a stored value becomes, over the full Default map with one key changed.
TEST(SettingsPreset, ReadingNormalises) {
  // jpeg-quality is trimmed and accepts a leading '+'. A non-number, an empty value or an
  // overflowing number falls back to 85. Rotate is reduced modulo 360, so -90 becomes 270 and 450
  // becomes 90. Crop values are clamped, for example a ratio width of 0 to 1 and a left of 200000
  // to 100000. For png-compressor, an unknown word gives standard but an empty value keeps
  // advanced. transparency-bg needs exactly three parts in 0–255, and spaces around them are
  // allowed.
  struct Case {
    const char* key;
    const char* in;
    const char* want;
  } cases[] = {
      {"rotate", "45", "0"},
      {"rotate", "-90", "270"},
      {"rotate", "450", "90"},
      {"rotate", "x", "0"},
      {"crop-ratio-width", "0", "1"},
      {"crop-ratio-height", "100000", "9999"},
      {"crop-left", "200000", "100000"},
      {"crop-top", "-5", "0"},
      {"crop-width", "", "0"},
      {"format", "bmp", "auto"},
      {"format", "", "auto"},
      {"format", "PNG", "auto"},  // exact spelling only
      {"mode", "auto", "auto_normal"},
      {"mode", "auto_eco2", "auto_eco2"},
      {"strategy", "bogus", "basic"},  // the stored base, not the Default preset's
      {"effort", "LOW", "balanced"},
      {"jpeg-quality", " 90 ", "90"},
      {"jpeg-quality", "+90", "90"},
      {"jpeg-quality", "abc", "85"},
      {"jpeg-quality", "", "85"},
      {"jpeg-quality", "99999999999", "85"},
      {"jpeg-progressive", "maybe", "true"},
      {"jpeg-progressive", " NO ", "false"},
      {"jpeg-greyscale", "On", "true"},
      {"webp-mode", "", "lossy"},
      {"webp-mode", "lossless", "lossless"},
      {"png-compressor", "x", "standard"},
      {"png-compressor", "", "advanced"},
      {"png-effort", "high", "4"},
      {"png-effort", "9", "2"},
      {"png-effort", "", "2"},
      {"transparency", "x", "preserve"},
      {"transparency", "opaque", "opaque"},
      {"transparency-bg", "1,2", "255,255,255"},
      {"transparency-bg", "1,2,300", "255,255,255"},
      {"transparency-bg", "1,2,3,4", "255,255,255"},
      {"transparency-bg", " 1, 2 ,3", "1,2,3"},
      {"animation", "x", "preserve"},
      {"if-exists", "x", "dont_replace"},
      {"if-exists", "", "unique_name"},
      {"if-exists", "replace", "replace"},
      {"output-prefix", "  a b  ", "a b"},
      {"resize-filter", "x", "lanczos3"},
      {"resize-filter", "mitchell", "mitchell"},
      {"crop-mode", "x", "centered"},
      {"crop-ratio", "3:3", "1:1"},
      {"crop-ratio", "21:9", "21:9"},
      {"crop-orientation", "Landscape", "auto"},
      {"quant-shown", "maybe", "false"},  // present: on only when it says so
  };
  const PresetMap base = settingsPresetToMap(defaultSettingsPreset());
  for (const Case& c : cases) {
    PresetMap in = base;
    in[c.key] = c.in;
    PresetMap want = base;
    want[c.key] = c.want;
    // Only the changed key is expected to differ, so a case also proves that no other key is
    // disturbed.
    EXPECT_EQ(settingsPresetToMap(settingsPresetFromMap(in)), want) << c.key << "=" << c.in;
  }
}

TEST(SettingsPreset, MissingKeysTakeTheStoredBase) {
  // Keys left out take the stored base rather than the Default preset.
  const settingsPreset p =
      settingsPresetFromMap({{"resize", "true"}, {"crop", "true"}, {"crop-shown", "false"}});
  // resize is present and resize-shown is absent, so the shown flag copies the operation's value.
  EXPECT_TRUE(p.ResizeShown);  // absent: follows its operation
  // An explicit crop-shown=false holds even though crop is on.
  EXPECT_FALSE(p.CropShown);
  EXPECT_FALSE(p.RotateFlipShown);
  EXPECT_EQ(p.Settings.Strategy, imaging::QualityStrategy::Basic);  // older snapshots had no strategy
  EXPECT_EQ(p.Settings.Quantization.Quality, 100);
  settingsPreset want = defaultSettingsPreset();
  want.Settings.Strategy = imaging::QualityStrategy::Basic;
  want.Resize = want.ResizeShown = want.Crop = true;
  EXPECT_EQ(p, want);
}

// Each if-exists word maps to a different policy; dont_replace maps to Skip.
TEST(SettingsPreset, IfExistsWordsMapToPolicies) {
  EXPECT_EQ(settingsPresetFromMap({{"if-exists", "dont_replace"}}).Settings.FileHandling.IfExists,
            pipeline::ExistsPolicy::Skip);
  EXPECT_EQ(settingsPresetFromMap({{"if-exists", "replace"}}).Settings.FileHandling.IfExists,
            pipeline::ExistsPolicy::Replace);
  EXPECT_EQ(settingsPresetFromMap({{"if-exists", "unique_name"}}).Settings.FileHandling.IfExists,
            pipeline::ExistsPolicy::UniqueName);
}

TEST(SettingsPreset, EqualityIsByText) {
  settingsPreset a = defaultSettingsPreset(), b = a;
  // Neither field has a key, so changing it leaves the written text the same.
  b.Settings.Destination = "/elsewhere";  // not stored
  b.Settings.Quantization.Quality = 40;   // not stored
  EXPECT_TRUE(settingsPresetsEqual(a, b));
  b.Rotate = 90;
  EXPECT_FALSE(settingsPresetsEqual(a, b));
  b = a;
  // The comparison uses written text, and the angle is reduced before writing, so 450 and 90
  // compare equal.
  b.Rotate = 450;  // written as 90
  a.Rotate = 90;
  EXPECT_TRUE(settingsPresetsEqual(a, b));
}

}  // namespace
}  // namespace vesk::guiutil
