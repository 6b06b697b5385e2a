#pragma once
// Every top-level window is repainted after a screen appears or goes, a
// screen's geometry, scale or pixel ratio changes, the application becomes
// active again or the font changes: cached scaled pictures and drawn marks
// follow at once. GUI thread only.
class QApplication;

namespace vesk::gui {

void installRepaintHooks(QApplication* app);
// What the hooks run: update() on every top-level widget.
void repaintTopLevelWindows();

}  // namespace vesk::gui
