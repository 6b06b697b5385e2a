/*
 * Gives the option enumerations their text forms, parses the text forms stored in presets and
 * settings, and derives the savers' keep bits and the palette depths from the option records. The
 * to-string functions switch over the known values and fall back to a fixed word. The resampling
 * filter names sit in one table that both its printer and its parser walk, so each filter is
 * spelled once. Nothing here keeps state.
 */
#include "imaging/options.h"

#include <charconv>

#include "base/strings.h"

namespace vesk::imaging {

// There is no default label: a value outside the enumeration leaves the switch and reads
// "Unknown".
std::string_view toString(AutoPreset p) {
  switch (p) {
    case AutoPreset::Lossless:
      return "Lossless";
    case AutoPreset::HQ:
      return "HQ";
    case AutoPreset::Standard:
      return "Standard";
    case AutoPreset::Eco1:
      return "Eco 1";
    case AutoPreset::Eco2:
      return "Eco 2";
  }
  return "Unknown";
}

std::string_view toString(QualityStrategy s) {
  switch (s) {
    case QualityStrategy::Enhanced:
      return "enhanced";
    case QualityStrategy::Accurate:
      return "accurate";
    default:
      return "basic";
  }
}

std::string_view toString(CompressionEffort e) {
  switch (e) {
    case CompressionEffort::Low:
      return "low";
    case CompressionEffort::High:
      return "high";
    default:
      return "balanced";
  }
}

std::string_view toString(TransparencyMode m) {
  switch (m) {
    case TransparencyMode::Opaque:
      return "Opaque";
    case TransparencyMode::Blend:
      return "Blend";
    default:
      return "Preserve";
  }
}

// Any value other than Remove reads as "Preserve".
std::string_view toString(AnimationMode m) { return m == AnimationMode::Remove ? "Remove" : "Preserve"; }

std::string_view toString(ImageType t) {
  switch (t) {
    case ImageType::Photo:
      return "Photo";
    case ImageType::Graphic:
      return "Graphic";
    default:
      return "Unknown";
  }
}

std::string_view toString(EncodeFormat f) {
  switch (f) {
    case EncodeFormat::JPEG:
      return "jpeg";
    case EncodeFormat::PNG:
      return "png";
    case EncodeFormat::WebP:
      return "webp";
    case EncodeFormat::AVIF:
      return "avif";
    case EncodeFormat::GIF:
      return "gif";
  }
  return "unknown";
}

std::string_view toString(JPEGSubsample s) {
  switch (s) {
    case JPEGSubsample::S420:
      return "4:2:0";
    case JPEGSubsample::S444:
      return "4:4:4";
    default:
      return "auto";
  }
}

std::string_view toString(FlipDirection d) {
  switch (d) {
    case FlipDirection::Horizontal:
      return "horizontal";
    case FlipDirection::Vertical:
      return "vertical";
  }
  return "unknown";
}

namespace {
struct FilterName {
  ResamplingFilter filter;
  std::string_view name;
};
// Each filter appears once; toString returns the first name matching the value, and the parser
// returns the first value matching the name.
constexpr FilterName kFilterNames[] = {
    {ResamplingFilter::Lanczos3, "lanczos3"}, {ResamplingFilter::Cubic, "cubic"},
    {ResamplingFilter::Mitchell, "mitchell"}, {ResamplingFilter::Nearest, "nearest"},
    {ResamplingFilter::Linear, "linear"},     {ResamplingFilter::MKS2013, "mks2013"},
    {ResamplingFilter::MKS2021, "mks2021"},
};
}  // namespace

std::string_view toString(ResamplingFilter f) {
  for (const auto& n : kFilterNames)
    if (n.filter == f) return n.name;
  return "lanczos3";
}

// The match is exact and case-sensitive, with no trimming, so "Lanczos3" fails.
Result<ResamplingFilter> ParseResamplingFilter(std::string_view s) {
  for (const auto& n : kFilterNames)
    if (n.name == s) return n.filter;
  return fail(sformat("unknown resampling filter %s", quote(s).c_str()));
}

Result<QualityStrategy> ParseQualityStrategy(std::string_view s) {
  if (s.empty() || s == "basic") return QualityStrategy::Basic;
  if (s == "enhanced") return QualityStrategy::Enhanced;
  if (s == "accurate") return QualityStrategy::Accurate;
  return fail(sformat("unknown quality strategy %s", quote(s).c_str()));
}

Result<CompressionEffort> ParseCompressionEffort(std::string_view s) {
  if (s.empty() || s == "balanced") return CompressionEffort::Balanced;
  if (s == "low") return CompressionEffort::Low;
  if (s == "high") return CompressionEffort::High;
  return fail(sformat("unknown effort %s", quote(s).c_str()));
}

// Example: "  High " trims and lowers to "high" and gives 4; "3" gives 3; "07" parses to 7 and
// fails the range check; "3x" fails because from_chars must consume the whole text.
Result<int> ParsePNGEffort(std::string_view s) {
  std::string t = asciiLower(trimSpace(s));
  if (t.empty()) return 0;
  if (t == "low") return 1;
  if (t == "balanced") return 2;
  if (t == "high") return 4;
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc() && end == t.data() + t.size() && v >= 1 && v <= 6) return v;
  return fail(sformat("unknown PNG effort %s", quote(s).c_str()));
}

int MetadataOptions::KeepFlags() const {
  // Starts from all six bits (63) and clears the removed ones; for example, RemoveEXIF and
  // RemoveOther give 63 & ~1 & ~48 = 14.
  int keep = 1 | 2 | 4 | 8 | 16 | 32;
  if (RemoveEXIF) keep &= ~1;
  if (RemoveXMP) keep &= ~2;
  if (RemoveIPTC) keep &= ~4;
  if (RemoveICC) keep &= ~8;
  if (RemoveOther) keep &= ~(16 | 32);
  return keep;
}

QuantizationOptions QuantizationOptions::Normalized() const {
  QuantizationOptions n = *this;
  // Example: Colors 0, Quality -1 and Effort 0 normalise to 256, 100 and 7; in-range values are
  // kept.
  if (n.Colors < 2 || n.Colors > 256) n.Colors = 256;
  if (n.Quality < 0 || n.Quality > 100) n.Quality = 100;
  if (n.Effort < 1 || n.Effort > 10) n.Effort = 7;
  return n;
}

int QuantizationOptions::BitDepth() const {
  // Example: Colors 5 gives bits 3, since 8 is the first power of two not below 5; Colors 0
  // normalises to 256 and gives 8.
  int colors = Normalized().Colors;
  int bits = 0;
  while ((1 << bits) < colors) ++bits;  // ceil(log2), exact in integers
  return bits < 1 ? 1 : (bits > 8 ? 8 : bits);
}

int QuantizationOptions::PNGBitDepth() const {
  // Depths 1 and 2 are kept, 3 and 4 become 4, and 5 to 8 become 8; for example, Colors 20 gives
  // BitDepth 5 and a PNG depth of 8.
  int b = BitDepth();
  if (b <= 2) return b;
  return b <= 4 ? 4 : 8;
}

}  // namespace vesk::imaging
