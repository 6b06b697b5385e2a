#pragma once
// Which icon of our set each action and button of the main window shows, in
// one place. The icons follow the palette by themselves, so they are set
// once. GUI thread only.
#include "gui/mainwindow/main_window_ui.h"

namespace vesk::gui {

// Sets the icons of the tool bar actions, the settings column's buttons and
// the bottom bar. Before the tool bar's buttons are styled: an action with an
// icon shows only its icon there.
void applyWindowIcons(MainWindowUi& ui);

// The Optimize button's icon for the idle (optimize) or running (cancel) state.
void setOptimizeButtonIcon(MainWindowUi& ui, bool running);

}  // namespace vesk::gui
