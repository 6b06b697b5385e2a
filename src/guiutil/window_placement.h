#pragma once
// Where the main window opens: restoring a saved placement onto the screens
// that exist now, keeping the whole frame visible, and what is saved when it
// closes. All values are device-independent pixels. Pure; any thread.
#include <optional>
#include <vector>

#include "guiutil/prefs_format.h"

namespace vesk::guiutil {

// The available geometry of one screen (without task bars).
struct screenArea {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const screenArea&) const = default;
};

// The window frame around the client area.
struct frameInsets {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const frameInsets&) const = default;
};

struct clientSize {
  int W = 0, H = 0;
  bool operator==(const clientSize&) const = default;
};

inline constexpr int kDefaultClientWidth = 1160;
inline constexpr int kDefaultClientHeight = 740;
inline constexpr int kMinimumClientWidth = 720;
inline constexpr int kMinimumClientHeight = 480;
// Frames are at least this thick; window managers report them late or not at all.
inline constexpr frameInsets kAssumedFrameInsets{8, 40, 8, 8};
inline constexpr int kLargestFrameInset = 96;

// What the toolkit reports of the frame, when believable: the native frame
// margins first, else the difference between frame and client geometry.
std::optional<frameInsets> believableFrameInsets(std::optional<frameInsets> nativeMargins,
                                                 std::optional<frameInsets> geometryDifference);
// The reported insets raised to the assumed ones; the assumed ones when
// nothing believable is reported.
frameInsets windowFrameInsets(std::optional<frameInsets> reported);

clientSize minimumSizeForScreens(const std::vector<screenArea>& areas, frameInsets insets);
// Whether some area holds the whole frame around `client`.
bool clientFrameFits(const windowPlacement& client, frameInsets insets, const std::vector<screenArea>& areas);
windowPlacement defaultWindowPlacement(const std::vector<screenArea>& areas, frameInsets insets);
// Moves (never resizes) the window so its frame lies inside the area that
// holds its centre, when the frame is small enough to.
windowPlacement clampWindowToScreen(const windowPlacement& p, const std::vector<screenArea>& areas,
                                    frameInsets insets);
std::optional<windowPlacement> shiftFrameOntoScreen(const windowPlacement& p,
                                                    const std::vector<screenArea>& areas, frameInsets insets);
// The placement to open with: the saved one where it still fits, moved onto
// a screen where it can be, else the default keeping the maximised flag.
windowPlacement resolveWindowPlacement(const windowPlacement& saved, const std::vector<screenArea>& areas,
                                       frameInsets insets);

// What the window looks like when it is saved.
struct windowState {
  bool maximized = false;
  bool fullScreen = false;
  windowPlacement normal;    // the remembered normal placement
  windowPlacement restored;  // the toolkit's normal geometry
  windowPlacement current;   // position and size now
};
windowPlacement captureWindowPlacement(const windowState& s);

}  // namespace vesk::guiutil
