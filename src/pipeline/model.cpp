#include "pipeline/model.h"

#include <charconv>

#include "base/strings.h"

namespace vesk::pipeline {

vesk::Result<ResolvedMode> resolveMode(std::string_view mode) {
  using imaging::AutoPreset;
  if (mode == "manual") return ResolvedMode{false, AutoPreset::Standard};
  if (mode == "auto_lossless") return ResolvedMode{true, AutoPreset::Lossless};
  if (mode == "auto_hq") return ResolvedMode{true, AutoPreset::HQ};
  if (mode.empty() || mode == "auto" || mode == "auto_normal")
    return ResolvedMode{true, AutoPreset::Standard};
  if (mode == "auto_eco1") return ResolvedMode{true, AutoPreset::Eco1};
  if (mode == "auto_eco2") return ResolvedMode{true, AutoPreset::Eco2};
  return fail(sformat("unknown mode %s", quote(mode).c_str()));
}

imaging::QualityStrategy Settings::StrategyValue() const {
  return imaging::ParseQualityStrategy(Strategy).value_or(imaging::QualityStrategy::Basic);
}

imaging::CompressionEffort Settings::AutoEffortValue() const {
  return imaging::ParseCompressionEffort(AutoEffort).value_or(imaging::CompressionEffort::Balanced);
}

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

// The shortest decimal that reads back as the same double.
std::string shortestDouble(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string Operation::String() const {
  if (Name == kOpRotate) return sformat("%s{Angle:%d}", Name.c_str(), Rotate.Angle.Normalize());
  if (Name == kOpResample) {
    const ResampleParams& p = Resample;
    return sformat("%s{Width:%d Height:%d Percent:%s KeepAspect:%s AllowUpscale:%s Filter:%d}", Name.c_str(),
                   p.Width, p.Height, boolText(p.Percent), boolText(p.KeepAspect), boolText(p.AllowUpscale),
                   static_cast<int>(p.Filter));
  }
  if (Name == kOpCenteredCrop) {
    return sformat("%s{Ratio:%s MatchOrientation:%s}", Name.c_str(),
                   shortestDouble(CenteredCrop.Ratio).c_str(), boolText(CenteredCrop.MatchOrientation));
  }
  if (Name == kOpCrop) {
    return sformat("%s{Left:%d Top:%d Width:%d Height:%d}", Name.c_str(), Crop.Left, Crop.Top, Crop.Width,
                   Crop.Height);
  }
  if (Name == kOpFlip) return sformat("%s{Direction:%d}", Name.c_str(), static_cast<int>(Flip.Direction));
  return Name;
}

}  // namespace vesk::pipeline
