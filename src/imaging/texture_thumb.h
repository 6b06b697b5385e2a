#pragma once
// The small images analysis measures instead of the full-size frame: the
// nearest-neighbour colour sample and the texture thumbnail. Both are made
// here in one pass over rows of the (already decoded) frame, because
// libvips' general resampling costs as much as a JPEG encode of the frame
// on this hot path. Any thread; the image must be used by one thread at a
// time.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "imaging/glue_handles.h"

namespace vesk::imaging {

// Reads whole rows of an 8-bit image; on a memory image a row is a pointer
// into it, on a pipeline the row is computed. The pointer stays valid until
// the next call.
class RowReader {
 public:
  explicit RowReader(VeskImage* in);
  Result<const std::uint8_t*> row(int y);

 private:
  struct RegionUnref {
    void operator()(VeskRegion* r) const;
  };
  std::unique_ptr<VeskRegion, RegionUnref> region_;
  int width_;
};

// Interleaved 8-bit pixels.
struct PixelBlock {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<std::uint8_t> pixels;  // width x height x bands, row-major
};

// Nearest-neighbour sample of an 8-bit image: every band, sizes
// round(width x scale) and round(height x scale) (at least 1), each output
// pixel taken from the input pixel under its centre. No new colours appear.
Result<PixelBlock> nearestSample(VeskImage* in, double scale);

// Fits an 8-bit image of 3 or more bands into edge x edge (keeping its
// aspect ratio; smaller images keep their size) and flattens its alpha band,
// if any, onto the grey level `background`, giving 3 bands. Large images are
// box-averaged by the largest whole factor that keeps them at least the
// target size, then Lanczos3-resampled to it; alpha is averaged
// premultiplied, so transparent pixels add no colour.
Result<PixelBlock> textureThumbnail(VeskImage* in, int edge, int background);

}  // namespace vesk::imaging
