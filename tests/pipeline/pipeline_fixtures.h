#pragma once
// Source files and settings for the item-processing and pool tests: small
// images made in code and written with libvips, so the tests always run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>

#include "imaging/image.h"
#include "imaging/pixel_fixtures.h"
#include "pipeline/model.h"

namespace vesk::test {

// Writes im to path; libvips' save options may follow in brackets
// ("a.jpg[Q=95]"). Returns the plain path.
inline std::string saveImage(const imaging::Image& im, const std::filesystem::path& dir,
                             const std::string& name, const std::string& options = "") {
  std::string path = (dir / name).string();
  std::string target = options.empty() ? path : path + "[" + options + "]";
  EXPECT_EQ(vips_image_write_to_file(im.vips(), target.c_str(), nullptr), 0) << vips_error_buffer();
  vips_error_clear();
  return path;
}

// A photo-like RGB image: smooth gradients with fine noise, which lossy
// encoders at high quality cannot compress well.
inline imaging::Image noisyPhoto(int w, int h, unsigned seed = 1) {
  return imaging::testing::makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [=](int x, int y, int b) {
    unsigned n = (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u) ^
                 (static_cast<unsigned>(b + 1) * 83492791u) ^ seed * 2654435761u;
    return (x * 200 / w + y * 50 / h + b * 20 + static_cast<int>(n % 23)) % 256;
  });
}

// The automatic Standard preset with the basic strategy (no search: fast).
inline pipeline::Settings autoSettings(const std::string& format) {
  pipeline::Settings s;
  s.Format = format;
  s.Mode = pipeline::Mode::AutoNormal;
  s.Strategy = imaging::QualityStrategy::Basic;
  return s;
}

// Manual JPEG at quality q.
inline pipeline::Settings manualJPEG(int q) {
  pipeline::Settings s;
  s.Format = "jpeg";
  s.Mode = pipeline::Mode::Manual;
  s.JPEG.Quality = q;
  return s;
}

inline pipeline::Variant variantOf(const pipeline::Settings& s) {
  pipeline::Variant v;
  v.Settings = s;
  return v;
}

inline std::filesystem::file_time_type mtimeOf(const std::string& p) {
  return std::filesystem::last_write_time(p);
}

}  // namespace vesk::test
