/*
 * Tests the crop tool's geometry: the frame taken from saved settings or an operation list, the
 * mapping between widget, reference-copy and image pixels, hit-testing and cursors for the frame's
 * handles, dragging in whole image pixels, and the device-pixel rectangles painted for shade,
 * grid, outline, handles and shadow. Handles are bit flags, 1 left, 2 top, 4 right and 8 bottom,
 * with corners their sums and 16 for inside. The painting tests rebuild each device pixel from
 * cropPaintLayout's rectangle lists and check that every change after a drag lies in
 * cropRepaintStrips.
 */
#include "guiutil/crop_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vesk::guiutil {

// Printers so gtest failures show frames and rects field by field; they live in the library's
// namespace so argument-dependent lookup finds them.
std::ostream& operator<<(std::ostream& os, const CropFrame& f) {
  return os << "(" << f.x << ", " << f.y << ", " << f.w << ", " << f.h << ")";
}
// Right and bottom are exclusive edges, hence the closing parenthesis.
std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
  return os << "[" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// Settings for a fixed area crop in image pixels.
CropState area(int left, int top, int width, int height) {
  CropState s;
  s.Mode = "area";
  s.Left = left, s.Top = top, s.Width = width, s.Height = height;
  return s;
}

// Settings for a centred crop of a named ratio; the custom parts default to 16 and 9.
CropState centred(const char* ratio, const char* orientation = "auto", int customW = 16, int customH = 9) {
  CropState s;
  s.Ratio = ratio;
  s.Orientation = orientation;
  s.CustomW = customW, s.CustomH = customH;
  return s;
}

// cropFrameFor turns settings into a frame on a w x h image. A ratio gives the largest frame of
// that ratio, turned to the image's orientation unless held, centred with the offset rounded down:
// 4:3 portrait in 400 x 300 is 225 x 300 at (400 - 225) / 2 = 87. An area is clipped to the image
// and pulled at least a pixel inside it; an area of zeros or a ratio with a zero part means the
// whole image.
TEST(CropFrameFor, Table) {
  struct Case {
    const char* name;
    int w, h;
    CropState s;
    CropFrame want;
  } cases[] = {
      {"square in landscape", 400, 300, centred("1:1"), {50, 0, 300, 300}},
      {"16:9 turned to a portrait image", 1200, 1600, centred("16:9"), {150, 0, 900, 1600}},
      {"4:3 held portrait", 400, 300, centred("4:3", "portrait"), {87, 0, 225, 300}},
      {"custom ratio with a zero part", 400, 300, centred("custom", "auto", 0, 9), {0, 0, 400, 300}},
      {"area", 400, 300, area(10, 20, 100, 50), {10, 20, 100, 50}},
      {"area past the edge runs to it", 400, 300, area(350, 250, 100, 100), {350, 250, 50, 50}},
      {"area of zeros is no crop", 400, 300, area(0, 0, 0, 0), {0, 0, 400, 300}},
      {"area starting outside is pulled in", 400, 300, area(500, 320, 100, 50), {399, 299, 1, 1}},
      {"area starting left of the image", 400, 300, area(-5, 10, 50, 50), {0, 10, 50, 50}},
      {"empty image", 0, 300, centred("1:1"), {0, 0, 0, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(cropFrameFor(c.w, c.h, c.s), c.want) << c.name;
}

// cropFrameForOps takes the frame from the first crop or centred crop that lands on the image of
// the given size; the crop starting at x 500 is passed over for the square after it. Rotations and
// resamples do not change the frame, and with no box the whole image is the frame.
TEST(CropFrameForOps, FirstBoxWins) {
  using pipeline::Operation;
  const Operation rotate{.Name = std::string(pipeline::kOpRotate), .Rotate = {imaging::RotateAngle(90)}};
  const Operation resample{.Name = std::string(pipeline::kOpResample), .Resample = {.Width = 50}};
  const Operation outside{.Name = std::string(pipeline::kOpCrop), .Crop = {500, 0, 10, 10}};
  // Zero width and height run the crop to the right and bottom edges: 100 - 10 by 80 - 10.
  const Operation crop{.Name = std::string(pipeline::kOpCrop), .Crop = {10, 10, 0, 0}};
  const Operation square{.Name = std::string(pipeline::kOpCenteredCrop), .CenteredCrop = {1.0, false}};
  EXPECT_EQ(cropFrameForOps({rotate, crop, resample}, 100, 80), (CropFrame{10, 10, 90, 70}));
  EXPECT_EQ(cropFrameForOps({outside, square}, 100, 80), (CropFrame{10, 0, 80, 80}));
  EXPECT_EQ(cropFrameForOps({resample}, 100, 80), (CropFrame{0, 0, 100, 80}));
  EXPECT_EQ(cropFrameForOps({}, 100, 80), (CropFrame{0, 0, 100, 80}));

  const Operation second{.Name = std::string(pipeline::kOpResample), .Resample = {.Width = 20}};
  // firstResampleText gives the String() form of the first resample operation, or an empty string
  // when there is none.
  EXPECT_EQ(firstResampleText({rotate, resample, second}), resample.String());
  EXPECT_EQ(firstResampleText({rotate, crop}), "");
}

// A 4000 x 3000 image displayed from a half-size copy (the reference), at
// 0.4 in an 800 x 600 widget: the image spans the widget exactly.
TEST(CropMapping, ImageAndViewAgree) {
  // The view's centre and scale are in the 2000 x 1500 reference, which holds the 4000 x 3000
  // image at half size. Image x 4000 is reference 2000, shown at (2000 - 1000) * 0.4 + 800 / 2 =
  // 800.
  const CropMapping m{{1000, 750, 0.4}, 800, 600, {2000, 1500}, 4000, 3000};
  ASSERT_TRUE(m.valid());
  const ViewPoint tl = imageToView(m, 0, 0), br = imageToView(m, 4000, 3000);
  EXPECT_DOUBLE_EQ(tl.x, 0);
  EXPECT_DOUBLE_EQ(tl.y, 0);
  EXPECT_DOUBLE_EQ(br.x, 800);
  EXPECT_DOUBLE_EQ(br.y, 600);
  const ViewPoint back = viewToImage(m, 123.25, 456.5);
  const ViewPoint there = imageToView(m, back.x, back.y);
  EXPECT_NEAR(there.x, 123.25, 1e-9);
  EXPECT_NEAR(there.y, 456.5, 1e-9);
  // The frame {x, y, w, h} = {1000, 500, 2000, 1000} spans image 1000 to 3000 by 500 to 1500, a
  // quarter to three quarters of each axis, so 200 to 600 by 100 to 300 in the widget.
  const ViewRect r = cropViewRect(m, {1000, 500, 2000, 1000});
  EXPECT_DOUBLE_EQ(r.left, 200);
  EXPECT_DOUBLE_EQ(r.top, 100);
  EXPECT_DOUBLE_EQ(r.right, 600);
  EXPECT_DOUBLE_EQ(r.bottom, 300);
  // A zero scale, an empty reference or an empty image each make the mapping invalid.
  for (CropMapping bad : {CropMapping{{0, 0, 0}, 800, 600, {2000, 1500}, 4000, 3000},
                          CropMapping{{0, 0, 1}, 800, 600, {0, 1500}, 4000, 3000},
                          CropMapping{{0, 0, 1}, 800, 600, {2000, 1500}, 4000, 0}})
    EXPECT_FALSE(bad.valid());
}

// cropDeviceRect multiplies each edge by the device pixel ratio and rounds half away from zero,
// then keeps at least one pixel of width and height; an inverted rect becomes one pixel at its
// left and top.
TEST(CropDeviceRect, RoundsHalfAwayFromZero) {
  struct Case {
    ViewRect r;
    double dpr;
    PixelRect want;
  } cases[] = {
      {{10.5, -0.5, 20.49, 30.5}, 1, {11, -1, 20, 31}},
      {{10.25, 5.2, 20.75, 30.1}, 2, {21, 10, 42, 60}},
      {{10, 10, 20, 20}, 1.25, {13, 13, 25, 25}},  // 12.5 rounds up: edges on whole device pixels
      {{5.2, 5.2, 5.3, 5.3}, 1, {5, 5, 6, 6}},     // never thinner than a pixel
      {{9, 9, 3, 3}, 1, {9, 9, 10, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(cropDeviceRect(c.r, c.dpr), c.want) << c.dpr;
}

// cropHitTest reaches 8 pixels either side of each edge, inclusive: x from 92 to 108 is the left
// edge, beyond that 16 inside and 0 outside. Where two zones meet their flags add, and the reach
// extends past a corner, so (95, 255), 5 left and 5 below, is bottom-left.
TEST(CropHitTest, EdgesCornersAndInside) {
  const ViewRect r{100, 100, 300, 250};
  struct Case {
    double x, y;
    int want;
  } cases[] = {
      {91.9, 175, 0},   {92, 175, 1},   {108, 175, 1},   {108.1, 175, 16}, {291.9, 175, 16},
      {292, 175, 4},    {308, 175, 4},  {308.1, 175, 0}, {200, 92, 2},     {200, 108, 2},
      {200, 108.1, 16}, {200, 242, 8},  {200, 258.1, 0}, {100, 100, 3},    {300, 100, 6},
      {100, 250, 9},    {300, 250, 12}, {95, 255, 9},    {200, 175, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(cropHitTest(r, c.x, c.y), c.want) << c.x << ", " << c.y;

  // A 12-pixel frame keeps a 4-pixel inside between its edge zones.
  const ViewRect small{100, 100, 112, 112};
  EXPECT_EQ(cropHitTest(small, 104, 106), 1);
  EXPECT_EQ(cropHitTest(small, 106, 106), 16);
  EXPECT_EQ(cropHitTest(small, 108, 106), 4);
  EXPECT_EQ(cropHitTest(small, 106, 96), 2);
  EXPECT_EQ(cropHitTest(small, 95, 117), 9);
}

// Top-left and bottom-right share one diagonal cursor and the other two corners the other; only
// the four two-flag sums are corners.
TEST(CropCursor, PerHandle) {
  struct Case {
    int handle;
    CropCursor want;
  } cases[] = {
      {3, CropCursor::DiagDownRight}, {12, CropCursor::DiagDownRight}, {6, CropCursor::DiagUpRight},
      {9, CropCursor::DiagUpRight},   {1, CropCursor::Horizontal},     {4, CropCursor::Horizontal},
      {2, CropCursor::Vertical},      {8, CropCursor::Vertical},       {16, CropCursor::Move},
      {0, CropCursor::None},
  };
  for (const Case& c : cases) EXPECT_EQ(cropCursorFor(c.handle), c.want) << c.handle;
  for (int h : {3, 6, 9, 12}) EXPECT_TRUE(isCropCorner(h)) << h;
  for (int h : {0, 1, 2, 4, 8, 16}) EXPECT_FALSE(isCropCorner(h)) << h;
}

// One drag: a start frame, a handle, a pointer delta in image pixels and the expected frame.
struct DragCase {
  const char* name;
  CropFrame start;
  int handle;
  double dx, dy;
  CropFrame want;
  // A 1000 x 800 image unless a case gives its own.
  int imgW = 1000, imgH = 800;
};

// Without keep-aspect, the handled edges move by the delta, the new position rounded half away
// from zero (79.5 becomes 80), clamped to the image, and kept a pixel clear of the opposite edge;
// a move shifts the whole frame, pins it at the border and never resizes it.
TEST(DragCropFrame, Free) {
  const DragCase cases[] = {
      {"left edge past the right", {100, 100, 200, 100}, 1, 500, 0, {299, 100, 1, 100}},
      {"right edge past the left", {100, 100, 200, 100}, 4, -500, 0, {100, 100, 1, 100}},
      {"top edge past the bottom", {100, 100, 200, 100}, 2, 0, 900, {100, 199, 200, 1}},
      {"left edge out of the image", {100, 100, 200, 100}, 1, -150, 0, {0, 100, 300, 100}},
      {"corner past the image", {100, 100, 200, 100}, 12, 5000, 5000, {100, 100, 900, 700}},
      {"an edge ignores the other axis", {100, 100, 200, 100}, 4, 10, 70, {100, 100, 210, 100}},
      {"fractional edge", {100, 100, 200, 100}, 2, 0, -20.5, {100, 80, 200, 120}},
      {"move pins at the border", {100, 100, 200, 100}, 16, 1000, -1000, {800, 0, 200, 100}},
      {"move rounds half away from zero", {100, 100, 200, 100}, 16, 10.5, -0.5, {111, 100, 200, 100}},
      {"move of the whole image", {0, 0, 1000, 800}, 16, 30, 30, {0, 0, 1000, 800}},
  };
  for (const DragCase& c : cases)
    EXPECT_EQ(dragCropFrame(c.start, c.handle, c.imgW, c.imgH, false, c.dx, c.dy), c.want) << c.name;
}

// Shift held: the start frame's ratio (4:3 here).
TEST(DragCropFrame, KeepAspect) {
  // A corner stays anchored at its opposite corner and grows by whichever delta asks for more,
  // stopping where either side meets the image: f dragged 1000 right would be 1400 wide, which the
  // border cuts to 900, so 675 high. An edge sets its side and the other follows, centred on the
  // old middle: the right edge moved 200 makes f 600 wide, 450 high, at y 250 - 225 = 25.
  const CropFrame f{100, 100, 400, 300}, g{300, 300, 400, 300};
  const DragCase cases[] = {
      {"corner follows the wider side", f, 12, 1000, 10, {100, 100, 900, 675}},
      {"corner follows the taller side, stops at the right", f, 12, 0, 1000, {100, 100, 900, 675}},
      {"corner stops at the bottom", f, 12, 2000, 0, {100, 100, 667, 500}, 2000, 600},
      {"corner shrinking", f, 12, -200, -150, {100, 100, 200, 150}},
      {"one side shrinking keeps the other", f, 12, -200, 0, {100, 100, 400, 300}},
      {"top-left grows from the bottom-right", g, 3, -100, -10, {200, 225, 500, 375}},
      {"top-left stops at the left", g, 3, -1000, -1000, {0, 75, 700, 525}},
      {"top-right", g, 6, 100, 0, {300, 225, 500, 375}},
      {"bottom-left", g, 9, -100, 0, {200, 300, 500, 375}},
      {"right edge: height follows, centred", f, 4, 200, 0, {100, 25, 600, 450}},
      {"right edge: clamped into the image", f, 4, 500, 0, {100, 0, 900, 675}},
      {"right edge: height capped", f, 4, 1000, 0, {100, 0, 800, 600}, 2000, 600},
      {"left edge: from the right side", {300, 100, 400, 300}, 1, -100, 0, {200, 63, 500, 375}},
      {"top edge: width follows, centred", f, 2, 0, -60, {60, 40, 480, 360}},
      {"bottom edge: width capped", f, 8, 0, 1000, {0, 100, 600, 450}, 600, 2000},
      {"move ignores it", {100, 100, 200, 100}, 16, 10, 0, {110, 100, 200, 100}},
  };
  for (const DragCase& c : cases)
    EXPECT_EQ(dragCropFrame(c.start, c.handle, c.imgW, c.imgH, true, c.dx, c.dy), c.want) << c.name;
}

// Whatever the pointer does, the frame stays inside the image, at least a
// pixel in size, and a move never changes its size.
TEST(DragCropFrame, StaysInside) {
  // Every handle in both modes, with huge, fractional and zero deltas, on a 120 x 90 image.
  const CropFrame start{37, 21, 50, 30};
  for (int handle : {1, 2, 3, 4, 6, 8, 9, 12, 16})
    for (bool keep : {false, true})
      for (double d : {-1e6, -333.3, -0.49, 0.5, 17.25, 1e6})
        for (double e : {-1e6, -2.5, 0.0, 44.4, 1e6}) {
          const CropFrame f = dragCropFrame(start, handle, 120, 90, keep, d, e);
          SCOPED_TRACE(testing::Message() << handle << " " << keep << " " << d << " " << e << " " << f);
          EXPECT_GE(f.x, 0);
          EXPECT_GE(f.y, 0);
          EXPECT_GE(f.w, 1);
          EXPECT_GE(f.h, 1);
          EXPECT_LE(f.x + f.w, 120);
          EXPECT_LE(f.y + f.h, 90);
          if (handle == 16) {
            EXPECT_EQ(f.w, start.w);
            EXPECT_EQ(f.h, start.h);
          }
        }
}

// The pointer drives whole image pixels at every zoom: an edge dragged to
// where image pixel n is shown lands on n, and a press anywhere on a handle
// followed by a move of under half an image pixel changes nothing, while
// just over half a pixel moves by one.
TEST(DragCropFrame, WholePixelsAtEveryZoom) {
  // start spans image 1000 to 2200 by 700 to 1600.
  const CropFrame start{1000, 700, 1200, 900};
  for (double scale : {0.05, 0.2, 0.37, 1.0, 2.5, 7.3, 32.0})
    for (double centre : {0.0, 1234.5}) {
      // The display copy is a third of the image: the view maps through it.
      const CropMapping m{{centre, centre * 0.75, scale}, 1000, 700, {1334, 1001}, 4000, 3000};
      SCOPED_TRACE(testing::Message() << "scale " << scale << " centre " << centre);
      // Converts both pointer positions to image coordinates and drags by their difference, as a
      // real drag would.
      const auto drag = [&](int handle, ViewPoint from, ViewPoint to) {
        const ViewPoint a = viewToImage(m, from.x, from.y), b = viewToImage(m, to.x, to.y);
        return dragCropFrame(start, handle, 4000, 3000, false, b.x - a.x, b.y - a.y);
      };
      for (int target : {0, 1, 1337, 2199, 3999}) {
        // Pressing the right edge where it is shown and releasing where target is shown lands the
        // edge on target, though never at or left of the frame's left edge.
        const CropFrame f =
            drag(kCropRight, imageToView(m, start.x + start.w, 800), imageToView(m, target, 800));
        EXPECT_EQ(f.x + f.w, std::max(target, start.x + 1)) << target;
      }
      // One image pixel in view pixels, per axis.
      const double px = scale * 1334 / 4000, py = scale * 1001 / 3000;
      for (int handle : {kCropRight, kCropBottom | kCropRight, kCropInside}) {
        const ViewPoint edge = imageToView(m, start.x + start.w, start.y + start.h);
        const ViewPoint press{edge.x - 3.7, edge.y + 2.2};  // off the exact edge, within reach
        // Under half an image pixel rounds back to the start for each handle.
        const CropFrame still = drag(handle, press, {press.x + 0.49 * px, press.y + 0.49 * py});
        EXPECT_EQ(still, start) << handle;
        const CropFrame moved = drag(handle, press, {press.x + 0.51 * px, press.y - 0.51 * py});
        // The pointer went right and up: a move shifts x by +1 and y by -1, the right edge adds
        // one column, and the corner also lifts the bottom by one.
        const CropFrame want = handle == kCropInside  ? CropFrame{1001, 699, 1200, 900}
                               : handle == kCropRight ? CropFrame{1000, 700, 1201, 900}
                                                      : CropFrame{1000, 700, 1201, 899};
        EXPECT_EQ(moved, want) << handle;
      }
    }
}

// ---- painting ----

// What one device pixel gets, in painting order.
struct Pixel {
  // One flag per layer, derived by pixelOf from the rectangle lists.
  bool shade = false, grid = false, shadow = false, line = false;
  bool operator==(const Pixel&) const = default;
};

// True when any rect holds (x, y); rects exclude their right and bottom edges, as the column 249
// and 250 cases rely on.
bool inAny(const std::vector<PixelRect>& rects, int x, int y) {
  for (const PixelRect& r : rects)
    if (r.contains(x, y)) return true;
  return false;
}

Pixel pixelOf(const CropPaint& p, int x, int y) {
  Pixel px{inAny(p.shade, x, y), inAny(p.grid, x, y), inAny(p.shadow, x, y), inAny(p.line, x, y)};
  px.shadow = px.shadow && !px.line;  // the shadow is filled around the light lines
  return px;
}

// Not dragging, at unit 1: the shade, the outline on the frame's outer columns and rows, handles
// just outside the frame and their shadows.
TEST(CropPaintLayout, ShadeOutlineAndHandles) {
  const PixelRect image{0, 0, 400, 300};
  const PixelRect f{50, 40, 250, 140};  // 200 x 100
  const CropPaint p = cropPaintLayout(f, image, false, 1);
  // Shaded exactly outside the frame, within the image.
  for (int y = -5; y < 305; y++)
    for (int x = -5; x < 405; x++)
      ASSERT_EQ(pixelOf(p, x, y).shade, image.contains(x, y) && !f.contains(x, y)) << x << ", " << y;

  struct Case {
    int x, y;
    Pixel want;
  } cases[] = {
      {49, 70, {true, false, true, false}},    // shadow just outside the left edge
      {50, 70, {false, false, false, true}},   // the line on the frame's first column
      {51, 70, {}},                            // clear inside
      {249, 70, {false, false, false, true}},  // last column
      {250, 70, {true, false, true, false}},   // shadow beyond it
      {150, 39, {true, false, false, true}},   // middle handle above the top edge (200 >= 55)
      {150, 36, {true, false, true, false}},   // its shadow
      {47, 37, {true, false, false, true}},    // the corner L's outer corner
      {46, 36, {true, false, true, false}},    // and its shadow
      {67, 39, {true, false, false, true}},    // the arm ends 18 pixels in
      {68, 39, {true, false, true, false}},
      {49, 97, {true, false, false, true}},            // the left middle handle (100 >= 55)
      {49, 110, {true, false, true, false}},           // past it, only the outline's shadow
      {250 + 2, 140 + 2, {true, false, false, true}},  // bottom-right L
  };
  for (const Case& c : cases) EXPECT_EQ(pixelOf(p, c.x, c.y), c.want) << c.x << ", " << c.y;

  // The thirds appear while dragging.
  const CropPaint dragging = cropPaintLayout(f, image, true, 1);
  // While dragging, grid lines mark the thirds: 200 / 3 rounds to 66 columns in, 66 rows of 100 is
  // the second third, and column 117 is clear.
  EXPECT_TRUE(pixelOf(dragging, 50 + 66, 100).grid);
  EXPECT_TRUE(pixelOf(dragging, 200, 40 + 66).grid);
  EXPECT_FALSE(pixelOf(p, 50 + 66, 100).grid);
  EXPECT_FALSE(pixelOf(dragging, 50 + 67, 100).grid);
}

// Middle handles need 55 pixels of edge; corner arms shrink with the frame.
TEST(CropPaintLayout, MiddleHandlesFromFiftyFivePixels) {
  const PixelRect image{0, 0, 400, 300};
  // At 54 pixels of edge no middle handle is drawn on any side; at 55 one appears at each edge's
  // midpoint.
  for (int size : {54, 55}) {
    const PixelRect f{100, 100, 100 + size, 100 + size};
    const CropPaint p = cropPaintLayout(f, image, false, 1);
    const int mid = 100 + size / 2;
    EXPECT_EQ(pixelOf(p, mid, 98).line, size == 55) << size;  // top
    EXPECT_EQ(pixelOf(p, mid, f.bottom + 1).line, size == 55) << size;
    EXPECT_EQ(pixelOf(p, 98, mid).line, size == 55) << size;  // left
    EXPECT_EQ(pixelOf(p, f.right + 1, mid).line, size == 55) << size;
  }
  const PixelRect tiny{100, 100, 106, 104};  // arms of at least 4
  const CropPaint t = cropPaintLayout(tiny, image, false, 1);
  // The corner arms, at least 4 long, still cover column 103 and row 103 of a 6 x 4 frame.
  EXPECT_TRUE(pixelOf(t, 103, 98).line);
  EXPECT_TRUE(pixelOf(t, 98, 103).line);
}

// At a pixel ratio of 2 every line is two device pixels.
TEST(CropPaintLayout, UnitScalesLines) {
  // At unit 2 the outline takes columns 100 and 101, its shadow 98 and 99, and 97 is shade only.
  const CropPaint p = cropPaintLayout({100, 100, 300, 200}, {0, 0, 400, 300}, false, 2);
  // Below the corner's arm (36 long); no middle handle under 110 pixels.
  EXPECT_EQ(pixelOf(p, 98, 150), (Pixel{true, false, true, false}));
  EXPECT_EQ(pixelOf(p, 97, 150), (Pixel{true, false, false, false}));
  EXPECT_EQ(pixelOf(p, 101, 150), (Pixel{false, false, false, true}));
  EXPECT_EQ(pixelOf(p, 102, 150), Pixel{});
  EXPECT_TRUE(pixelOf(p, 98, 135).line);
  EXPECT_TRUE(pixelOf(p, 94, 94).line);  // handles 6 thick
  EXPECT_TRUE(pixelOf(p, 93, 93).shadow);
}

// Every pixel painted differently after a drag step lies in the strips that
// step repaints, and a small step repaints a small part of the widget.
TEST(CropRepaintStrips, CoverEveryChange) {
  // The image is inset 10 pixels in a 420 x 320 widget, so strips near the image can also reach
  // the widget's edge.
  const int W = 420, H = 320;
  const PixelRect image{10, 10, 410, 310};
  struct Case {
    const char* name;
    PixelRect before, after;
    int unit;
  } cases[] = {
      {"move by a pixel", {100, 100, 300, 200}, {101, 100, 301, 200}, 1},
      {"jump right and down", {100, 100, 300, 200}, {220, 170, 420 - 20, 270}, 1},
      {"jump up and left", {200, 150, 300, 250}, {12, 12, 112, 112}, 1},
      {"corner resize", {100, 100, 300, 200}, {100, 100, 380, 290}, 1},
      {"edge resize", {100, 100, 300, 200}, {40, 100, 300, 200}, 1},
      {"shrink to a sliver", {100, 100, 300, 200}, {100, 100, 101, 200}, 1},
      {"tiny frame grows", {150, 150, 153, 152}, {150, 150, 260, 230}, 1},
      {"ratio 2", {100, 100, 300, 200}, {130, 90, 330, 190}, 2},
  };
  for (const Case& c : cases) {
    const CropPaint a = cropPaintLayout(c.before, image, true, c.unit);
    const CropPaint b = cropPaintLayout(c.after, image, true, c.unit);
    // The fifth argument scales with the unit, as the line widths do.
    const std::vector<PixelRect> strips = cropRepaintStrips(c.before, c.after, W, H, 7 * c.unit, c.unit);
    long covered = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const bool in = inAny(strips, x, y);
        covered += in;
        // Any pixel painted differently after the step must lie in some strip.
        if (!(pixelOf(a, x, y) == pixelOf(b, x, y))) {
          ASSERT_TRUE(in) << c.name << " at " << x << ", " << y;
        }
      }
    // Only the one-pixel move is required to repaint under half of the widget.
    if (std::string(c.name) == "move by a pixel") {
      EXPECT_LT(covered, W * H / 2) << c.name;
    }
    // Strips stay within the widget.
    for (const PixelRect& s : strips) {
      EXPECT_GE(s.left, 0);
      EXPECT_GE(s.top, 0);
      EXPECT_LE(s.right, W);
      EXPECT_LE(s.bottom, H);
    }
  }
}

}  // namespace
}  // namespace vesk::guiutil
