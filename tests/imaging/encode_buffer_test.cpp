#include "imaging/encode_buffer.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <string>

#include "pixel_fixtures.h"

namespace vesk::imaging {
namespace {

using testing::makeImage;
using testing::maxAbsDiff;

// A smooth colour gradient: lossy codecs keep it close at high quality.
Image gradient(int w, int h, int bands = 3) {
  return makeImage(w, h, bands, VIPS_INTERPRETATION_sRGB, [=](int x, int y, int b) {
    if (b == 3) return 255;
    return (b == 0 ? x * 255 / (w - 1) : b == 1 ? y * 255 / (h - 1) : (x + y) * 255 / (w + h - 2));
  });
}

struct Decoded {
  VipsImage* img = nullptr;
  ~Decoded() {
    if (img != nullptr) g_object_unref(img);
  }
};

void decode(const Bytes& b, Decoded& out) {
  out.img = vips_image_new_from_buffer(b.data(), b.size(), "", nullptr);
  ASSERT_NE(out.img, nullptr) << vips_error_buffer();
  // Pixels are read while b is alive: force them now.
  VipsImage* mem = vips_image_copy_memory(out.img);
  ASSERT_NE(mem, nullptr);
  g_object_unref(out.img);
  out.img = mem;
}

std::string loaderOf(const Bytes& b) {
  const char* l = vips_foreign_find_load_buffer(b.data(), b.size());
  return l != nullptr ? l : "";
}

struct BufferCase {
  const char* name;
  std::function<Result<Bytes>(Image&)> encode;
  const char* loader;
  double maxDiff;  // largest sample error allowed on the gradient
};

class EncodeBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(EncodeBufferTest, RoundTripKeepsSizeBandsAndPixels) {
  const BufferCase& c = GetParam();
  Image im = gradient(64, 48);
  auto bytes = c.encode(im);
  ASSERT_TRUE(bytes) << bytes.error().text;
  ASSERT_FALSE(bytes->empty());
  EXPECT_EQ(loaderOf(*bytes), c.loader);
  Decoded d;
  decode(*bytes, d);
  EXPECT_EQ(vips_image_get_width(d.img), 64);
  EXPECT_EQ(vips_image_get_height(d.img), 48);
  EXPECT_EQ(vips_image_get_bands(d.img), 3);
  EXPECT_LE(maxAbsDiff(d.img, im.vips()), c.maxDiff);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeBufferTest,
    ::testing::Values(
        // High-quality lossy encodes of a smooth gradient stay within a few levels.
        BufferCase{"jpeg444", [](Image& im) { return saveJPEGBuffer(im, 95, false, 2, 0); },
                   "VipsForeignLoadJpegBuffer", 12},
        BufferCase{"jpegProgressive",
                   [](Image& im) { return EncodeJPEGBuffer(im, 95, true, JPEGSubsample::S420, 0); },
                   "VipsForeignLoadJpegBuffer", 16},
        BufferCase{"webpLossy", [](Image& im) { return EncodeWebPBuffer(im, 95, false, 4, false, 0); },
                   "VipsForeignLoadWebpBuffer", 16},
        // Lossless WebP is exact; near-lossless is ignored for lossless encodes.
        BufferCase{"webpLossless", [](Image& im) { return saveWebPBuffer(im, 50, true, true, 4, false, 0); },
                   "VipsForeignLoadWebpBuffer", 0},
        BufferCase{"avifLossy", [](Image& im) { return EncodeAVIFBuffer(im, 90, 4, 0); },
                   "VipsForeignLoadHeifBuffer", 16},
        // Lossless AVIF is exact RGB with newer libvips; 8.14 writes 4:4:4
        // YCbCr, whose rounding leaves at most 1 level.
        BufferCase{"avifLossless", [](Image& im) { return saveAVIFBuffer(im, 80, 4, true, 0); },
                   "VipsForeignLoadHeifBuffer", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeBuffer, JPEGSubsampleMapsToLibvipsModes) {
  EXPECT_EQ(jpegSubsampleC(JPEGSubsample::Auto), VIPS_FOREIGN_SUBSAMPLE_AUTO);
  EXPECT_EQ(jpegSubsampleC(JPEGSubsample::S420), VIPS_FOREIGN_SUBSAMPLE_ON);
  EXPECT_EQ(jpegSubsampleC(JPEGSubsample::S444), VIPS_FOREIGN_SUBSAMPLE_OFF);
  EXPECT_EQ(jpegSubsampleC(static_cast<JPEGSubsample>(9)), VIPS_FOREIGN_SUBSAMPLE_AUTO);
}

TEST(EncodeBuffer, KeepFlagsDecideMetadata) {
  Image im = gradient(32, 32);
  const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  vips_image_set_blob_copy(im.vips(), "xmp-data", xmp, sizeof xmp - 1);
  for (int keep : {0, 2, 63}) {
    auto bytes = saveJPEGBuffer(im, 80, false, 0, keep);
    ASSERT_TRUE(bytes) << bytes.error().text;
    Decoded d;
    decode(*bytes, d);
    EXPECT_EQ(vips_image_get_typeof(d.img, "xmp-data") != 0, keep != 0) << "keep=" << keep;
  }
  // Without XMP in the keep set, the field is dropped but others stay possible.
  auto bytes = saveJPEGBuffer(im, 80, false, 0, 1 | 8);
  ASSERT_TRUE(bytes);
  Decoded d;
  decode(*bytes, d);
  EXPECT_EQ(vips_image_get_typeof(d.img, "xmp-data"), 0u);
}

TEST(EncodeBuffer, NullImageFails) {
  Image none;
  auto r = saveJPEGBuffer(none, 80, false, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "failed to encode jpeg: image is nil");
}

TEST(EncodeBuffer, ReportsProgress) {
  Image im = gradient(1024, 1024);
  // Reports may come from a libvips worker thread.
  std::atomic<int> last{-1};
  im.OnProgress = [&](int p) { last.store(p); };
  auto bytes = saveWebPBuffer(im, 80, false, false, 0, false, 0);
  ASSERT_TRUE(bytes) << bytes.error().text;
  // libvips reports evaluation per tile; at least one report arrives.
  EXPECT_GT(last.load(), 0);
}

}  // namespace
}  // namespace vesk::imaging
