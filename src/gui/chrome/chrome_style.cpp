/*
 * Adds three touches on top of Fusion, each drawn from the palette carried in the style option so
 * both themes get them. drawPrimitive sends a group box's check indicator to drawSwitch, and the
 * button panel of a child of a frame named "...Segments" to drawSegment. drawControl redraws a
 * textless segment's label as icon-only, and pixelMetric sizes the group box indicator to the
 * switch and narrows scroll bars for every widget. The switch constants feed both the metric and
 * the drawing, so the indicator area and the drawn track stay in step.
 */
#include "gui/chrome/chrome_style.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace vesk::gui {

namespace {

// Switch size in pixels: the indicator metric for group boxes, and in drawSwitch the track's width
// cap and, less one, its height.
constexpr int kSwitchWidth = 28;
constexpr int kSwitchHeight = 16;
constexpr int kScrollBarExtent = 12;
constexpr qreal kSegmentRadius = 5;

// A checkable QGroupBox draws its title check box with itself as the widget, so the widget's type
// alone picks out the switch.
bool isGroupBoxSwitch(const QWidget* w) { return qobject_cast<const QGroupBox*>(w) != nullptr; }

void drawSwitch(const QStyleOption* option, QPainter* p) {
  const QPalette& pal = option->palette;
  const bool on = option->state & QStyle::State_On;
  const bool enabled = option->state & QStyle::State_Enabled;
  // The half-pixel inset puts one-pixel antialiased strokes on pixel centres. The track is centred
  // vertically and is 15 px tall, so its radius is 7.5 and the knob is 11 px with a 2 px margin.
  const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF track(r.left(), r.center().y() - kSwitchHeight / 2.0, std::min<qreal>(r.width(), kSwitchWidth),
                     kSwitchHeight - 1);
  const qreal radius = track.height() / 2;
  QColor fill = on ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
  if (!enabled) fill = pal.color(QPalette::Disabled, QPalette::Button).darker(115);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(on ? fill.darker(115) : pal.color(QPalette::Dark), 1));
  p->setBrush(fill);
  p->drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 4;
  // The knob sits 2 px in from the right end when on and from the left when off. With a 28 px
  // rect, the track runs from 0.5 and is 27 wide, so off x = 2.5 and on x = 27.5 - 2 - 11 = 14.5.
  const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
  p->setPen(Qt::NoPen);
  p->setBrush(enabled ? QColor(255, 255, 255) : pal.color(QPalette::Disabled, QPalette::Light));
  p->drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  // The focus ring sits 2 px outside the track, with the radius grown by 2 so the curves stay
  // concentric.
  if (option->state & QStyle::State_HasFocus) {
    p->setPen(QPen(pal.color(QPalette::Highlight), 1));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
  }
  p->restore();
}

// One segment: rounded only on the row's outer ends; the checked one filled
// with the highlight colour.
void drawSegment(const QStyleOption* option, QPainter* p, const QWidget* w) {
  // The ends are found by x position among visible button siblings, not by child order, so a
  // hidden end button leaves the outermost visible one rounded. A lone visible button counts as
  // both first and last. The parent exists because drawPrimitive checks isSegmentButton first.
  const QWidget* row = w->parentWidget();
  const QRect mine = w->geometry();
  bool first = true, last = true;
  for (const QObject* o : row->children()) {
    const auto* other = qobject_cast<const QAbstractButton*>(o);
    if (!other || other == w || !other->isVisible()) continue;
    if (other->geometry().x() < mine.x()) first = false;
    if (other->geometry().x() > mine.x()) last = false;
  }
  const QPalette& pal = option->palette;
  const bool on = option->state & QStyle::State_On;
  const bool enabled = option->state & QStyle::State_Enabled;
  const bool hover = option->state & QStyle::State_MouseOver;
  QColor fill = on ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button);
  // Hover moves an unchecked enabled segment away from its own shade: lighter on dark buttons
  // (lightness under 128), slightly darker on light ones.
  if (!on && hover && enabled) fill = fill.lightness() < 128 ? fill.lighter(125) : fill.darker(106);
  if (!enabled)
    fill = on ? pal.color(QPalette::Disabled, QPalette::Highlight)
              : pal.color(QPalette::Disabled, QPalette::Button);
  const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  // With winding fill, the squaring rectangles merge with the rounded rect instead of cutting
  // holes where they overlap.
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(r, kSegmentRadius, kSegmentRadius);
  // Square off the inner ends.
  if (!first) path.addRect(QRectF(r.left(), r.top(), kSegmentRadius, r.height()));
  if (!last) path.addRect(QRectF(r.right() - kSegmentRadius, r.top(), kSegmentRadius, r.height()));
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(fill);
  // simplified() merges the overlapping subpaths into one outline. Without it the border below
  // would also trace the rectangles' inner edges.
  p->drawPath(path.simplified());
  p->setBrush(Qt::NoBrush);
  p->setPen(QPen(pal.color(QPalette::Dark), 1));
  p->drawPath(path.simplified());
  p->restore();
}

}  // namespace

// Null, a non-button, or a parent that is not a QFrame with a name ending in "Segments" all give
// false.
bool isSegmentButton(const QWidget* w) {
  if (!w || !qobject_cast<const QAbstractButton*>(w)) return false;
  const auto* row = qobject_cast<const QFrame*>(w->parentWidget());
  return row && row->objectName().endsWith(QLatin1String("Segments"));
}

// Fusion is looked up by name and given to QProxyStyle as its base style. Everything not handled
// below falls through to it.
ChromeStyle::ChromeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ChromeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  if (element == PE_IndicatorCheckBox && isGroupBoxSwitch(widget)) {
    drawSwitch(option, painter);
    return;
  }
  // Both panel elements a segment may draw are replaced. Its label and other elements still come
  // from the base style.
  if ((element == PE_PanelButtonTool || element == PE_PanelButtonBevel) && isSegmentButton(widget)) {
    drawSegment(option, painter, widget);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ChromeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  if (element == CE_ToolButtonLabel && isSegmentButton(widget)) {
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        tool && tool->text.isEmpty()) {
      // Text beside the icon with no text puts the icon at the left edge.
      QStyleOptionToolButton centred = *tool;
      // The option is copied so the caller's option is left untouched. Only the style changes, so
      // the base style centres the icon.
      centred.toolButtonStyle = Qt::ToolButtonIconOnly;
      QProxyStyle::drawControl(element, &centred, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int ChromeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // The switch metrics change only for group boxes. The scroll bar extent applies to every widget,
  // including a null one.
  if (isGroupBoxSwitch(widget)) {
    if (metric == PM_IndicatorWidth) return kSwitchWidth;
    if (metric == PM_IndicatorHeight) return kSwitchHeight;
  }
  if (metric == PM_ScrollBarExtent) return kScrollBarExtent;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

}  // namespace vesk::gui
