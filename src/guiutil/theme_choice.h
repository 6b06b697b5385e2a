#pragma once
// The application's looks: follow the system, light or dark. Pure; any thread.
#include <array>
#include <string>
#include <string_view>

namespace vesk::guiutil {

// "system", "fusion-light" or "fusion-dark": the text stored in the preferences.
using Theme = std::string;
inline constexpr std::string_view kThemeSystem = "system";
inline constexpr std::string_view kThemeLight = "fusion-light";
inline constexpr std::string_view kThemeDark = "fusion-dark";
// In the order the settings dialog lists them.
inline constexpr std::array<std::string_view, 3> kThemes{kThemeSystem, kThemeLight, kThemeDark};

// Trimmed and lower-cased; anything but the two Fusion names is "system".
Theme ParseTheme(std::string_view text);

// Whether the dark palette applies, given whether the system looks dark.
bool themeIsDark(std::string_view theme, bool systemDark);

}  // namespace vesk::guiutil
