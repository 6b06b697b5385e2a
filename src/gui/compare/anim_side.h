#pragma once
// One side of the compare canvas: the frames of a decoded image, each as a
// stack of ever smaller copies, with the animation's timing.
//
// Threads: sides are built on any thread (the preview job's) and then handed
// to the canvas, which uses them on the GUI thread only. They hold QImages,
// never QPixmaps, so building them needs no GUI thread.
#include <QImage>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"

namespace vesk::imaging {
class AnimationBuffer;
}

namespace vesk::gui {

// One frame at several resolutions in a format that paints without
// conversion (RGB32, or ARGB32_Premultiplied when it has transparency).
// Level 0 is the frame; each further level halves the previous one (rounding
// down), built on first use and never with an edge below 64 pixels.
struct MipStack {
  std::vector<QImage> levels;
  int width = 0, height = 0;  // of level 0

  // Level `want`, or the deepest level allowed when that is shallower;
  // builds the missing levels. A null image when the stack is empty.
  const QImage& level(int want);
};

// One side's image: one stack per frame (at least one), a delay per frame in
// milliseconds (as stored: a value below 1 means "unset"), the loop count
// (0 = forever), and the first frame's size.
struct AnimSide {
  std::vector<MipStack> frames;
  std::vector<int> delays;
  int loop = 0;
  int width = 0, height = 0;

  bool animated() const { return frames.size() > 1; }
};

// A stack over `frame`, converted once to a paint format.
MipStack newMipStack(QImage frame);

// A side of `frames` (null frames skipped) with their delays, padded with
// "unset" or cut to one per frame; null when no frame is left.
std::unique_ptr<AnimSide> newAnimSide(std::vector<QImage> frames, std::vector<int> delays, int loop);

// 8-bit RGB (3 bands) or RGBA (4 bands) pixels, rows of width * bands bytes
// without padding, as an image that owns a converted copy; `data` may be
// freed afterwards.
// Errors: "empty pixel buffer", "unsupported band count: N", "pixel buffer
// too short: HAVE < NEED", "QImage wrap failed" (also when the copy cannot
// be allocated).
Result<QImage> pixelsToImage(std::span<const std::uint8_t> data, int width, int height, int bands);

// Every frame of buf as a side with its delays and loop count; the side owns
// copies, so buf may be closed afterwards. Any thread.
// Errors: "empty animation buffer" when it has no frame or no positive size,
// else the first failing frame's pixelsToImage error.
Result<std::unique_ptr<AnimSide>> animationToSide(const imaging::AnimationBuffer& buf);

}  // namespace vesk::gui
