#pragma once
// Our icon set: SVG drawings built into the program under ":/icons/NAME.svg",
// handed out as QIcons that render the drawing at the size and device pixel
// ratio they are painted at, so they stay sharp at any scale.
//
// Line icons are drawn in black and tinted when painted, from the
// application palette of that moment: they follow a theme change without
// being set again. Status marks and the application icon keep their own
// colours. GUI thread only.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

namespace vesk::gui {

// Whether the set has a drawing of that name ("eye", "status-done").
bool hasIcon(const QString& name);

// A line icon in the palette's `role` colour: the Disabled group's for the
// disabled mode (faded when the palette has no distinct one), HighlightedText
// for the selected mode. Null when the set has no such drawing; name() is
// `name`.
QIcon themedIcon(const QString& name, QPalette::ColorRole role = QPalette::ButtonText);

// A line icon in one colour whatever the palette, for surfaces that keep
// their own colours (the compare view's dark chip); faded when disabled.
QIcon tintedIcon(const QString& name, const QColor& colour);

// An icon in its own colours (status marks, the application icon); faded
// when disabled.
QIcon colourIcon(const QString& name);

// The drawing rendered into `pixels` (device pixels, centred and square), in
// `tint` when it is valid, else in its own colours. A null image when the set
// has no such drawing or the size is empty.
QImage renderIcon(const QString& name, QSize pixels, const QColor& tint = QColor());

}  // namespace vesk::gui
