/*
 * Decides where the main window opens and what is saved when it closes. Saved client rectangles
 * are grown by frame insets into frame rectangles and tested against the available screen areas. A
 * placement whose frame fits is kept, and one overlapping a screen big enough for it is moved by
 * clampWindowToScreen without resizing. Anything else falls back to a centred default on the first
 * area. believableFrameInsets and windowFrameInsets turn what the toolkit reports into the insets
 * the other functions take. Area order matters: the first area sets the default and minimum sizes,
 * and the first one holding the window's centre wins.
 */
#include "guiutil/window_placement.h"

#include <algorithm>

namespace vesk::guiutil {

namespace {

// Coordinates are widened to long long so adding insets and sizes to int screen values cannot
// overflow.
struct rect {
  long long x = 0, y = 0, w = 0, h = 0;
};

// The client rectangle grown by the insets on each side, e.g. client {100,100,800,600} with insets
// {8,40,8,8} gives frame {92,60,816,648}.
rect frameOf(const windowPlacement& p, frameInsets in) {
  return {static_cast<long long>(p.X) - in.Left, static_cast<long long>(p.Y) - in.Top,
          static_cast<long long>(p.Width) + in.Left + in.Right,
          static_cast<long long>(p.Height) + in.Top + in.Bottom};
}

// Edges are inclusive: a rectangle ending exactly on the area's right or bottom edge still counts
// as inside.
bool contains(const screenArea& a, const rect& r) {
  return r.x >= a.X && r.y >= a.Y && r.x + r.w <= static_cast<long long>(a.X) + a.W &&
         r.y + r.h <= static_cast<long long>(a.Y) + a.H;
}

// Half-open test, so a point on the shared edge of two side-by-side areas belongs only to the
// right or lower one.
bool containsPoint(const screenArea& a, long long x, long long y) {
  return x >= a.X && x < static_cast<long long>(a.X) + a.W && y >= a.Y &&
         y < static_cast<long long>(a.Y) + a.H;
}

// Strict overlap: rectangles that only touch along an edge do not intersect.
bool intersects(const screenArea& a, const rect& r) {
  return r.x < static_cast<long long>(a.X) + a.W && a.X < r.x + r.w &&
         r.y < static_cast<long long>(a.Y) + a.H && a.Y < r.y + r.h;
}

bool validInsets(frameInsets in) { return in.Left >= 0 && in.Top >= 0 && in.Right >= 0 && in.Bottom >= 0; }

// Accepts insets only when every side is within 0..kLargestFrameInset and at least one side is
// non-zero; all-zero insets are rejected too.
bool believable(frameInsets in) {
  const int parts[] = {in.Left, in.Top, in.Right, in.Bottom};
  bool anyNonZero = false;
  for (int v : parts) {
    if (v < 0 || v > kLargestFrameInset) return false;
    anyNonZero = anyNonZero || v != 0;
  }
  return anyNonZero;
}

// The centre uses integer halves of the size; the first area in vector order that contains it
// wins, and nullptr means the centre is on no screen.
const screenArea* areaHoldingCentre(const windowPlacement& p, const std::vector<screenArea>& areas) {
  const long long cx = static_cast<long long>(p.X) + p.Width / 2;
  const long long cy = static_cast<long long>(p.Y) + p.Height / 2;
  for (const screenArea& a : areas)
    if (containsPoint(a, cx, cy)) return &a;
  return nullptr;
}

}  // namespace

// Native margins win over the geometry difference when both are believable; when neither is, the
// result is nullopt.
std::optional<frameInsets> believableFrameInsets(std::optional<frameInsets> nativeMargins,
                                                 std::optional<frameInsets> geometryDifference) {
  if (nativeMargins && believable(*nativeMargins)) return nativeMargins;
  if (geometryDifference && believable(*geometryDifference)) return geometryDifference;
  return std::nullopt;
}

// Raised side by side, e.g. reported {10,32,10,10} becomes {10,40,10,10}.
frameInsets windowFrameInsets(std::optional<frameInsets> reported) {
  if (!reported) return kAssumedFrameInsets;
  return {std::max(reported->Left, kAssumedFrameInsets.Left),
          std::max(reported->Top, kAssumedFrameInsets.Top),
          std::max(reported->Right, kAssumedFrameInsets.Right),
          std::max(reported->Bottom, kAssumedFrameInsets.Bottom)};
}

// Only the first area counts. The minimum is that area less the frame, capped at 720x480: an
// 800x500 area with insets {8,40,8,8} gives {720,452}. A side that would be zero or negative falls
// back to the whole area's extent.
clientSize minimumSizeForScreens(const std::vector<screenArea>& areas, frameInsets insets) {
  if (areas.empty()) return {kMinimumClientWidth, kMinimumClientHeight};
  const screenArea& a = areas.front();
  int w = a.W - insets.Left - insets.Right;
  int h = a.H - insets.Top - insets.Bottom;
  if (w <= 0) w = a.W;
  if (h <= 0) h = a.H;
  return {std::min(w, kMinimumClientWidth), std::min(h, kMinimumClientHeight)};
}

// Negative insets or an empty frame never fit, whatever the areas.
bool clientFrameFits(const windowPlacement& client, frameInsets insets,
                     const std::vector<screenArea>& areas) {
  if (!validInsets(insets)) return false;
  const rect frame = frameOf(client, insets);
  if (frame.w <= 0 || frame.h <= 0) return false;
  return std::ranges::any_of(areas, [&](const screenArea& a) { return contains(a, frame); });
}

// Without areas the window sits at the origin with the default size. Otherwise the default client
// size is shrunk to the first area less its frame. Example: area {0,0,1920,1080}, insets
// {8,40,8,8} gives client 1160x740, frame 1176x788, X = (1920-1176)/2+8 = 380, Y = (1080-788)/2+40
// = 186.
windowPlacement defaultWindowPlacement(const std::vector<screenArea>& areas, frameInsets insets) {
  if (areas.empty()) return {0, 0, kDefaultClientWidth, kDefaultClientHeight, false, true};
  const screenArea& a = areas.front();
  int w = a.W - insets.Left - insets.Right;
  int h = a.H - insets.Top - insets.Bottom;
  if (w <= 0) w = a.W;
  if (h <= 0) h = a.H;
  w = std::min(w, kDefaultClientWidth);
  h = std::min(h, kDefaultClientHeight);
  windowPlacement p{0, 0, w, h, false, true};
  const int frameW = w + insets.Left + insets.Right;
  const int frameH = h + insets.Top + insets.Bottom;
  // Centres the whole frame when it fits; with negative insets or a frame larger than the area,
  // only the client is centred and the frame may stick out.
  if (validInsets(insets) && frameW <= a.W && frameH <= a.H) {
    p.X = a.X + (a.W - frameW) / 2 + insets.Left;
    p.Y = a.Y + (a.H - frameH) / 2 + insets.Top;
  } else {
    p.X = a.X + (a.W - w) / 2;
    p.Y = a.Y + (a.H - h) / 2;
  }
  return p;
}

// Returns p unchanged whenever it cannot act: an invalid or empty placement, negative insets, a
// centre on no area, or a frame larger than that area.
windowPlacement clampWindowToScreen(const windowPlacement& p, const std::vector<screenArea>& areas,
                                    frameInsets insets) {
  if (!p.Valid || p.Width <= 0 || p.Height <= 0 || !validInsets(insets)) return p;
  const screenArea* a = areaHoldingCentre(p, areas);
  if (!a) return p;
  const rect frame = frameOf(p, insets);
  if (frame.w > a->W || frame.h > a->H) return p;
  // Clamps the frame's left edge into [a.X, a.X+a.W-frame.w]. Example: area width 1920 at 0,
  // client X=1600 W=400, side insets 8: frame x 1592, width 416, clamped to 1504, so X becomes
  // 1512.
  const long long left = std::min(std::max(frame.x, static_cast<long long>(a->X)), a->X + a->W - frame.w);
  const long long top = std::min(std::max(frame.y, static_cast<long long>(a->Y)), a->Y + a->H - frame.h);
  windowPlacement out = p;
  out.X = static_cast<int>(left + insets.Left);
  out.Y = static_cast<int>(top + insets.Top);
  return out;
}

// Works on the area holding the centre alone, so the result never lands on a different screen.
std::optional<windowPlacement> shiftFrameOntoScreen(const windowPlacement& p,
                                                    const std::vector<screenArea>& areas,
                                                    frameInsets insets) {
  const screenArea* a = areaHoldingCentre(p, areas);
  if (!a) return std::nullopt;
  const std::vector<screenArea> only{*a};
  windowPlacement shifted = clampWindowToScreen(p, only, insets);
  // The clamp returns its input unchanged when it cannot move it, so this fit test is what reports
  // failure.
  if (!clientFrameFits(shifted, insets, only)) return std::nullopt;
  return shifted;
}

// A saved placement that already fits is returned untouched, maximised flag included.
windowPlacement resolveWindowPlacement(const windowPlacement& saved, const std::vector<screenArea>& areas,
                                       frameInsets insets) {
  if (!saved.Valid) return defaultWindowPlacement(areas, insets);
  if (clientFrameFits(saved, insets, areas)) return saved;
  if (saved.Width > 0 && saved.Height > 0) {
    // A window partly off a screen that can hold it is moved, keeping its
    // size; the area must overlap it so a window on a screen that is gone
    // does not count.
    const rect client{saved.X, saved.Y, saved.Width, saved.Height};
    // Compares the client size, not the frame, with each area; the shift that follows uses the
    // area holding the centre, which need not be the one found here.
    const bool someArea = std::ranges::any_of(areas, [&](const screenArea& a) {
      return a.W >= saved.Width && a.H >= saved.Height && intersects(a, client);
    });
    if (someArea)
      if (auto shifted = shiftFrameOntoScreen(saved, areas, insets)) return *shifted;
  }
  // The default keeps only the saved maximised state.
  windowPlacement p = defaultWindowPlacement(areas, insets);
  p.Maximized = saved.Maximized;
  return p;
}

windowPlacement captureWindowPlacement(const windowState& s) {
  windowPlacement p;
  if (s.maximized || s.fullScreen) {
    // A maximised or full-screen window saves its remembered normal placement when that is valid
    // with a positive size, else the toolkit's restored geometry. Only maximised, not full screen,
    // is recorded in Maximized.
    p = s.normal.Valid && s.normal.Width > 0 && s.normal.Height > 0 ? s.normal : s.restored;
    p.Maximized = s.maximized;
  } else {
    // A window with no positive current size saves its remembered normal placement instead.
    p = s.current.Width > 0 && s.current.Height > 0 ? s.current : s.normal;
    p.Maximized = false;
  }
  // Every captured placement is marked valid, whichever source it came from.
  p.Valid = true;
  return p;
}

}  // namespace vesk::guiutil
