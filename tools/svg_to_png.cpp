// Build-time helper: rasterises one SVG of the icon set to a square PNG, so
// the program's and the desktop's bitmaps come from the same renderer as the
// icons drawn in the window. Usage: svg_to_png INPUT.svg SIZE OUTPUT.png
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: svg_to_png INPUT.svg SIZE OUTPUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  QSvgRenderer svg{QString::fromLocal8Bit(argv[1])};
  if (!svg.isValid() || size <= 0 || size > 4096) {
    std::fprintf(stderr, "svg_to_png: cannot render %s at %s\n", argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  svg.render(&painter, QRectF(0, 0, size, size));
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "svg_to_png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
