/*
 * Tests the C glue calls against libvips directly. Solid test images are built by a helper, and
 * each one-in, one-out call runs through a wrapper that checks its return code and hands the
 * result to an Image. The tests then check pixel values, sizes and band counts, and how failures
 * fill or clear the error slot and libvips' error buffer. The last test lists metadata fields and
 * checks that an image decoded from memory keeps its own copy of the encoded bytes.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/native_calls.h"

namespace vesk::imaging {
namespace {

// A fresh image of one repeated pixel.
Image filled(int width, int height, const std::vector<double>& pixel, VipsBandFormat format,
             VipsInterpretation interpretation) {
  // libvips must be started before any of the calls below; the image is built in four stages:
  // black, linear, cast, copy.
  EXPECT_TRUE(Init());
  VipsImage* black = nullptr;
  VipsImage* lifted = nullptr;
  VipsImage* cast = nullptr;
  std::vector<double> ones(pixel.size(), 1.0);
  // vips_black gives all-zero bands, and vips_linear maps each band as 0 * 1 + pixel[b], so pixel
  // {50, 60, 70} fills the bands with 50, 60 and 70.
  EXPECT_EQ(vips_black(&black, width, height, "bands", static_cast<int>(pixel.size()), nullptr), 0);
  EXPECT_EQ(vips_linear(black, &lifted, ones.data(), const_cast<double*>(pixel.data()),
                        static_cast<int>(pixel.size()), nullptr),
            0);
  // vips_linear produces non-integer pixels, so the cast sets the band format the test row asks
  // for.
  EXPECT_EQ(vips_cast(lifted, &cast, format, nullptr), 0);
  // Intermediate stages are released once the next stage has been built from them.
  g_object_unref(black);
  g_object_unref(lifted);
  VipsImage* out = nullptr;
  // The interpretation is set separately so that ushort data can be tagged RGB16 or GREY16, which
  // the cast test depends on.
  EXPECT_EQ(vips_copy(cast, &out, "interpretation", interpretation, nullptr), 0);
  g_object_unref(cast);
  return Image::adopt(out);
}

// Every band's value at (0, 0).
std::vector<double> pixelAt(VipsImage* img) {
  double* values = nullptr;
  int n = 0;
  // vips_getpoint hands back n glib-allocated doubles, which are copied into the vector and then
  // freed with g_free.
  EXPECT_EQ(vips_getpoint(img, &values, &n, 0, 0, nullptr), 0);
  std::vector<double> out(values, values + n);
  g_free(values);
  return out;
}

// Runs a one-in, one-out glue call and adopts its result.
template <class F>
Image run(const Image& in, F&& call) {
  VipsImage* out = nullptr;
  char* err = nullptr;
  // The glue call receives the raw input, an output slot and an error slot; any error text goes
  // into the failure message and is then freed.
  int rc = call(in.vips(), &out, &err);
  EXPECT_EQ(rc, 0) << (err ? err : "");
  g_free(err);
  return Image::adopt(out);
}

TEST(GlueCore, CastUcharShiftsSixteenBitData) {
  struct Row {
    const char* name;
    std::vector<double> pixel;
    VipsBandFormat format;
    VipsInterpretation interpretation;
    std::vector<double> want;
  };
  // Sixteen-bit values come out as value / 256 (1000 → 3, 32768 → 128, 40000 → 156). Float values
  // are clipped and truncated (-5 → 0, 300 → 255, 99.4 → 99).
  const std::vector<Row> rows = {
      // A plain cast would saturate 16-bit values to 255.
      {"rgb16", {1000, 32768, 65535}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, {3, 128, 255}},
      {"grey16", {40000}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16, {156}},
      {"8-bit stays", {12, 200, 7}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, {12, 200, 7}},
      {"float is clipped", {-5, 300, 99.4}, VIPS_FORMAT_FLOAT, VIPS_INTERPRETATION_sRGB, {0, 255, 99}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image in = filled(4, 4, r.pixel, r.format, r.interpretation);
    Image out = run(in, [](VipsImage* i, VipsImage** o, char** e) { return vesk_vips_cast_uchar(i, o, e); });
    EXPECT_EQ(vips_image_get_format(out.vips()), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(pixelAt(out.vips()), r.want);
  }
}

TEST(GlueCore, RemoveAlphaAndMinOfAlpha) {
  struct Row {
    const char* name;
    std::vector<double> pixel;
    VipsInterpretation interpretation;
    int wantBands;
    double wantMin;  // of the last band
  };
  const std::vector<Row> rows = {
      {"rgba", {10, 20, 30, 128}, VIPS_INTERPRETATION_sRGB, 3, 128},
      {"grey alpha", {90, 17}, VIPS_INTERPRETATION_B_W, 1, 17},
      {"rgb", {10, 20, 30}, VIPS_INTERPRETATION_sRGB, 3, 30},
      {"grey", {90}, VIPS_INTERPRETATION_B_W, 1, 90},
  };
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.name);
    Image in = filled(3, 3, r.pixel, VIPS_FORMAT_UCHAR, r.interpretation);
    Image out =
        run(in, [](VipsImage* i, VipsImage** o, char** e) { return vesk_vips_remove_alpha(i, o, e); });
    EXPECT_EQ(out.Bands(), r.wantBands);
    // The expected pixel is the first wantBands of the input, so rgba {10, 20, 30, 128} becomes
    // {10, 20, 30}.
    std::vector<double> want(r.pixel.begin(), r.pixel.begin() + r.wantBands);
    EXPECT_EQ(pixelAt(out.vips()), want);
    double min = -1;
    // The minimum is taken from the input image, not the output, so for rgba it is the alpha value
    // 128, and for plain rgb it is the last colour band, 30.
    ASSERT_EQ(vesk_vips_min(in.vips(), &min, nullptr), 0);
    EXPECT_EQ(min, r.wantMin);
  };
  for (const Row& r : rows) check(r);
}

TEST(GlueCore, GeometryAndRender) {
  Image in = filled(40, 20, {50, 60, 70}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
  struct Row {
    const char* name;
    Image out;
    int width, height;
  };
  std::vector<Row> rows;
  // Expected sizes: the crop is 10 x 8, the resize is 40 * 0.5 by 20 * 0.25 (20 x 5), and the 40 x
  // 20 thumbnail inside 10 x 10 scales by a quarter to 10 x 5.
  rows.push_back(
      {"crop", run(in, [](auto i, auto o, auto e) { return vesk_vips_crop(i, o, 5, 5, 10, 8, e); }), 10, 8});
  rows.push_back(
      {"extract",
       run(in, [](auto i, auto o, auto e) { return vesk_vips_extract_area(i, o, 0, 0, 40, 1, e); }), 40, 1});
  rows.push_back({"embed",
                  run(in, [](auto i, auto o, auto e) { return vesk_vips_embed(i, o, 2, 2, 44, 24, 0, e); }),
                  44, 24});
  rows.push_back({"resize",
                  run(in, [](auto i, auto o, auto e) { return vesk_vips_resize(i, o, 0.5, 0.25, 5, e); }), 20,
                  5});
  // Fits inside 100 x 100 by enlarging; the aspect ratio is kept.
  rows.push_back({"thumbnail up",
                  run(in, [](auto i, auto o, auto e) { return vesk_vips_thumbnail(i, o, 100, 100, e); }), 100,
                  50});
  rows.push_back({"thumbnail down",
                  run(in, [](auto i, auto o, auto e) { return vesk_vips_thumbnail(i, o, 10, 10, e); }), 10,
                  5});
  auto check = [&](Row& r) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(vips_image_get_width(r.out.vips()), r.width);
    EXPECT_EQ(vips_image_get_height(r.out.vips()), r.height);
    size_t len = 0;
    void* px = vesk_vips_write_to_memory(r.out.vips(), &len, nullptr);
    ASSERT_NE(px, nullptr);
    // Memory output is packed 8-bit samples, for example 10 * 8 * 3 = 240 bytes for the crop.
    EXPECT_EQ(len, static_cast<size_t>(r.width) * r.height * 3);
    g_free(px);
  };
  for (Row& r : rows) check(r);
}

TEST(GlueCore, RegionRowsAndFlatten) {
  Image in = filled(6, 4, {200, 100, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
  VipsRegion* region = vesk_region_new(in.vips());
  ASSERT_NE(region, nullptr);
  // After the row is prepared, (5, 3), the last pixel of row 3, reads back the filled bytes, with
  // alpha (byte 3) at 0.
  ASSERT_EQ(vesk_region_prepare_row(region, 3, 6, nullptr), 0);
  const VipsPel* p = vesk_region_addr(region, 5, 3);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[3], 0);
  g_object_unref(region);

  // Fully transparent pixels take the background.
  Image flat = run(in, [](auto i, auto o, auto e) { return vesk_vips_flatten_rgb(i, o, 1, 2, 3, e); });
  EXPECT_EQ(pixelAt(flat.vips()), (std::vector<double>{1, 2, 3}));
}

TEST(GlueCore, FailuresFillTheErrorSlot) {
  Image in = filled(4, 4, {1, 2, 3}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
  VipsImage* out = nullptr;
  char* err = nullptr;
  // A 10 x 10 area at (2, 2) does not fit a 4 x 4 image, so the crop fails with -1, leaves the
  // output null and reports libvips' own message.
  EXPECT_EQ(vesk_vips_crop(in.vips(), &out, 2, 2, 10, 10, &err), -1);
  EXPECT_EQ(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(err).find("bad extract area"), std::string::npos) << err;
  g_free(err);
  EXPECT_STREQ(vips_error_buffer(), "");  // read and cleared
  // A NULL slot is allowed; the buffer is still cleared.
  EXPECT_EQ(vesk_vips_crop(in.vips(), &out, 2, 2, 10, 10, nullptr), -1);
  EXPECT_STREQ(vips_error_buffer(), "");

  err = nullptr;
  // A null image is refused by the glue itself, with a fixed message.
  EXPECT_EQ(vesk_vips_copy(nullptr, &out, &err), -1);
  EXPECT_STREQ(err, "image is nil");
  g_free(err);
  err = nullptr;
  EXPECT_EQ(vesk_image_new_from_buffer(nullptr, 0, &err), nullptr);
  EXPECT_STREQ(err, "empty buffer");
  g_free(err);
  // The pointer and count are preset to non-empty values so the test shows that a failed read
  // resets them to null and 0.
  int* values = reinterpret_cast<int*>(1);
  int count = 5;
  // A freshly built image has no "delay" field.
  EXPECT_EQ(vesk_image_get_array_int(in.vips(), "delay", &values, &count, nullptr), -1);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(vips_error_buffer(), "");
}

TEST(GlueCore, FieldsAndEncodedBufferLifetime) {
  Image in = filled(4, 4, {1, 2, 3}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
  int count = 0;
  // The field list is a null-terminated string vector whose length matches the count, freed with
  // g_strfreev.
  char** fields = vesk_image_get_fields(in.vips(), &count);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(count, static_cast<int>(g_strv_length(fields)));
  EXPECT_TRUE(g_strv_contains(fields, "width"));
  g_strfreev(fields);
  // A null image yields no list and a count of 0.
  EXPECT_EQ(vesk_image_get_fields(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);

  void* png = nullptr;
  size_t len = 0;
  ASSERT_EQ(vips_pngsave_buffer(in.vips(), &png, &len, nullptr), 0);
  VipsImage* decoded = vesk_image_new_from_buffer(png, len, nullptr);
  // The caller's buffer is zeroed and freed before the pixels are read; the decoded image still
  // reads correctly because it holds its own copy, attached as "vesk-encoded-buffer".
  std::memset(png, 0, len);  // the image reads its own copy
  g_free(png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_NE(g_object_get_data(G_OBJECT(decoded), "vesk-encoded-buffer"), nullptr);
  EXPECT_EQ(pixelAt(decoded), (std::vector<double>{1, 2, 3}));
  g_object_unref(decoded);
}

}  // namespace
}  // namespace vesk::imaging
