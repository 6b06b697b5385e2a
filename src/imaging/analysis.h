#pragma once
// The image analysis record and the probe tiles it carries. Plain values.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/options.h"

namespace vesk::imaging {

// A representative area of a large image for the perceptual search, in
// full-size frame pixels. The encoded cell adds a 64-pixel margin on every
// side: it starts at (CellX, CellY) = (InnerX − 64, InnerY − 64), possibly
// negative, and is InnerW + 128 by InnerH + 128.
struct ProbeTile {
  int InnerX = 0;
  int InnerY = 0;
  int CellX = 0;
  int CellY = 0;
  int InnerW = 0;
  int InnerH = 0;
  bool operator==(const ProbeTile&) const = default;
};

struct Analysis {
  std::int64_t ColorsCount = 0;  // above 256 means "more than 256"
  bool IsTransparent = false;    // has an alpha band
  bool HasOnlySimpleTransparency = false;
  std::uint32_t TransparentColor = 0;  // 0xRRGGBB
  imaging::ImageType ImageType = imaging::ImageType::Unknown;
  double BytesPerPixel = 0;
  double HistogramCV = 0;
  double LaplacianMean = 0;
  double LaplacianVar = 0;
  double LaplacianP95 = 0;
  double LaplacianOccupancy = 0;
  std::int64_t TextureLevel = 0;         // 0..100
  std::int64_t LosslessSuitability = 0;  // 5..98
  std::string SourceFormat{};
  bool SourceLossy = false;
  std::int64_t SourceQuality = 0;  // estimated JPEG quality; 0 unknown
  bool SourceChroma444 = false;
  bool IsGreyscale = false;
  bool LooksGreyscale = false;
  std::vector<ProbeTile> ProbeTiles{};
  bool operator==(const Analysis&) const = default;
};

}  // namespace vesk::imaging
