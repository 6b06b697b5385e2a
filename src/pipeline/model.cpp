#include "pipeline/model.h"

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

}  // namespace vesk::pipeline
