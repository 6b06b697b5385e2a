#pragma once
// Images made in code for the pixel-operation, analysis and export tests,
// and small pixel readers. Every image here is fresh (never from libvips'
// operation cache), so tests may set metadata on it.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/testdata.h"

namespace vesk::imaging::testing {

// Sample value of band b at (x, y).
using PixelFn = std::function<int(int x, int y, int b)>;

// A width x height image of 8-bit (or 16-bit with sixteen) samples.
inline Image makeImage(int width, int height, int bands, VipsInterpretation interp, const PixelFn& fn,
                       bool sixteen = false) {
  EXPECT_TRUE(Init());
  const std::size_t n = static_cast<std::size_t>(width) * height * bands;
  VipsImage* v = nullptr;
  if (sixteen) {
    std::vector<std::uint16_t> px(n);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        for (int b = 0; b < bands; b++)
          px[(static_cast<std::size_t>(y) * width + x) * bands + b] = static_cast<std::uint16_t>(fn(x, y, b));
    v = vips_image_new_from_memory_copy(px.data(), n * 2, width, height, bands, VIPS_FORMAT_USHORT);
  } else {
    std::vector<std::uint8_t> px(n);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        for (int b = 0; b < bands; b++)
          px[(static_cast<std::size_t>(y) * width + x) * bands + b] = static_cast<std::uint8_t>(fn(x, y, b));
    v = vips_image_new_from_memory_copy(px.data(), n, width, height, bands, VIPS_FORMAT_UCHAR);
  }
  v->Type = interp;
  return Image::adopt(v);
}

// The same with one call per pixel: px(x, y) gives its value for each band.
inline Image makeImage(int width, int height, int bands, VipsInterpretation interp,
                       const std::function<std::vector<int>(int x, int y)>& px) {
  // Bands are visited innermost, so px runs once per pixel, in row order.
  std::vector<int> v;
  return makeImage(width, height, bands, interp, [&](int x, int y, int b) {
    if (b == 0) v = px(x, y);
    return v[b];
  });
}

// An sRGB stack of n frames of width x pageHeight: band 0 tells the frame
// (20 * i + 5) everywhere, bands 1 and 2 are horizontal and vertical ramps,
// so a frame's identity and orientation can be read back from any pixel.
inline Image makeStack(int width, int pageHeight, int n) {
  Image im = makeImage(width, pageHeight * n, 3, VIPS_INTERPRETATION_sRGB, [=](int x, int y, int b) {
    int frame = y / pageHeight, row = y % pageHeight;
    if (b == 0) return 20 * frame + 5;
    if (b == 1) return width > 1 ? x * 255 / (width - 1) : 0;
    return pageHeight > 1 ? row * 255 / (pageHeight - 1) : 0;
  });
  vips_image_set_int(im.vips(), "page-height", pageHeight);
  vips_image_set_int(im.vips(), "n-pages", n);
  return im;
}

// All samples, 8-bit images only.
inline std::vector<std::uint8_t> samples(VipsImage* v) {
  EXPECT_EQ(vips_image_get_format(v), VIPS_FORMAT_UCHAR);
  size_t len = 0;
  void* data = vips_image_write_to_memory(v, &len);
  EXPECT_NE(data, nullptr) << vips_error_buffer();
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + len);
  g_free(data);
  return out;
}

// Sample of band b at (x, y) of any image format.
inline double sampleAt(VipsImage* v, int x, int y, int b) {
  double* vec = nullptr;
  int n = 0;
  EXPECT_EQ(vips_getpoint(v, &vec, &n, x, y, nullptr), 0) << vips_error_buffer();
  double out = b < n ? vec[b] : -1;
  g_free(vec);
  return out;
}

// Largest absolute sample difference between two same-sized images.
inline double maxAbsDiff(VipsImage* a, VipsImage* b) {
  VipsImage *d = nullptr, *ad = nullptr;
  double mx = -1;
  if (vips_subtract(a, b, &d, nullptr) == 0 && vips_abs(d, &ad, nullptr) == 0) vips_max(ad, &mx, nullptr);
  if (d != nullptr) g_object_unref(d);
  if (ad != nullptr) g_object_unref(ad);
  return mx;
}

inline int metaIntOf(VipsImage* v, const char* name) {
  int out = -1;
  if (vips_image_get_typeof(v, name) != 0) vips_image_get_int(v, name, &out);
  return out;
}

// A corpus file loaded with all pages; fails the test when it does not load.
inline Image loadCorpus(const std::string& name) {
  auto p = vesk::test::corpusFile(name);
  if (p.empty()) return Image();
  auto im = Load(p.string());
  EXPECT_TRUE(im) << name << ": " << im.error().text;
  return im ? std::move(*im) : Image();
}

}  // namespace vesk::imaging::testing
