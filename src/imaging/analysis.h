#pragma once
// The image analysis record kept on an Image handle, and the probe tiles it
// chooses for the perceptual search. Plain values, any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/options.h"

namespace vesk::imaging {

// One probe tile, in full-size frame pixels. The encoded cell is the scored
// area grown by 64 pixels on every side: it starts at (CellX, CellY) =
// (InnerX - 64, InnerY - 64), possibly negative, and is InnerW + 128 by
// InnerH + 128.
struct ProbeTile {
  int InnerX = 0;
  int InnerY = 0;
  int CellX = 0;
  int CellY = 0;
  int InnerW = 0;
  int InnerH = 0;
  bool operator==(const ProbeTile&) const = default;
};

// What analysis measured on the first frame (converted to 8-bit sRGB).
struct Analysis {
  // Distinct colours by full RGBA value, all fully transparent pixels
  // counting as one more; above 256 means "more than 256" (257 or 258).
  std::int64_t ColorsCount = 0;
  // Some pixel of the frame is less than fully opaque (an alpha band that is
  // opaque everywhere does not count).
  bool IsTransparent = false;
  // At least one pixel has alpha 0 and all of them carry the same RGB.
  bool HasOnlySimpleTransparency = false;
  // That RGB as 0xRRGGBB; 0 unless HasOnlySimpleTransparency.
  std::uint32_t TransparentColor = 0;
  // Photo below LosslessSuitability 55, Graphic from 55.
  imaging::ImageType ImageType = imaging::ImageType::Unknown;
  // Source file bytes per pixel over all frames; 0 when unknown.
  double BytesPerPixel = 0;
  // Coefficient of variation of the texture thumbnail's grey histogram.
  double HistogramCV = 0;
  // Absolute 4-neighbour Laplacian of the grey texture thumbnail: mean,
  // variance, 95th percentile bin (0..2047) and share of pixels above 12.
  double LaplacianMean = 0;
  double LaplacianVar = 0;
  double LaplacianP95 = 0;
  double LaplacianOccupancy = 0;
  // 0..100, from the trimmed Laplacian mean.
  std::int64_t TextureLevel = 0;
  // 5..98: how well the image suits lossless or palette coding.
  std::int64_t LosslessSuitability = 0;
  // Format detection's name of the source file ("JPEG", "PNG", "WEBP"...);
  // empty without a source path.
  std::string SourceFormat{};
  bool SourceLossy = false;
  // Estimated JPEG quality 1..100 of a JPEG source; 0 when unknown.
  std::int64_t SourceQuality = 0;
  // A JPEG source samples every component 1x1.
  bool SourceChroma444 = false;
  // Natively grey, or 1..256 colours all with R = G = B.
  bool IsGreyscale = false;
  // Natively grey, or 1..256 colours all with a chroma spread of at most 1.
  bool LooksGreyscale = false;
  // Tiles for the perceptual search of a large image; empty otherwise.
  std::vector<ProbeTile> ProbeTiles{};
  bool operator==(const Analysis&) const = default;
};

}  // namespace vesk::imaging
