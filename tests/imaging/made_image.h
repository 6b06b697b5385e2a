#pragma once
// Small images made in code for the analysis tests.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/image.h"

namespace vesk::test {

// A fresh 8-bit image (never cached, so tests may label it) whose pixel
// (x, y) is px(x, y), one value per band.
inline imaging::Image makeImage(int w, int h, int bands, VipsInterpretation interp,
                                const std::function<std::vector<int>(int, int)>& px) {
  EXPECT_TRUE(imaging::Init());
  std::vector<std::uint8_t> data(static_cast<size_t>(w) * h * bands);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> v = px(x, y);
      for (int b = 0; b < bands; ++b)
        data[(static_cast<size_t>(y) * w + x) * bands + b] = static_cast<std::uint8_t>(v[b]);
    }
  VipsImage* img = vips_image_new_from_memory_copy(data.data(), data.size(), w, h, bands, VIPS_FORMAT_UCHAR);
  img->Type = interp;
  return imaging::Image::adopt(img);
}

}  // namespace vesk::test
