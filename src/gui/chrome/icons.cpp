/*
 * Hands out the icon set as QIcons backed by one engine that renders the SVG at the requested
 * device-pixel size on each request. renderer() parses each drawing once and remembers a failure
 * as null, so hasIcon, isNull and painting share one lookup, and make() returns a null QIcon for a
 * name without a drawing. For each mode the engine takes a tint and opacity from its paint kind
 * and, for palette icons, from the application palette read at that moment. It renders through
 * render() and caches the pixmap under a key of name, size, tint and opacity, so a theme change
 * gives a new key.
 */
#include "gui/chrome/icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <algorithm>
#include <memory>

namespace vesk::gui {

namespace {

// What a disabled icon keeps of its colour when the palette offers no
// disabled colour of its own (and for icons in fixed or own colours).
constexpr qreal kDisabledOpacity = 0.4;

QString resourcePath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

// One renderer per drawing, parsed once: icons are painted on every repaint.
QSvgRenderer* renderer(const QString& name) {
  // Entries are never removed, so the raw pointers handed out stay valid. A failed name is stored
  // as null, so its file check and parse are not repeated.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> loaded;
  if (auto it = loaded.constFind(name); it != loaded.constEnd()) return it->get();
  auto svg = std::make_shared<QSvgRenderer>();
  const QString path = resourcePath(name);
  // An empty name, a missing resource or an SVG that fails to load or validate all become a cached
  // null.
  if (name.isEmpty() || !QFile::exists(path) || !svg->load(path) || !svg->isValid()) svg.reset();
  loaded.insert(name, svg);
  return svg.get();
}

QImage render(QSvgRenderer* svg, QSize pixels, const QColor& tint, qreal opacity) {
  if (svg == nullptr || pixels.isEmpty()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The drawing fills the largest centred square: 32 x 20 pixels gives side 20 and box (6, 0, 20,
  // 20).
  const int side = std::min(pixels.width(), pixels.height());
  const QRectF box((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side);
  QPainter p(&image);
  svg->render(&p, box);
  // The renderer sets the painter's opacity itself; fading comes after.
  if (tint.isValid()) {
    // Keeps the drawing's coverage, takes the colour (and its alpha) from the tint.
    QColor ink = tint;
    // The tint's alpha is scaled by the opacity: a fully opaque tint at opacity 0.4 paints at
    // alpha 0.4.
    ink.setAlphaF(tint.alphaF() * opacity);
    // SourceIn keeps each pixel's alpha from the drawing and takes the colour from the ink, so
    // black line art becomes the tint with its antialiasing intact.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), ink);
  } else if (opacity < 1) {
    // DestinationIn scales the existing alpha by the fill's alpha (0.4 gives 102 of 255) and keeps
    // the drawing's own colours.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(image.rect(), QColor(0, 0, 0, qRound(255 * opacity)));
  }
  return image;
}

// Holds only the name and how to colour it. Pixels are made on demand, so one QIcon serves any
// size, ratio and theme.
class SetIconEngine final : public QIconEngine {
 public:
  enum class Paint { Palette, Fixed, Own };

  SetIconEngine(QString name, Paint how, QPalette::ColorRole role, QColor fixed)
      : name_(std::move(name)), how_(how), role_(role), fixed_(std::move(fixed)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const QPaintDevice* device = painter->device();
    // The device's ratio is used when there is a device, else the application's. A 16 x 16 rect at
    // ratio 2 renders 32 x 32 pixels, and tagging the ratio draws them back at 16 logical pixels.
    const qreal dpr = device != nullptr ? device->devicePixelRatioF() : qApp->devicePixelRatio();
    QPixmap pm = devicePixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect.topLeft(), pm);
  }

  // Scalable: any size asked for is the size given.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return devicePixmap(size, mode, state);
  }

  // Qt 6.4's QIcon::pixmap asks with the size already in device pixels.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm = devicePixmap(size, mode, state);
    pm.setDevicePixelRatio(scale);
    return pm;
  }

  QString key() const override { return QStringLiteral("vesk-set"); }
  QString iconName() override { return name_; }
  bool isNull() override { return renderer(name_) == nullptr; }
  // Goes through the private copy constructor; the copy shares the cached renderer through the
  // name.
  QIconEngine* clone() const override { return new SetIconEngine(*this); }

  void virtual_hook(int id, void* data) override {
    switch (id) {
      case QIconEngine::ScaledPixmapHook: {
        // QIcon asks with the size already in device pixels; it sets the
        // pixmap's ratio itself.
        auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
        arg->pixmap = devicePixmap(arg->size, arg->mode, arg->state);
        break;
      }
      case QIconEngine::IsNullHook:
        *static_cast<bool*>(data) = isNull();
        break;
      default:
        QIconEngine::virtual_hook(id, data);
    }
  }

 private:
  SetIconEngine(const SetIconEngine&) = default;

  // The tint and opacity of one mode, read from the palette when painted.
  std::pair<QColor, qreal> look(QIcon::Mode mode) const {
    const bool disabled = mode == QIcon::Disabled;
    // An invalid colour makes render() keep the drawing's own colours; disabled fades through
    // opacity.
    if (how_ == Paint::Own) return {QColor(), disabled ? kDisabledOpacity : 1.0};
    if (how_ == Paint::Fixed) return {fixed_, disabled ? kDisabledOpacity : 1.0};
    const QPalette palette = QGuiApplication::palette();
    const QColor normal = palette.color(QPalette::Normal, role_);
    // Selected ignores the role and always uses the normal HighlightedText colour.
    if (mode == QIcon::Selected) return {palette.color(QPalette::Normal, QPalette::HighlightedText), 1.0};
    if (!disabled) return {normal, 1.0};
    const QColor greyed = palette.color(QPalette::Disabled, role_);
    // A distinct disabled colour is used as is. When the palette gives the same colour for both,
    // the normal colour is faded to 0.4 of its alpha in the tint itself.
    if (greyed != normal) return {greyed, 1.0};
    QColor faded = normal;
    faded.setAlphaF(normal.alphaF() * kDisabledOpacity);
    return {faded, 1.0};
  }

  QPixmap devicePixmap(QSize pixels, QIcon::Mode mode, QIcon::State) const {
    QSvgRenderer* svg = renderer(name_);
    if (svg == nullptr || pixels.isEmpty()) return {};
    const auto [tint, opacity] = look(mode);
    // Tint (as hex ARGB, or "own") and opacity are part of the key, so each theme and mode gets
    // its own entry. Icons with the same name, size and look share one pixmap.
    const QString cacheKey = QStringLiteral("vesk-icon:%1:%2x%3:%4:%5")
                                 .arg(name_)
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(tint.isValid() ? tint.name(QColor::HexArgb) : QStringLiteral("own"))
                                 .arg(opacity);
    QPixmap pm;
    if (QPixmapCache::find(cacheKey, &pm)) return pm;
    pm = QPixmap::fromImage(render(svg, pixels, tint, opacity));
    QPixmapCache::insert(cacheKey, pm);
    return pm;
  }

  QString name_;
  Paint how_;
  QPalette::ColorRole role_;
  QColor fixed_;
};

// A name without a drawing gives a null QIcon. Otherwise the QIcon takes the new engine.
QIcon make(const QString& name, SetIconEngine::Paint how, QPalette::ColorRole role, const QColor& fixed) {
  if (!hasIcon(name)) return {};
  return QIcon(new SetIconEngine(name, how, role, fixed));
}

}  // namespace

bool hasIcon(const QString& name) { return renderer(name) != nullptr; }

QIcon themedIcon(const QString& name, QPalette::ColorRole role) {
  return make(name, SetIconEngine::Paint::Palette, role, QColor());
}

QIcon tintedIcon(const QString& name, const QColor& colour) {
  return make(name, SetIconEngine::Paint::Fixed, QPalette::NoRole, colour);
}

QIcon colourIcon(const QString& name) {
  return make(name, SetIconEngine::Paint::Own, QPalette::NoRole, QColor());
}

QImage renderIcon(const QString& name, QSize pixels, const QColor& tint) {
  // Opacity is always 1 here; an invalid tint keeps the drawing's own colours.
  return render(renderer(name), pixels, tint, 1.0);
}

}  // namespace vesk::gui
