#pragma once
// Pixel export for display: an Image (or a file) as plain 8-bit sRGB RGB or
// RGBA pixels in memory. All frames of an animation are rendered in one pass
// into one native block, downscaled when a memory budget asks for it, and
// handed over without copying; the block lives until AnimationBuffer::Close
// or destruction.
//
// Threads: exports run on any thread (typically a background one); the
// progress callback runs on libvips' threads and must only post work. A
// finished AnimationBuffer may be moved to another thread; it is not shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "imaging/image.h"
#include "imaging/native_buffer.h"
#include "imaging/progress.h"

namespace vesk::imaging {

struct ExportOptions {
  // Budget in bytes for the pixels of an animation; <= 0: none. Stills are
  // never downscaled.
  int MaxBytes = 0;
  // Downscaling never takes the longer frame edge below this (pixels).
  int MinEdge = 0;
};

// One frame of interleaved 8-bit samples, rows of Width * Bands bytes with no
// padding. Either a view into an AnimationBuffer (Owner empty, valid until
// that buffer is closed) or self-owned (Owner keeps Data alive, copies share
// it).
struct PixelBuffer {
  std::span<const std::uint8_t> Data;
  int Width = 0;
  int Height = 0;
  int Bands = 0;
  std::shared_ptr<const void> Owner;

  bool empty() const { return Data.empty(); }
  int Stride() const { return Width * Bands; }
};

// All frames of an image, top to bottom, as 3 (RGB) or 4 (RGBA) interleaved
// 8-bit sRGB bands. Data is exactly Width * PageHeight * NPages * Bands bytes
// of native memory owned here. Move-only; destruction closes.
class AnimationBuffer {
 public:
  AnimationBuffer() = default;
  ~AnimationBuffer() { Close(); }
  AnimationBuffer(AnimationBuffer&& o) noexcept;
  AnimationBuffer& operator=(AnimationBuffer&& o) noexcept;
  AnimationBuffer(const AnimationBuffer&) = delete;
  AnimationBuffer& operator=(const AnimationBuffer&) = delete;

  std::span<const std::uint8_t> Data;
  int Width = 0;
  int PageHeight = 0;
  int NPages = 0;  // 1 for a still
  int Bands = 0;
  std::vector<int> Delays;  // milliseconds per frame, as stored (may be empty)
  int Loop = 0;             // "loop" of the image, 0 when absent
  bool Downscaled = false;  // frames were reduced to meet the budget

  // A view of frame index (no copy); empty for an index outside the frames,
  // a PageHeight below 1 or Data too short.
  PixelBuffer Frame(int index) const;
  bool IsAnimated() const { return NPages > 1; }
  // The frame's delay when positive; else the last delay when positive; else
  // 100 ms.
  int DelayMs(int index) const;
  // Frees the native pixels and empties Data; safe to call twice.
  void Close();

 private:
  friend Result<AnimationBuffer> ExportAnimationOpts(Image& im, const ExportOptions& opts);
  friend Result<PixelBuffer> ExportPixels(Image& im);
  NativeBuffer pixels_;
};

// Describes the file as loaded (not as exported).
struct DisplayInfo {
  std::string FormatName;
  int BitsPerPixel = 0;
  int Width = 0;
  int Height = 0;  // page height
};

struct LoadedAnimation {
  DisplayInfo Info;
  AnimationBuffer Buffer;
};

// The frame size an animation of frames frames is reduced to so that its
// pixels fit opts.MaxBytes (the longer edge never below opts.MinEdge), with
// the aspect ratio kept; the size itself when it fits or there is no budget.
ImageSize fitToBudget(int width, int pageHeight, int frames, int bands, const ExportOptions& opts);

// Exports every frame of im for display. CMYK and ICC-tagged images are
// converted through their profile, others through libvips' colourspace;
// 16-bit data is scaled to 8 bits. The image's OnProgress receives 0..100
// while pixels render.
// Errors: "image is nil", "srgb transform failed: ...", "colourspace to sRGB
// failed: ...", "cast to uchar failed: ...", "unsupported band count for
// display: N", "display export requires uchar pixels", "failed to scale
// animation for display: ...", "write_to_memory failed: ...", "pixel buffer
// too small: got N want >= M".
Result<AnimationBuffer> ExportAnimationOpts(Image& im, const ExportOptions& opts);
// ExportAnimationOpts without a budget.
Result<AnimationBuffer> ExportAnimation(Image& im);
// The first frame alone, self-owned. A still hands over its rendered block
// (no second copy); an animation copies its first frame. An image without
// frames gives an empty buffer and no error.
Result<PixelBuffer> ExportPixels(Image& im);

// Loads path with all pages, exports it with progress reported to the
// callback (may be empty), and describes the file.
Result<LoadedAnimation> LoadAnimationOpts(const std::string& path, const ExportOptions& opts,
                                          ProgressFunc progress);

}  // namespace vesk::imaging
