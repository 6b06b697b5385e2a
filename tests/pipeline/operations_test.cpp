/*
 * Tests for image operations: the stable text form of each Operation, CropBox geometry computed
 * from a size alone, and ApplyOperations running a list over a libvips image, including result
 * ownership and error text. Small builders each fill one operation's field group, and ramp makes
 * an image whose pixel values encode their own coordinates, so sampling an output shows where a
 * source pixel ended up.
 */
#include "pipeline/operations.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <optional>
#include <string>
#include <vector>

#include "imaging/pixel_fixtures.h"

namespace vesk::pipeline {
namespace {

using Box = imaging::CropRect;
using imaging::testing::makeImage;
using imaging::testing::makeStack;
using imaging::testing::sampleAt;

Operation cropOp(int l, int t, int w, int h) {
  Operation op;
  op.Name = std::string(kOpCrop);
  op.Crop = {l, t, w, h};
  return op;
}

Operation resampleOp(int w, int h, bool percent) {
  Operation op;
  op.Name = std::string(kOpResample);
  op.Resample.Width = w;
  op.Resample.Height = h;
  op.Resample.Percent = percent;
  // KeepAspect is always set here; tests that need independent scaling clear it afterwards.
  op.Resample.KeepAspect = true;
  return op;
}

Operation centeredOp(double ratio, bool match) {
  Operation op;
  op.Name = std::string(kOpCenteredCrop);
  op.CenteredCrop = {ratio, match};
  return op;
}

Operation rotateOp(int deg) {
  Operation op;
  op.Name = std::string(kOpRotate);
  op.Rotate.Angle = deg;
  return op;
}

Operation flipOp(int dir) {
  Operation op;
  op.Name = std::string(kOpFlip);
  // The int is cast without checking so tests can pass an out-of-range direction such as 7.
  op.Flip.Direction = static_cast<imaging::FlipDirection>(dir);
  return op;
}

imaging::Image ramp(int w, int h) {
  return makeImage(w, h, 3, VIPS_INTERPRETATION_sRGB, [](int x, int y, int b) {
    // Band 0 holds x mod 256, band 1 holds y mod 256 and band 2 is the constant 7, so on images
    // under 256 pixels wide and tall two samples give the source coordinates.
    return b == 0 ? x % 256 : b == 1 ? y % 256 : 7;
  });
}

// Rotation prints normalised (-270 and 450 both become 90), the filter prints as its integer
// value, ratios print with enough digits to round-trip, and an unknown name prints bare.
TEST(OperationString, StableTextForms) {
  Operation re = resampleOp(50, 0, true);
  re.Resample.Filter = imaging::ResamplingFilter::Mitchell;
  Operation unknown;
  unknown.Name = "sharpen";
  struct Case {
    Operation op;
    std::string want;
  } cases[] = {
      {rotateOp(-270), "rotate{Angle:90}"},
      {rotateOp(450), "rotate{Angle:90}"},
      {cropOp(10, 20, 300, 200), "crop{Left:10 Top:20 Width:300 Height:200}"},
      {re, "resample{Width:50 Height:0 Percent:true KeepAspect:true AllowUpscale:false Filter:2}"},
      {centeredOp(16.0 / 9.0, true), "centered_crop{Ratio:1.7777777777777777 MatchOrientation:true}"},
      {centeredOp(1, false), "centered_crop{Ratio:1 MatchOrientation:false}"},
      {centeredOp(0.75, false), "centered_crop{Ratio:0.75 MatchOrientation:false}"},
      {flipOp(1), "flip{Direction:1}"},
      {unknown, "sharpen"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op.String(), c.want);
}

// Zero width or height runs to the image edge, and oversized boxes are clamped: left 60 with width
// 500 on a width of 100 gives 40. A start at or beyond the edge, or a negative start, yields no
// box. Matched ratios flip to follow orientation: 16:9 on 1000x2000 becomes 9:16, with height 1778
// and top (2000-1778)/2 = 111. Unmatched, the height is 562 and the top is 719. Non-crop
// operations yield no box.
TEST(OperationCropBox, RectanglesWithoutPixels) {
  struct Case {
    const char* name;
    Operation op;
    int W, H;
    std::optional<Box> want;
  } cases[] = {
      {"inside", cropOp(10, 20, 30, 40), 100, 100, Box{10, 20, 30, 40}},
      {"zero width runs to edge", cropOp(10, 0, 0, 0), 100, 50, Box{10, 0, 90, 50}},
      {"too wide is clamped", cropOp(60, 10, 500, 500), 100, 50, Box{60, 10, 40, 40}},
      {"start at width", cropOp(100, 0, 10, 10), 100, 50, std::nullopt},
      {"negative start", cropOp(-1, 0, 10, 10), 100, 50, std::nullopt},
      {"portrait 16:9 matched", centeredOp(16.0 / 9.0, true), 1000, 2000, Box{0, 111, 1000, 1778}},
      {"9:16 matched on landscape", centeredOp(9.0 / 16.0, true), 1600, 900, Box{0, 0, 1600, 900}},
      {"16:9 unmatched on portrait", centeredOp(16.0 / 9.0, false), 1000, 2000, Box{0, 719, 1000, 562}},
      {"zero ratio", centeredOp(0, false), 100, 100, std::nullopt},
      {"empty image", centeredOp(1, false), 0, 100, std::nullopt},
      {"rotate does not crop", rotateOp(90), 100, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CropBox(c.op, c.W, c.H), c.want) << c.name;
}

// With no operations the result borrows the input's vips image instead of owning a new one, and
// releasing it leaves the input intact.
TEST(ApplyOperations, NoOperationsBorrowsTheInput) {
  imaging::Image im = ramp(20, 10);
  auto out = ApplyOperations(im, {});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_FALSE(out->isOwned());
  EXPECT_EQ(out->get().vips(), im.vips());
  out->release();
  EXPECT_FALSE(im.isNull());
}

TEST(ApplyOperations, AppliesInOrder) {
  imaging::Image im = ramp(40, 20);
  // Crop first, then rotate: the crop's left column becomes the top row.
  auto out = ApplyOperations(im, {cropOp(10, 0, 20, 20), rotateOp(90)});
  ASSERT_TRUE(out) << out.error().text;
  auto size = out->get().Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (imaging::ImageSize{20, 20}));
  // A clockwise quarter turn puts the bottom-left pixel (x 10, y 19) at the top left.
  EXPECT_EQ(sampleAt(out->get().vips(), 0, 0, 0), 10);
  EXPECT_EQ(sampleAt(out->get().vips(), 0, 0, 1), 19);
  // Once any operation has run, the result owns its image; releasing it nulls only the result.
  EXPECT_TRUE(out->isOwned());
  out->release();
  EXPECT_TRUE(out->get().isNull());
  EXPECT_FALSE(im.isNull());
}

TEST(ApplyOperations, PercentRoundsHalfUpOnPageHeight) {
  imaging::Image im = makeStack(301, 11, 3);
  Operation op = resampleOp(50, 50, true);
  // With KeepAspect off, each dimension is scaled by its own percentage.
  op.Resample.KeepAspect = false;
  auto out = ApplyOperations(im, {op});
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(vips_image_get_width(out->get().vips()), 151);  // (50 * 301 + 50) / 100
  EXPECT_EQ(out->get().PageHeight(), 6);                    // (50 * 11 + 50) / 100, per frame
  EXPECT_EQ(out->get().NPages(), 3);

  // Width 0 with Percent leaves the width to the aspect rule.
  imaging::Image im2 = ramp(200, 100);
  // On 200x100, a 50 percent height gives 50, and the aspect rule then fills in a width of 100.
  auto half = ApplyOperations(im2, {resampleOp(0, 50, true)});
  ASSERT_TRUE(half) << half.error().text;
  EXPECT_EQ(half->get().Size().value(), (imaging::ImageSize{100, 50}));
}

// The applied crop keeps the portrait orientation and has exactly the CropBox size, so both paths
// share one geometry.
TEST(ApplyOperations, CentredCropFollowsOrientation) {
  imaging::Image im = ramp(100, 200);
  auto out = ApplyOperations(im, {centeredOp(16.0 / 9.0, true)});
  ASSERT_TRUE(out) << out.error().text;
  auto size = out->get().Size().value();
  EXPECT_LT(size.width, size.height);
  auto box = CropBox(centeredOp(16.0 / 9.0, true), 100, 200);
  ASSERT_TRUE(box);
  EXPECT_EQ(size, (imaging::ImageSize{box->width, box->height}));
}

// Each failure is prefixed with the failing operation's name. The crop fails against the 40x20
// size left by the preceding flip, and the unknown operation fails after a successful rotate.
TEST(ApplyOperations, FailuresNameTheOperation) {
  imaging::Image im = ramp(40, 20);
  Operation unknown;
  unknown.Name = "sharpen";
  struct Case {
    std::vector<Operation> ops;
    std::string want;
  } cases[] = {
      {{flipOp(0), cropOp(40, 0, 1, 1)},
       "operation \"crop\": crop area starts at 40,0, outside the 40x20 image"},
      {{rotateOp(45)}, "operation \"rotate\": rotation must be a multiple of 90 degrees"},
      {{flipOp(7)}, "operation \"flip\": unknown flip direction"},
      {{resampleOp(0, 0, false)}, "operation \"resample\": new size not specified"},
      {{rotateOp(90), unknown}, "operation \"sharpen\": unknown operation \"sharpen\""},
  };
  // ASSERT_FALSE inside the lambda returns only from the lambda, so the remaining cases still run.
  auto check = [&](const Case& c) {
    auto out = ApplyOperations(im, c.ops);
    ASSERT_FALSE(out) << c.want;
    EXPECT_EQ(out.error().text, c.want);
  };
  for (const Case& c : cases) check(c);
  imaging::Image none;
  auto nil = ApplyOperations(none, {flipOp(0)});
  ASSERT_FALSE(nil);
  // A null image fails on the first operation, and the error names it.
  EXPECT_EQ(nil.error().text, "operation \"flip\": image is nil");
}

}  // namespace
}  // namespace vesk::pipeline
