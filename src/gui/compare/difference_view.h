#pragma once
// The picture of the differences view: the original in dimmed grey with the
// per-pixel difference laid over it as heat (nothing where the images agree,
// purple through red to yellow where they differ most). Any thread.
#include <QColor>
#include <QImage>
#include <span>

namespace vesk::gui {

// The overlay colour of a difference v in [0, 1], with its opacity.
QColor differenceHeat(double v);

// The original (any format, converted here) dimmed to grey under the heat of
// `map`, one value in [0, 1] per pixel, row by row at width x height; the
// original is scaled to that size when it differs. A null image when the
// sizes are not positive or the map is too short.
QImage differenceImage(const QImage& original, std::span<const float> map, int width, int height);

}  // namespace vesk::gui
