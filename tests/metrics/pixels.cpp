/*
 * Builds the packed 8-bit RGB images the metric tests use, either computed from integer formulas
 * or decoded through libvips. Each image starts from blank, which sizes px to width*height*3 zero
 * bytes. The synthetic images all derive from gradientValue: the noise image adds a fixed offset
 * to it and the blocks image averages it over 4 x 4 cells. The decoder starts libvips once per
 * process and converts any file to three uchar sRGB bands, holding each intermediate image in an
 * ImagePtr so that every early return releases it.
 */
#include "pixels.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vesk::test {

namespace {

// Deleter for the unique_ptr that drops the GObject reference; it skips null, so an empty or reset
// ImagePtr needs no check.
struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
using ImagePtr = std::unique_ptr<VipsImage, Unref>;

// Copies and then clears the libvips error buffer, so the next failure reports only its own
// message.
std::string vipsError() {
  std::string e = vips_error_buffer();
  vips_error_clear();
  return e;
}

// Channel 0 ramps with x and channel 1 with y, from 0 to 255: for w = 256, x = 128 gives 128 * 255
// / 255 = 128. Channel 2 is a checker of 8 x 8 cells alternating 50 and 200. The divisions by w -
// 1 and h - 1 need both sides to be at least 2.
int gradientValue(int w, int h, int x, int y, int c) {
  if (c == 0) return x * 255 / (w - 1);
  if (c == 1) return y * 255 / (h - 1);
  return ((x / 8 + y / 8) % 2) ? 200 : 50;
}

Rgb8 blank(int w, int h) {
  Rgb8 im;
  im.width = w;
  im.height = h;
  im.px.resize(static_cast<size_t>(w) * h * 3);
  return im;
}

}  // namespace

Rgb8 decodeRgb8(const std::filesystem::path& file, std::string* error) {
  // A function-local static: VIPS_INIT runs on the first call only, and every later call reuses
  // that result.
  static const bool started = VIPS_INIT("test_metrics") == 0;
  if (!started) {
    *error = "vips_init failed";
    return {};
  }
  ImagePtr in(vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!in) {
    *error = vipsError();
    return {};
  }
  VipsImage* t = nullptr;
  if (vips_colourspace(in.get(), &t, VIPS_INTERPRETATION_sRGB, nullptr)) {
    *error = vipsError();
    return {};
  }
  ImagePtr srgb(t);
  // Bands beyond the third, such as alpha, are dropped so that each pixel is exactly three bytes.
  if (vips_image_get_bands(srgb.get()) > 3) {
    if (vips_extract_band(srgb.get(), &t, 0, "n", 3, nullptr)) {
      *error = vipsError();
      return {};
    }
    srgb.reset(t);
  }
  if (vips_cast(srgb.get(), &t, VIPS_FORMAT_UCHAR, nullptr)) {
    *error = vipsError();
    return {};
  }
  ImagePtr u8(t);
  size_t size = 0;
  // The buffer comes from libvips' allocator, so it is released with g_free on both the mismatch
  // path and the success path.
  void* mem = vips_image_write_to_memory(u8.get(), &size);
  if (!mem) {
    *error = vipsError();
    return {};
  }
  Rgb8 out = blank(vips_image_get_width(u8.get()), vips_image_get_height(u8.get()));
  // Rejects any decoded layout that is not width*height*3 bytes before copying it into px.
  if (size != out.px.size()) {
    g_free(mem);
    *error = "unexpected decoded size";
    return {};
  }
  std::memcpy(out.px.data(), mem, size);
  g_free(mem);
  return out;
}

Rgb8 synthGradient(int w, int h) {
  Rgb8 im = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) im.at(x, y, c) = static_cast<std::uint8_t>(gradientValue(w, h, x, y, c));
  return im;
}

Rgb8 synthNoise(int w, int h) {
  Rgb8 im = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The offset (37x + 91y + 17c) % 11 - 5 lies in [-5, 5]; at x = 1, y = 0, c = 0 it is 37 %
        // 11 - 5 = -1.
        const int v = gradientValue(w, h, x, y, c) + (37 * x + 91 * y + 17 * c) % 11 - 5;
        im.at(x, y, c) = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
  return im;
}

Rgb8 synthBlocks(int w, int h) {
  Rgb8 im = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // n counts only the pixels inside the image, so edge blocks are averaged correctly: with w
        // = 37, the block at bx = 36 has a single column.
        const int bx = x / 4 * 4, by = y / 4 * 4;
        int sum = 0, n = 0;
        for (int yy = by; yy < std::min(by + 4, h); ++yy)
          for (int xx = bx; xx < std::min(bx + 4, w); ++xx, ++n) sum += gradientValue(w, h, xx, yy, c);
        im.at(x, y, c) = static_cast<std::uint8_t>(sum / n);
      }
  return im;
}

Rgb8 flat(int w, int h, std::uint8_t v) {
  Rgb8 im = blank(w, h);
  std::fill(im.px.begin(), im.px.end(), v);
  return im;
}

}  // namespace vesk::test
