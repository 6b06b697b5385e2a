/*
 * Localizes the window's texts by giving setWindowTexts a function that resolves each text's id
 * through i18n::qlocalize.
 */
#include "gui/mainwindow/window_texts.h"

namespace vesk::gui {

void applyTranslations(MainWindowUi& ui) {
  setWindowTexts(ui, [](const WindowText& t, const i18n::Data& data) { return i18n::qlocalize(t.id, data); });
}

}  // namespace vesk::gui
