#pragma once
// Keeps the settings column's content within its fixed width, so no control
// is cut off at the right edge by a larger font, a wider style or a longer
// translation. GUI thread only.
#include "gui/mainwindow/main_window_ui.h"

namespace vesk::gui {

// Lets the column's combo boxes narrow below their longest entry, wraps a
// form row's field below its label when both do not fit side by side, and
// lays the metadata check boxes out in one column while two do not fit.
// Call once, after the tree is built.
void fitSettingsColumn(MainWindowUi& ui);

}  // namespace vesk::gui
