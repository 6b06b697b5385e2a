#include "cli/manual_settings.h"

#include <algorithm>

namespace vesk::cli {
namespace {

// The output formats a manual setting is read by, as bits.
enum FormatBits : unsigned { kJPEG = 1, kPNG = 2, kWebP = 4, kAVIF = 8, kGIF = 16 };

struct FormatName {
  unsigned bit;
  const char* format;  // the --format value
  const char* label;   // for messages
};
constexpr FormatName kFormatNames[] = {
    {kJPEG, "jpeg", "JPEG"}, {kPNG, "png", "PNG"}, {kWebP, "webp", "WebP"},
    {kAVIF, "avif", "AVIF"}, {kGIF, "gif", "GIF"},
};

struct ManualSetting {
  std::string_view option;
  unsigned formats;
};
// The automatic presets choose these themselves, so they mean --mode manual.
constexpr ManualSetting kManualSettings[] = {
    {"--quality", kJPEG | kWebP | kAVIF},
    {"--progressive", kJPEG},
    {"--no-progressive", kJPEG},
    {"--greyscale", kJPEG},
    {"--subsample", kJPEG},
    {"--webp-mode", kWebP},
    {"--webp-effort", kWebP},
    {"--avif-effort", kAVIF},
    {"--lossless", kWebP | kAVIF},
    {"--png-compressor", kPNG},
    {"--png-filter", kPNG},
    {"--png-effort", kPNG},
    {"--colors", kPNG | kWebP | kGIF},
    {"--dither", kPNG | kWebP | kGIF},
    {"--quant-effort", kPNG | kWebP | kGIF},
};

// "JPEG, WebP and AVIF" for those bits.
std::string formatLabels(unsigned bits) {
  std::vector<std::string> names;
  for (const FormatName& f : kFormatNames)
    if (bits & f.bit) names.push_back(f.label);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

unsigned manualFormats(std::string_view option) {
  for (const ManualSetting& m : kManualSettings)
    if (m.option == option) return m.formats;
  return 0;
}

std::string resolveManual(const ModeChoice& c, pipeline::Settings& s) {
  if (!c.manual.empty()) {
    if (!c.mode.empty() && s.Mode != pipeline::Mode::Manual)
      return c.manual[0] + " is a manual setting; it cannot be used with --mode " + c.mode;
    s.Mode = pipeline::Mode::Manual;
  }
  if (s.Mode != pipeline::Mode::Manual) return {};
  const std::string what = c.manual.empty() ? std::string("--mode manual") : c.manual[0];
  if (!c.automaticOnly.empty())
    return c.automaticOnly + " is for the automatic presets; " + what + " selects manual settings";
  if (s.Format == "original") return {};
  unsigned common = kJPEG | kPNG | kWebP | kAVIF | kGIF;
  for (const std::string& m : c.manual) common &= manualFormats(m);
  if (s.Format == "auto") {
    if (c.formatGiven || c.manual.empty())
      return what + " needs an output format: --format jpeg, png, webp, avif, gif or original";
    for (const FormatName& f : kFormatNames) {
      if (common == f.bit) {
        s.Format = f.format;
        return {};
      }
    }
    if (common == 0) {
      auto other = std::find_if(c.manual.begin(), c.manual.end(), [&](const std::string& m) {
        return (manualFormats(m) & manualFormats(c.manual[0])) == 0;
      });
      return c.manual[0] + " and " + (other != c.manual.end() ? *other : c.manual.back()) +
             " are settings of different formats; choose one with --format";
    }
    return what + " applies to " + formatLabels(common) + "; choose one with --format";
  }
  for (const FormatName& f : kFormatNames) {
    if (s.Format != f.format) continue;
    for (const std::string& m : c.manual)
      if (!(manualFormats(m) & f.bit))
        return m + " is not a setting of " + f.label + " (--format " + f.format + ")";
  }
  return {};
}

}  // namespace vesk::cli
