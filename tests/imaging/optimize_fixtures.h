#pragma once
// Helpers for the encoder tests: small images made in code, reading outputs
// back with libvips, and the five encoders behind one call for tables.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "imaging/optimize.h"
#include "imaging/optimize_common.h"
#include "imaging/vips_ptr.h"
#include "pixel_fixtures.h"
#include "support/libvips_version.h"
#include "support/testdata.h"

namespace vesk::imaging::testing {

// An output read back with every page.
struct Output {
  VipsImagePtr img;
  std::string loader;  // libvips' loader type name

  int width() const { return vips_image_get_width(img.get()); }
  int pageHeight() const { return vips_image_get_page_height(img.get()); }
  int pages() const {
    int n = metaIntOf(img.get(), "n-pages");
    return n < 1 ? 1 : n;
  }
  int bands() const { return vips_image_get_bands(img.get()); }
  bool has(const char* field) const { return vips_image_get_typeof(img.get(), field) != 0; }
};

using vesk::test::newerLibvips;

inline Output readOutput(const std::filesystem::path& p) {
  Output out;
  const char* l = vips_foreign_find_load(p.c_str());
  out.loader = l != nullptr ? l : "";
  VipsImage* v = vips_image_new_from_file(p.c_str(), "n", -1, "access", VIPS_ACCESS_RANDOM, nullptr);
  if (v == nullptr) {
    vips_error_clear();
    v = vips_image_new_from_file(p.c_str(), nullptr);
  }
  EXPECT_NE(v, nullptr) << p << ": " << vips_error_buffer();
  vips_error_clear();
  out.img.reset(v);
  return out;
}

// Distinct pixel values (all bands packed) of an 8-bit image.
inline std::size_t distinctColours(VipsImage* v) {
  auto px = samples(v);
  int bands = vips_image_get_bands(v);
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i + bands <= px.size(); i += bands) {
    std::uint32_t key = 0;
    for (int b = 0; b < bands; b++) key = key << 8 | px[i + b];
    seen.insert(key);
  }
  return seen.size();
}

// The output file "out" + ext in dir.
inline std::string outPath(const vesk::test::TempDir& dir, std::string_view ext) {
  return (dir / ("out" + std::string(ext))).string();
}

// The output extension of format f.
inline std::string_view extOf(EncodeFormat f) { return containerExt(f); }

// Every format's own record, for tables over formats.
struct FormatRecords {
  JPEGOptions JPEG{};
  PNGOptions PNG{};
  WebPOptions WebP{};
  AVIFOptions AVIF{};
  GIFOptions GIF{};
};

// The encoder of format f with f's record from r.
inline Result<EncodeReport> encodeAs(EncodeFormat f, Image& im, const std::string& path,
                                     const CommonOptions& c, const FormatRecords& r = {}) {
  switch (f) {
    case EncodeFormat::JPEG:
      return OptimizeJPEG(im, path, c, r.JPEG);
    case EncodeFormat::PNG:
      return OptimizePNG(im, path, c, r.PNG);
    case EncodeFormat::WebP:
      return OptimizeWebP(im, path, c, r.WebP);
    case EncodeFormat::AVIF:
      return OptimizeAVIF(im, path, c, r.AVIF);
    case EncodeFormat::GIF:
      return OptimizeGIF(im, path, c, r.GIF);
  }
  return fail("unknown format");
}

// The lossy quality an encode applied; 0 for PNG and GIF.
inline int appliedQuality(const AppliedEncode& a) {
  if (a.Format == "jpeg") return a.JPEG.Quality;
  if (a.Format == "webp") return a.WebP.Quality;
  if (a.Format == "avif") return a.AVIF.Quality;
  return 0;
}

// A smooth RGB gradient with optional alpha (0 in the left column).
inline Image gradientImage(int w, int h, int bands = 3) {
  return makeImage(
      w, h, bands, bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W, [=](int x, int y, int b) {
        if (b == bands - 1 && (bands == 4 || bands == 2)) return x == 0 ? 0 : 255;
        return (b == 0 ? x * 255 / (w - 1) : b == 1 ? y * 255 / (h - 1) : (x + y) * 127 / (w + h));
      });
}

// An image of exactly `colours` distinct RGB colours in vertical stripes.
inline Image stripes(int w, int h, int colours) {
  return makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [=](int x, int, int b) {
    int c = x * colours / w;
    return b == 0 ? (c * 37) % 256 : b == 1 ? (c * 91) % 256 : (c * 13) % 256;
  });
}

// Adds XMP, IPTC and a minimal ICC-free EXIF-less metadata set to a fresh image.
inline void addXMP(Image& im) {
  const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  vips_image_set_blob_copy(im.vips(), "xmp-data", xmp, sizeof xmp - 1);
}

}  // namespace vesk::imaging::testing
