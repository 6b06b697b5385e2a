#pragma once
// The application's look: Qt's Fusion style with our light or dark palette,
// following the desktop's light/dark switch while "system" is chosen.
// GUI thread only, except where a function says otherwise.
#include <QPalette>
#include <functional>
#include <string_view>

#include "guiutil/theme_choice.h"

class QApplication;

namespace vesk::gui {

QPalette lightPalette();
QPalette darkPalette();

// Before any theme applies: whether the system's own palette is dark.
void captureSystemAppearance();
// The dark-system flag from a palette the system chose. Any thread.
void rememberOSAppearance(const QPalette& palette);
// The desktop's colour-scheme preference as the XDG portal reports it:
// 1 dark, 2 light, 0 none (the captured palette decides). Re-applies the
// current theme.
void setDesktopColorScheme(unsigned scheme);

// Follows system palette changes and the desktop portal's colour scheme.
void installThemeGuard(QApplication* app);

void applyTheme(std::string_view theme);
// The theme of this run ("system" until one is applied). Any thread.
guiutil::Theme currentTheme();
// Whether the application's window colour is dark now.
bool uiLooksDark();

// Run after every theme change: views restyle what they computed from the
// palette (icons, list and panel styles, compare colours). One hook.
void setThemeRestyleHook(std::function<void()> hook);

}  // namespace vesk::gui
