#pragma once
// Images made in code for the pixel-operation, analysis and export tests,
// and small pixel readers. Every image here is fresh (never from libvips'
// operation cache), so tests may set metadata on it.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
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

// ---- PNG files edited at byte level ----

// CRC-32 as PNG chunks use it.
inline std::uint32_t pngCRC(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void putBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Sets the header's height of the PNG at path (CRC fixed). A PNG written by
// libvips starts with its 25-byte IHDR.
inline void setPNGHeight(const std::string& path, std::uint32_t height) {
  std::vector<std::uint8_t> b = fileBytes(path);
  ASSERT_GT(b.size(), 33u);
  putBE32(&b[20], height);
  putBE32(&b[29], pngCRC(&b[12], 17));
  writeBytes(path, b);
}

// The PNG at path turned into an animated PNG that libvips reads as its
// first frame only: an animation control chunk (frames, endless loop) right
// after the header, before the image data.
inline void makeAnimatedPNG(const std::string& path, std::uint32_t frames) {
  std::vector<std::uint8_t> b = fileBytes(path);
  ASSERT_GT(b.size(), 33u);
  std::vector<std::uint8_t> c(12 + 8, 0);
  putBE32(&c[0], 8);
  std::memcpy(&c[4], "acTL", 4);
  putBE32(&c[8], frames);
  putBE32(&c[16], pngCRC(&c[4], 12));
  b.insert(b.begin() + 33, c.begin(), c.end());
  writeBytes(path, b);
}

}  // namespace vesk::imaging::testing
