/*
 * Tests the compare view's geometry helpers: the reference pixel space shared by an original and
 * its output, fit and wheel zoom scales, zooming about the cursor, clamping the view, the split
 * position, animation frame timing and mip level choice. A View holds a centre in reference pixels
 * and a scale; a widget point p maps to (p - widget size / 2) / scale + centre, which the zoom
 * test uses to check the point under the cursor stays put. Each test runs a table of inputs
 * against expected outputs.
 */
#include "guiutil/compare_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vesk::guiutil {
namespace {

// compareRefPixels keeps the original's size when the output has the same ratio (a resize, within
// rounding), and otherwise takes the output's size, as after a rotation or crop; a zero edge on
// either side falls back to the other size.
TEST(CompareRefPixels, Table) {
  struct Case {
    const char* name;
    int ow, oh, pw, ph;
    RefSize want;
  } cases[] = {
      {"same size", 4000, 3000, 4000, 3000, {4000, 3000}},
      {"resized output keeps the original's extent", 4000, 3000, 2000, 1500, {4000, 3000}},
      {"rounded resize of an odd size", 4001, 3001, 1333, 1000, {4001, 3001}},
      {"rotated output defines the space", 4000, 3000, 3000, 4000, {3000, 4000}},
      {"cropped output defines the space", 4000, 3000, 3000, 3000, {3000, 3000}},
      {"square original, landscape crop", 1000, 1000, 1000, 500, {1000, 500}},
      {"no original", 0, 0, 640, 480, {640, 480}},
      {"original with a zero edge", 640, 0, 320, 240, {320, 240}},
      {"no output", 640, 480, 0, 0, {640, 480}},
      {"neither", 0, 0, 0, 0, {0, 0}},
      // 40000 x 30000 against 39999 x 30000: the cross products differ by
      // 30000 < 70000, within rounding of the same ratio.
      {"large sizes do not overflow", 40000, 30000, 39999, 30000, {40000, 30000}},
  };
  for (const Case& c : cases) EXPECT_EQ(compareRefPixels(c.ow, c.oh, c.pw, c.ph), c.want) << c.name;
}

// sameShapeAsRef says whether an image may be stretched onto the reference: the same ratio within
// a pixel of rounding, with both sizes non-zero.
TEST(SameShapeAsRef, Table) {
  struct Case {
    int w, h, refW, refH;
    bool want;
  } cases[] = {
      {2000, 1500, 4000, 3000, true},   // resized
      {4000, 3000, 3000, 4000, false},  // rotated: painted at its own size
      {3000, 3000, 4000, 3000, false},  // cropped
      {100, 100, 100, 100, true},       // square against square
      {100, 100, 101, 100, true},       // one pixel off is rounding
      {0, 100, 100, 100, false},        // nothing to stretch
      {100, 100, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameShapeAsRef(c.w, c.h, c.refW, c.refH), c.want)
        << c.w << "x" << c.h << " on " << c.refW << "x" << c.refH;
}

// fitScale is the largest scale showing the whole reference, min(ww / rw, wh / rh): min(800 /
// 4000, 600 / 3000) = 0.2; viewFitScale caps that at 1. A zero or negative size gives 1 for both.
TEST(FitScale, Table) {
  struct Case {
    double ww, wh, rw, rh, fit, view;
  } cases[] = {
      {800, 600, 4000, 3000, 0.2, 0.2}, {800, 600, 300, 200, 800.0 / 300, 1},  // never enlarged
      {800, 600, 600, 1200, 0.5, 0.5},  {0, 600, 4000, 3000, 1, 1},
      {800, 600, 0, 3000, 1, 1},        {-5, 600, 4000, 3000, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fitScale(c.ww, c.wh, c.rw, c.rh), c.fit) << c.ww << "x" << c.wh << " " << c.rw;
    EXPECT_DOUBLE_EQ(viewFitScale(c.ww, c.wh, c.rw, c.rh), c.view) << c.ww << "x" << c.wh << " " << c.rw;
  }
}

// Each 120-unit notch multiplies the scale by 1.15 and a part notch by the matching power; the
// result is held to at most 32 and at least 0.125 times the fit scale, here 0.125 * 0.2 = 0.025,
// so 0.026 / 1.15 clamps to 0.025.
TEST(WheelZoom, StepsAndLimits) {
  EXPECT_DOUBLE_EQ(wheelZoomedScale(1, 0.2, 120), 1.15);
  EXPECT_DOUBLE_EQ(wheelZoomedScale(1, 0.2, -120), 1 / 1.15);
  EXPECT_NEAR(wheelZoomedScale(1, 0.2, 60), std::sqrt(1.15), 1e-12);  // a half notch of a fine wheel
  EXPECT_DOUBLE_EQ(wheelZoomedScale(0.7, 0.2, 0), 0.7);
  EXPECT_DOUBLE_EQ(wheelZoomedScale(30, 0.2, 120), 32);
  // Five notches from the upper limit still end on it.
  EXPECT_DOUBLE_EQ(wheelZoomedScale(32, 0.2, 120 * 5), 32);
  EXPECT_DOUBLE_EQ(wheelZoomedScale(0.026, 0.2, -120), 0.025);
  // Repeated turns settle on the limits.
  double s = 1;
  for (int i = 0; i < 100; i++) s = wheelZoomedScale(s, 0.2, 120);
  EXPECT_DOUBLE_EQ(s, 32);
  for (int i = 0; i < 100; i++) s = wheelZoomedScale(s, 0.2, -120);
  EXPECT_DOUBLE_EQ(s, 0.125 * 0.2);
}

// zoomAbout sets the new scale and moves the centre so that the reference point under (px, py) is
// the same before and after.
TEST(ZoomAbout, KeepsThePointUnderTheCursor) {
  struct Case {
    View v;
    double px, py, newScale;
  } cases[] = {
      {{2000, 1500, 0.2}, 100, 50, 0.23},
      {{2000, 1500, 0.2}, 400, 300, 5},  // the widget centre: only the scale changes
      {{10, 20, 4}, 799, 599, 0.5},
      {{0, 0, 1}, 0, 0, 32},
  };
  // The widget centre is (400, 300), where a zoom changes only the scale.
  const double ww = 800, wh = 600;
  for (const Case& c : cases) {
    const View z = zoomAbout(c.v, c.px, c.py, ww, wh, c.newScale);
    EXPECT_DOUBLE_EQ(z.scale, c.newScale);
    // The reference point under the cursor, before and after.
    const double bx = (c.px - ww / 2) / c.v.scale + c.v.centerX,
                 by = (c.py - wh / 2) / c.v.scale + c.v.centerY;
    const double ax = (c.px - ww / 2) / z.scale + z.centerX, ay = (c.py - wh / 2) / z.scale + z.centerY;
    EXPECT_NEAR(ax, bx, 1e-9) << c.px;
    EXPECT_NEAR(ay, by, 1e-9) << c.py;
  }
  const View centre = zoomAbout({2000, 1500, 0.2}, 400, 300, ww, wh, 5);
  EXPECT_DOUBLE_EQ(centre.centerX, 2000);
  EXPECT_DOUBLE_EQ(centre.centerY, 1500);
  const View same{1, 2, 3};
  // A new scale of 0, or a current scale of 0, leaves the view unchanged.
  EXPECT_EQ(zoomAbout(same, 5, 5, ww, wh, 0), same);
  EXPECT_EQ(zoomAbout({1, 2, 0}, 5, 5, ww, wh, 2), (View{1, 2, 0}));
}

// clampView centres an axis whenever the whole extent fits at this scale (widget size / scale >=
// extent) and otherwise clamps that axis's centre to [0, extent]: 800 / 0.1 = 8000 >= 4000 centres
// x on 2000. A zero scale or an empty extent leaves the view as it is.
TEST(ClampView, CentresOrKeepsWithinTheExtent) {
  struct Case {
    const char* name;
    View in, want;
  } cases[] = {
      {"whole image visible: centred", {10, 3000, 0.1}, {2000, 1500, 0.1}},
      {"zoomed in: centre kept", {1234, 567, 1}, {1234, 567, 1}},
      {"panned past the left and top", {-50, -1, 1}, {0, 0, 1}},
      {"panned past the right and bottom", {4100, 3500, 1}, {4000, 3000, 1}},
      // 800/0.25 = 3200 < 4000 wide, 600/0.25 = 2400 < 3000 high
      {"both axes clamp below the fit", {-9, 5000, 0.25}, {0, 3000, 0.25}},
      {"zero scale left alone", {-9, -9, 0}, {-9, -9, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(clampView(c.in, 800, 600, 4000, 3000), c.want) << c.name;
  EXPECT_EQ(clampView({-9, -9, 1}, 800, 600, 0, 0), (View{-9, -9, 1}));
  // 800 / 0.25 = 3200 exactly: an exact fit counts as the whole extent shown.
  EXPECT_EQ(clampView({0, 0, 0.25}, 800, 600, 3200, 2400), (View{1600, 1200, 0.25}));
  // Only the vertical axis fits at this scale.
  EXPECT_EQ(clampView({-9, 77, 0.5}, 800, 600, 4000, 1000), (View{0, 500, 0.5}));
}

// splitFromX is x over the width, clamped to [0, 1]; a zero width or a NaN x gives the middle,
// 0.5.
TEST(SplitFromX, ClampedToTheWidget) {
  struct Case {
    double x, width, want;
  } cases[] = {
      {400, 800, 0.5},          {0, 800, 0},      {-300, 800, 0}, {800, 800, 1},
      {1200, 800, 1},           {200, 800, 0.25}, {100, 0, 0.5},  // no width yet
      {std::nan(""), 800, 0.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(splitFromX(c.x, c.width), c.want) << c.x << " of " << c.width;
}

// frameAt sums the delays into a cycle and wraps the elapsed time within it while loops remain;
// after loop cycles it stays on the last frame, and a loop of 0 or below plays forever. A zero or
// negative delay takes the last delay, or 100 ms when that is unset too; negative elapsed time
// counts as 0.
TEST(FrameAt, DelaysAndLoops) {
  struct Case {
    const char* name;
    std::vector<int> delays;
    int loop;
    std::int64_t t;
    int want;
  } cases[] = {
      {"single frame", {50}, 0, 12345, 0},
      {"no delays", {}, 0, 500, 0},
      {"first frame at 0", {100, 200, 300}, 0, 0, 0},
      {"end of the first frame", {100, 200, 300}, 0, 99, 0},
      {"start of the second frame", {100, 200, 300}, 0, 100, 1},
      {"third frame", {100, 200, 300}, 0, 599, 2},
      {"forever wraps", {100, 200, 300}, 0, 600 * 7 + 150, 1},
      {"negative elapsed is the start", {100, 200}, 0, -40, 0},
      {"loop 2, second cycle still plays", {100, 200, 300}, 2, 600 + 150, 1},
      {"loop 2 stops on the last frame", {100, 200, 300}, 2, 1200, 2},
      {"loop 2 stays on the last frame", {100, 200, 300}, 2, 1200 * 50 + 10, 2},
      {"loop 1 stops after one cycle", {100, 100}, 1, 200, 1},
      // A 0 ms frame lasts as long as the last delay (40 ms): 10 + 40 + 40.
      {"0 ms frame takes the last delay", {10, 0, 40}, 0, 49, 1},
      {"0 ms frame takes the last delay, next frame", {10, 0, 40}, 0, 50, 2},
      {"0 ms frame takes the last delay, wraps at 90", {10, 0, 40}, 0, 90, 0},
      // The last delay is 0 too: 100 ms each for both.
      {"all 0 ms frames are 100 ms", {0, 0}, 0, 99, 0},
      {"all 0 ms frames are 100 ms, second", {0, 0}, 0, 100, 1},
      {"negative delay counts as unset", {-5, 30}, 0, 29, 0},
      {"negative loop plays forever", {100, 100}, -1, 5000 + 150, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(frameAt(c.delays, c.loop, c.t), c.want) << c.name;
}

// mipLevelFor takes the largest n with 2^-n >= s, then lowers it until both edges shifted right by
// n stay at least 64. At 0.01, 1/64 >= 0.01 would allow 6, but 3000 >> 6 = 46, so 5; a scale of 0
// or below gives 0.
TEST(MipLevelFor, Table) {
  struct Case {
    double s;
    int w, h, want;
  } cases[] = {
      {1, 4000, 3000, 0},
      {2, 4000, 3000, 0},
      {0.6, 4000, 3000, 0},
      {0.5, 4000, 3000, 1},
      {0.36, 4000, 3000, 1},
      {0.25, 4000, 3000, 2},
      {0.2, 4000, 3000, 2},
      {0.01, 4000, 3000, 5},
      // 3000 >> 5 = 93, >> 6 = 46: the deepest level keeps both edges >= 64
      {0.001, 4000, 3000, 5},
      {0.1, 4000, 100, 0},  // 100 / 2 = 50 would fall below 64
      {0.1, 128, 128, 1},   // exactly 64 is allowed
      {0.1, 127, 4000, 0},
      {0, 4000, 3000, 0},
      {-1, 4000, 3000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mipLevelFor(c.s, c.w, c.h), c.want) << c.s << " " << c.w << "x" << c.h;
  // mipEdge shifts right by the level but never below 1: 4001 >> 1 = 2000, and 3 >> 5 = 0 becomes
  // 1.
  EXPECT_EQ(mipEdge(4000, 2), 1000);
  EXPECT_EQ(mipEdge(4001, 1), 2000);
  EXPECT_EQ(mipEdge(3, 5), 1);
}

}  // namespace
}  // namespace vesk::guiutil
