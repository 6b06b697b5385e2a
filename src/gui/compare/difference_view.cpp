/*
 * Builds the differences picture: a five-stop ramp maps each difference to a colour and an
 * opacity, and differenceImage precomputes 256 ramp colours and blends the matching one over a
 * dimmed grey copy of the original, pixel by pixel. Both functions clamp values to [0, 1] and
 * treat non-finite ones as 0.
 */
#include "gui/compare/difference_view.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk::gui {
namespace {

// A position on the ramp and the colour with its alpha at that position.
struct Stop {
  double at;
  int r, g, b, a;
};
// Transparent where the images agree, so the dimmed original shows through.
constexpr std::array<Stop, 5> kStops = {{{0.0, 0, 0, 0, 0},
                                         {0.25, 120, 40, 160, 120},
                                         {0.5, 220, 60, 60, 190},
                                         {0.75, 250, 150, 30, 230},
                                         {1.0, 255, 240, 120, 255}}};

}  // namespace

// Finds the first stop at or above v and interpolates from the stop before it; for v = 0.6 that is
// stops 0.5 and 0.75, t = 0.4, giving (232, 96, 48, 206).
QColor differenceHeat(double v) {
  v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  size_t i = 1;
  while (i + 1 < kStops.size() && v > kStops[i].at) ++i;
  const Stop& lo = kStops[i - 1];
  const Stop& hi = kStops[i];
  const double t = (v - lo.at) / (hi.at - lo.at);
  const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b), mix(lo.a, hi.a));
}

QImage differenceImage(const QImage& original, std::span<const float> map, int width, int height) {
  if (width <= 0 || height <= 0 || map.size() < size_t(width) * size_t(height) || original.isNull())
    return {};
  QImage base = original.convertToFormat(QImage::Format_RGB32);
  if (base.width() != width || base.height() != height)
    base = base.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A table of the 256 heat colours: the map is read once per pixel.
  std::array<QColor, 256> heat;
  // Entry k holds the colour for k / 255.
  for (int k = 0; k < 256; ++k) heat[size_t(k)] = differenceHeat(k / 255.0);
  QImage out(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(base.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    const float* row = map.data() + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      // Dimmed grey: a third of the luma, so the heat stands out.
      const int grey = qGray(src[x]) / 3;
      const float v = std::isfinite(row[x]) ? std::clamp(row[x], 0.0f, 1.0f) : 0.0f;
      // The value is rounded to its table entry: 0.5 gives 127.5, which rounds to entry 128.
      const QColor& c = heat[size_t(std::lround(v * 255))];
      const int a = c.alpha();
      // Alpha blend onto the grey: alpha 0 leaves the grey, 255 gives the heat colour alone.
      const auto over = [grey, a](int channel) { return (channel * a + grey * (255 - a)) / 255; };
      dst[x] = qRgb(over(c.red()), over(c.green()), over(c.blue()));
    }
  }
  return out;
}

}  // namespace vesk::gui
