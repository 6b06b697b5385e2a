/*
 * Tests how a saved window geometry is restored onto the current screens. Placements give the
 * client area, and frame insets are added around it. Also covered are minimum sizes, frame inset
 * estimates, clamping a window onto a screen, capturing geometry from window state, and theme
 * names. The traces assume kAssumedFrameInsets of 8 at the left, right and bottom and 40 at the
 * top, as the centred default's arithmetic shows.
 */
#include "guiutil/window_placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "guiutil/theme_choice.h"

namespace vesk::guiutil {

// Lets gtest print placements in failure messages. It sits in the placement's namespace so
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const windowPlacement& p) {
  return os << "(" << p.X << ", " << p.Y << ", " << p.Width << "x" << p.Height << (p.Maximized ? ", max" : "")
            << (p.Valid ? "" : ", invalid") << ")";
}

namespace {

// Every placement built here is marked Valid.
windowPlacement at(int x, int y, int w, int h, bool maximized = false) {
  return {x, y, w, h, maximized, true};
}

const frameInsets kIn = kAssumedFrameInsets;
const std::vector<screenArea> kOne{{0, 0, 1920, 1040}};
// A primary screen and a second one to its right.
const std::vector<screenArea> kTwo{{0, 0, 1920, 1040}, {1920, 0, 2560, 1400}};

TEST(ResolveWindowPlacement, Table) {
  struct Case {
    const char* name;
    windowPlacement saved;
    std::vector<screenArea> areas;
    windowPlacement want;
  };
  const windowPlacement centredDefault = at(380, 166, 1160, 740);  // (1920-1176)/2+8, (1040-788)/2+40
  // Right-edge trace: 1500 + 800 + 8 = 2308 passes 1920, so x becomes 1920 - 8 - 800 = 1112. A top
  // of 10 leaves no room for the 40-pixel title bar, so y becomes 40. With no screens, the default
  // size is placed at the origin.
  const Case cases[] = {
      {"nothing saved", {}, kOne, centredDefault},
      {"fits as it is", at(100, 100, 800, 600), kOne, at(100, 100, 800, 600)},
      {"fits on the second screen", at(2000, 100, 1600, 900, true), kTwo, at(2000, 100, 1600, 900, true)},
      {"screen gone: default on the primary", at(2000, 100, 1600, 900), kOne, centredDefault},
      {"screen gone, maximised kept", at(2000, 100, 1600, 900, true), kOne, at(380, 166, 1160, 740, true)},
      {"partly off the right edge: moved left, size kept", at(1500, 100, 800, 600), kOne,
       at(1112, 100, 800, 600)},
      {"title bar above the top: moved down", at(100, 10, 800, 600), kOne, at(100, 40, 800, 600)},
      {"larger than any screen: default", at(0, 0, 3000, 2000), kOne, centredDefault},
      {"no screens", at(5, 5, 300, 200), {}, at(0, 0, 1160, 740)},
      {"no screens, nothing saved", {}, {}, at(0, 0, 1160, 740)},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveWindowPlacement(c.saved, c.areas, kIn), c.want) << c.name;
}

TEST(WindowPlacementSizes, SmallScreenTakesTheAreaMinusTheFrame) {
  const std::vector<screenArea> small{{0, 0, 700, 450}};
  // The client takes the area minus the frame: 700 - 16 = 684 and 450 - 48 = 402, placed at (8,
  // 40) inside the frame.
  EXPECT_EQ(minimumSizeForScreens(small, kIn), (clientSize{684, 402}));
  const windowPlacement d = defaultWindowPlacement(small, kIn);
  EXPECT_EQ(d, at(8, 40, 684, 402));
  EXPECT_TRUE(clientFrameFits(d, kIn, small));

  // Screens at least as large as the floor, or no screens at all, give the 720x480 minimum.
  EXPECT_EQ(minimumSizeForScreens({}, kIn), (clientSize{720, 480}));
  EXPECT_EQ(minimumSizeForScreens(kOne, kIn), (clientSize{720, 480}));
  // A frame larger than the screen: the client is centred and the minimum is the area.
  EXPECT_EQ(minimumSizeForScreens({{0, 0, 10, 20}}, kIn), (clientSize{10, 20}));
  EXPECT_EQ(defaultWindowPlacement({{100, 0, 10, 20}}, kIn), at(100, 0, 10, 20));
}

TEST(WindowFrameInsets, FloorsAndBelievability) {
  const frameInsets native{2, 2, 2, 2}, big{4, 120, 4, 4}, none{0, 0, 0, 0}, fromGeometry{10, 50, 10, 12};
  EXPECT_EQ(windowFrameInsets(std::nullopt), kIn);
  // Measured insets below the assumed ones are raised to them: top 30 becomes 40 and right 3
  // becomes 8. Larger ones, 12 and 9, stay.
  EXPECT_EQ(windowFrameInsets(frameInsets{12, 30, 3, 9}), (frameInsets{12, 40, 8, 9}));
  // Native insets are used as they are unless, as with a 120-pixel top, they are passed over for
  // the geometry-derived ones. All zeros, or no native insets with a negative estimate, give
  // nothing.
  EXPECT_EQ(believableFrameInsets(native, fromGeometry), native);
  EXPECT_EQ(believableFrameInsets(big, fromGeometry), fromGeometry);
  EXPECT_EQ(believableFrameInsets(none, none), std::nullopt);
  EXPECT_EQ(believableFrameInsets(std::nullopt, frameInsets{-1, 3, 3, 3}), std::nullopt);
}

TEST(ClampWindowToScreen, MovesOnlyWhatFits) {
  // The area holding the centre decides; the frame is moved inside it.
  EXPECT_EQ(clampWindowToScreen(at(1900, 900, 400, 300), kTwo, kIn), at(1928, 900, 400, 300));
  EXPECT_EQ(clampWindowToScreen(at(-50, 500, 400, 300), kOne, kIn), at(8, 500, 400, 300));
  // Too large to fit: left alone.
  EXPECT_EQ(clampWindowToScreen(at(-50, 10, 1910, 300), kOne, kIn), at(-50, 10, 1910, 300));
  // Not valid, or centre off every screen: left alone.
  windowPlacement invalid = at(-500, 10, 100, 100);
  invalid.Valid = false;
  EXPECT_EQ(clampWindowToScreen(invalid, kOne, kIn), invalid);
  EXPECT_EQ(clampWindowToScreen(at(5000, 10, 100, 100), kOne, kIn), at(5000, 10, 100, 100));
  // Shifting gives no result when the centre is on no screen, and clampWindowToScreen then returns
  // its input.
  EXPECT_EQ(shiftFrameOntoScreen(at(5000, 10, 100, 100), kOne, kIn), std::nullopt);
}

TEST(CaptureWindowPlacement, MaximisedSavesTheNormalGeometry) {
  windowState s;
  s.normal = at(100, 120, 900, 700);
  s.restored = at(1, 2, 3, 4);
  s.current = at(0, 0, 1920, 1040);
  s.maximized = true;
  // When maximised, the normal geometry is saved with the flag set. If that is empty, the restored
  // geometry is used instead.
  EXPECT_EQ(captureWindowPlacement(s), at(100, 120, 900, 700, true));
  s.normal = {};
  EXPECT_EQ(captureWindowPlacement(s), at(1, 2, 3, 4, true));
  // Full screen alone is not maximised.
  s.maximized = false;
  s.fullScreen = true;
  // Full screen saves the restored geometry without the maximised flag. Otherwise the current
  // geometry is saved, unless it has zero size, in which case the normal one is used.
  EXPECT_EQ(captureWindowPlacement(s), at(1, 2, 3, 4));
  s.fullScreen = false;
  EXPECT_EQ(captureWindowPlacement(s), at(0, 0, 1920, 1040));
  s.current = at(3, 3, 0, 0);
  s.normal = at(100, 120, 900, 700);
  EXPECT_EQ(captureWindowPlacement(s), at(100, 120, 900, 700));
}

TEST(ParseTheme, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"fusion-dark", "fusion-dark"},
      {"  FUSION-Light\t", "fusion-light"},
      {"system", "system"},
      {"", "system"},
      {"dark", "system"},
      {"fusion", "system"},
  };
  // Names are trimmed and lower-cased, and anything unknown becomes "system".
  for (const auto& [in, want] : rows) EXPECT_EQ(ParseTheme(in), want) << in;
  // fusion-dark is always dark and fusion-light never. "system" follows the second argument, and
  // an unknown name is light.
  EXPECT_TRUE(themeIsDark("fusion-dark", false));
  EXPECT_FALSE(themeIsDark("fusion-light", true));
  EXPECT_TRUE(themeIsDark("system", true));
  EXPECT_FALSE(themeIsDark("bogus", false));
}

}  // namespace
}  // namespace vesk::guiutil
