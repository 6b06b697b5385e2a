#pragma once
// Fusion with our own touches, drawn from the palette of the moment so both
// themes get them: a group box's title check box (an operation's on/off
// switch) drawn as a switch, buttons in a segmented row joined into one
// control with the checked segment filled (a segment without text shows its
// icon centred), and slimmer scroll bars. GUI
// thread only.
#include <QProxyStyle>

namespace vesk::gui {

class ChromeStyle : public QProxyStyle {
 public:
  ChromeStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

// Whether `w` is one button of a segmented row (a frame named "...Segments").
bool isSegmentButton(const QWidget* w);

}  // namespace vesk::gui
