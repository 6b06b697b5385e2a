#include "gui/compare/anim_side.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"
#include "guiutil/compare_view.h"
#include "imaging/export.h"

namespace vesk::gui {
namespace {

// Each 2 x 2 block of a 32-bit image averaged into one pixel, rounding to
// nearest; an odd last row or column is dropped. Premultiplied pixels stay
// valid because every channel is averaged alike. Two channels share one
// 32-bit word in 16-bit lanes, so a sum of four cannot carry into the next.
QImage halve(const QImage& src) {
  const int w = src.width() / 2, h = src.height() / 2;
  QImage dst(w, h, src.format());
  if (dst.isNull()) return dst;
  constexpr std::uint32_t kLanes = 0x00ff00ffu;
  for (int y = 0; y < h; y++) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(src.constScanLine(2 * y));
    const auto* b = reinterpret_cast<const std::uint32_t*>(src.constScanLine(2 * y + 1));
    auto* out = reinterpret_cast<std::uint32_t*>(dst.scanLine(y));
    for (int x = 0; x < w; x++) {
      const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
      const std::uint32_t lo = (p0 & kLanes) + (p1 & kLanes) + (p2 & kLanes) + (p3 & kLanes) + 0x00020002u;
      const std::uint32_t hi = ((p0 >> 8) & kLanes) + ((p1 >> 8) & kLanes) + ((p2 >> 8) & kLanes) +
                               ((p3 >> 8) & kLanes) + 0x00020002u;
      out[x] = ((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8);
    }
  }
  return dst;
}

bool opaque(const QImage& rgba8888) {
  for (int y = 0; y < rgba8888.height(); y++) {
    const uchar* row = rgba8888.constScanLine(y);
    for (int x = 0; x < rgba8888.width(); x++)
      if (row[4 * x + 3] != 255) return false;
  }
  return true;
}

QImage toPaintFormat(QImage im) {
  const QImage::Format f = im.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (im.format() == f) return im;
  return im.convertToFormat(f);
}

}  // namespace

const QImage& MipStack::level(int want) {
  static const QImage kNone;
  if (levels.empty()) return kNone;
  while (int(levels.size()) <= want) {
    const int next = int(levels.size());
    if (guiutil::mipEdge(width, next) < guiutil::kMinMipEdge ||
        guiutil::mipEdge(height, next) < guiutil::kMinMipEdge)
      break;
    QImage half = halve(levels.back());
    if (half.isNull()) break;  // out of memory: draw from the finer level
    levels.push_back(std::move(half));
  }
  return levels[std::min<std::size_t>(std::max(want, 0), levels.size() - 1)];
}

MipStack newMipStack(QImage frame) {
  MipStack m;
  if (frame.isNull()) return m;
  m.width = frame.width();
  m.height = frame.height();
  m.levels.push_back(toPaintFormat(std::move(frame)));
  return m;
}

std::unique_ptr<AnimSide> newAnimSide(std::vector<QImage> frames, std::vector<int> delays, int loop) {
  auto side = std::make_unique<AnimSide>();
  for (QImage& f : frames) {
    if (f.isNull()) continue;
    side->frames.push_back(newMipStack(std::move(f)));
  }
  if (side->frames.empty()) return nullptr;
  delays.resize(side->frames.size(), 0);
  side->delays = std::move(delays);
  side->loop = loop;
  side->width = side->frames.front().width;
  side->height = side->frames.front().height;
  return side;
}

Result<QImage> pixelsToImage(std::span<const std::uint8_t> data, int width, int height, int bands) {
  if (width <= 0 || height <= 0 || data.empty()) return fail("empty pixel buffer");
  if (bands != 3 && bands != 4) return fail(sformat("unsupported band count: %d", bands));
  const qsizetype stride = qsizetype(width) * bands;
  const auto need = std::uint64_t(stride) * std::uint64_t(height);
  if (data.size() < need)
    return fail(sformat("pixel buffer too short: %llu < %llu", static_cast<unsigned long long>(data.size()),
                        static_cast<unsigned long long>(need)));
  // Rows are packed, not 4-byte aligned: without the explicit stride an odd
  // width shears the image and reads past the buffer's end.
  const QImage wrapped(data.data(), width, height, stride,
                       bands == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
  if (wrapped.isNull()) return fail("QImage wrap failed");
  // Opaque RGBA paints as RGB32, the format the raster engine copies without
  // blending. The conversion copies, so the result outlives `data`.
  const bool keepAlpha = bands == 4 && !opaque(wrapped);
  QImage owned =
      wrapped.convertToFormat(keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (owned.isNull()) return fail("QImage wrap failed");
  return owned;
}

Result<std::unique_ptr<AnimSide>> animationToSide(const imaging::AnimationBuffer& buf) {
  if (buf.NPages <= 0 || buf.Width <= 0 || buf.PageHeight <= 0) return fail("empty animation buffer");
  std::vector<QImage> frames;
  frames.reserve(buf.NPages);
  for (int i = 0; i < buf.NPages; i++) {
    const imaging::PixelBuffer f = buf.Frame(i);
    Result<QImage> im = pixelsToImage(f.Data, f.Width, f.Height, f.Bands);
    if (!im) return fail(im.error());
    frames.push_back(std::move(*im));
  }
  std::unique_ptr<AnimSide> side = newAnimSide(std::move(frames), buf.Delays, buf.Loop);
  if (!side) return fail("empty animation buffer");
  return side;
}

}  // namespace vesk::gui
