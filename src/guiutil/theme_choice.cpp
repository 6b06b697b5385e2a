/*
 * Turns stored theme text into one of the three theme names, and decides from it whether the dark
 * palette applies; themeIsDark goes through ParseTheme, so stray case or white space still picks a
 * Fusion palette.
 */
#include "guiutil/theme_choice.h"

#include <algorithm>
#include <cctype>

namespace vesk::guiutil {

Theme ParseTheme(std::string_view text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == kThemeLight || lower == kThemeDark) return lower;
  // Any other text, the empty string included, falls back to following the system.
  return Theme(kThemeSystem);
}

bool themeIsDark(std::string_view theme, bool systemDark) {
  const Theme t = ParseTheme(theme);
  if (t == kThemeDark) return true;
  if (t == kThemeLight) return false;
  return systemDark;
}

}  // namespace vesk::guiutil
