// What the analysis reads of a source's compression: format, lossiness, the
// JPEG quality estimate and chroma sampling.
#include "imaging/source_probe.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <fstream>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "support/testdata.h"

namespace vesk::imaging {
namespace {

// JPEGs written by libvips at known qualities: the estimate is the quality
// itself (standard tables scaled the usual way match exactly), and the chroma
// sampling is read from the frame header.
TEST(ProbeSourceCompression, JPEGQualityEstimate) {
  ASSERT_TRUE(Init());
  test::TempDir dir;
  VipsImage* noise = nullptr;
  ASSERT_EQ(vips_gaussnoise(&noise, 64, 48, "mean", 128.0, "sigma", 40.0, nullptr), 0);
  VipsImage* bands[3] = {noise, noise, noise};
  VipsImage* rgb = nullptr;
  ASSERT_EQ(vips_bandjoin(bands, &rgb, 3, nullptr), 0);
  VipsImage* img = nullptr;
  ASSERT_EQ(vips_cast(rgb, &img, VIPS_FORMAT_UCHAR, nullptr), 0);
  g_object_unref(rgb);
  g_object_unref(noise);
  for (int q : {30, 40, 49, 50, 51, 60, 70, 75, 80, 85, 90, 95, 98}) {
    for (bool full : {false, true}) {
      const std::string path = (dir / ("q" + std::to_string(q) + (full ? "_444" : "_420") + ".jpg")).string();
      ASSERT_EQ(vips_jpegsave(img, path.c_str(), "Q", q, "subsample_mode",
                              full ? VIPS_FOREIGN_SUBSAMPLE_OFF : VIPS_FOREIGN_SUBSAMPLE_ON, nullptr),
                0)
          << vips_error_buffer();
      SourceCompression s = probeSourceCompression(path);
      EXPECT_EQ(s.Format, "JPEG") << path;
      EXPECT_TRUE(s.Lossy) << path;
      EXPECT_EQ(s.Quality, q) << path;
      EXPECT_EQ(s.Chroma444, full) << path;
    }
  }
  g_object_unref(img);
}

TEST(ProbeSourceCompression, ByFormat) {
  struct Row {
    std::string file;
    std::string format;
    bool lossy;
    bool positiveQuality;
  };
  const std::vector<Row> rows = {
      {"webp-lossless-alpha-1000x307.webp", "WEBP", false, false},
      {"webp-lossy-alpha-1000x307.webp", "WEBP", true, false},
      {"webp-lossy-photo-128x128.webp", "WEBP", true, false},
      {"anim-webp-200x200.webp", "WEBP", true, false},
      {"screenshot-dolphin-755x532.png", "PNG", false, false},
      {"anim-gif-cogs-85x77.gif", "GIF", false, false},
      {"tiff-16bit-sample-290x442.tif", "TIFF", false, false},
      {"avif-photo-fox-8bit-420-1204x800.avif", "AVIF", true, false},
      {"photo-progressive-cat-320x240.jpg", "JPEG", true, true},
      {"photo-cmyk-adobe-100x100.jpg", "JPEG", true, true},
      {"corrupt-truncated-sample.jpg", "JPEG", true, true},
  };
  for (const auto& r : rows) {
    auto path = test::corpusFile(r.file);
    if (path.empty()) continue;
    SourceCompression s = probeSourceCompression(path.string());
    EXPECT_EQ(s.Format, r.format) << r.file;
    EXPECT_EQ(s.Lossy, r.lossy) << r.file;
    EXPECT_EQ(s.Quality > 0, r.positiveQuality) << r.file;
    if (r.format != "JPEG") {
      EXPECT_FALSE(s.Chroma444) << r.file;
    }
  }
  auto grey = test::corpusFile("photo-grey-1band-concert-400x267.jpg");
  if (!grey.empty()) {
    EXPECT_TRUE(probeSourceCompression(grey.string()).Chroma444);
  }

  // Files no loader reads: the suffix decides; a ".jpeg" that is not a JPEG
  // counts as lossy with no quality.
  test::TempDir dir;
  std::ofstream(dir / "notes.jpeg") << "not an image";
  std::ofstream(dir / "notes.xyz") << "not an image";
  SourceCompression fake = probeSourceCompression((dir / "notes.jpeg").string());
  EXPECT_TRUE(fake.Lossy);
  EXPECT_EQ(fake.Quality, 0);
  EXPECT_FALSE(fake.Chroma444);
  EXPECT_FALSE(probeSourceCompression((dir / "notes.xyz").string()).Lossy);
  EXPECT_TRUE(probeSourceCompression((dir / "missing.jpg").string()).Lossy);
}

}  // namespace
}  // namespace vesk::imaging
