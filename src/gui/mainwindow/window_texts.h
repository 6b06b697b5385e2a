#pragma once
// Every static text of the main window in one place: its catalog identifier
// and its built-in English, so the built-in texts and the catalog's texts
// cannot name different widgets. GUI thread only.
#include <QString>
#include <functional>
#include <string_view>

#include "gui/mainwindow/main_window_ui.h"
#include "i18n/i18n.h"

namespace vesk::gui {

// One text of the window: the catalog identifier and the English text the
// English catalog holds for it.
struct WindowText {
  std::string_view id;
  std::string_view english;
};

// The text to show for one entry, filled with the template data.
using TextSource = std::function<QString(const WindowText&, const i18n::Data&)>;

// Sets every static text, tool tip, placeholder, group title and accessible
// name of the window from `source`. Widgets whose content is state (combo
// entries, the status line once a list exists) are left to their owners.
void setWindowTexts(MainWindowUi& ui, const TextSource& source);

// The catalog's texts for the current language (i18n::localize).
void applyTranslations(MainWindowUi& ui);

}  // namespace vesk::gui
