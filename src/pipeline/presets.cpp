#include "pipeline/presets.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"

namespace vesk::pipeline {

Settings defaultSettings() {
  Settings s;
  s.Format = "auto";
  s.Mode = Mode::AutoNormal;
  s.Strategy = imaging::QualityStrategy::Enhanced;
  s.AutoEffort = imaging::CompressionEffort::Balanced;
  s.JPEG.Quality = 85;
  s.JPEG.Progressive = true;
  s.WebP.Quality = 85;
  s.WebP.Effort = 5;
  s.AVIF.Quality = 80;
  s.AVIF.Effort = 4;
  s.PNG.Compressor = 1;
  s.PNG.Filter = -1;
  s.PNG.Effort = 2;
  s.GIF.KeepDuplicateFrames = true;
  s.Metadata = {true, true, true, true, true};
  s.Quantization = {false, false, 256, 100, 7};
  s.Transparency.Background = imaging::RGB{255, 255, 255};
  s.FileHandling.IfExists = ExistsPolicy::UniqueName;
  return s;
}

vesk::Result<Mode> modeNamed(std::string_view name) {
  struct Alias {
    std::string_view name;
    Mode mode;
  };
  static constexpr Alias kAliases[] = {{"standard", Mode::AutoNormal},   {"normal", Mode::AutoNormal},
                                       {"lossless", Mode::AutoLossless}, {"hq", Mode::AutoHQ},
                                       {"eco1", Mode::AutoEco1},         {"eco2", Mode::AutoEco2}};
  for (const Alias& a : kAliases)
    if (a.name == name) return a.mode;
  return ParseMode(name);
}

vesk::Result<imaging::QualityStrategy> strategyNamed(std::string_view name) {
  if (name.empty()) return fail(sformat("unknown quality strategy %s", quote(name).c_str()));
  return imaging::ParseQualityStrategy(name);
}

vesk::Result<imaging::CompressionEffort> effortNamed(std::string_view name) {
  if (name.empty()) return fail(sformat("unknown effort %s", quote(name).c_str()));
  return imaging::ParseCompressionEffort(name);
}

CenteredCropParams centeredCropFor(int ratioWidth, int ratioHeight, CropOrientation o) {
  if (ratioWidth <= 0 || ratioHeight <= 0) return {};
  const double larger = std::max(ratioWidth, ratioHeight), smaller = std::min(ratioWidth, ratioHeight);
  if (o == CropOrientation::Portrait) return {smaller / larger, false};
  return {larger / smaller, o == CropOrientation::Auto && ratioWidth != ratioHeight};
}

std::vector<Operation> buildOperations(const PixelChoices& p) {
  std::vector<Operation> ops;
  if (p.Rotate != 0) ops.push_back(Operation{.Name = std::string(kOpRotate), .Rotate = {p.Rotate}});
  for (auto [on, dir] : {std::pair{p.FlipHorizontal, imaging::FlipDirection::Horizontal},
                         std::pair{p.FlipVertical, imaging::FlipDirection::Vertical}}) {
    if (on) ops.push_back(Operation{.Name = std::string(kOpFlip), .Flip = {dir}});
  }
  if (p.Crop) {
    ops.push_back(Operation{.Name = std::string(kOpCrop), .Crop = *p.Crop});
  } else if (CenteredCropParams c = centeredCropFor(p.RatioWidth, p.RatioHeight, p.Orientation);
             c.Ratio > 0) {
    ops.push_back(Operation{.Name = std::string(kOpCenteredCrop), .CenteredCrop = c});
  }
  if (p.Resize) ops.push_back(Operation{.Name = std::string(kOpResample), .Resample = *p.Resize});
  return ops;
}

}  // namespace vesk::pipeline
