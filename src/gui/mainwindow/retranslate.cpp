// The built-in English texts of the main window, through Qt's translation
// call. They stand until applyTranslations replaces them with the catalog's
// texts for the current language, and they equal the English catalog's.
#include <QCoreApplication>

#include "base/version.h"
#include "gui/mainwindow/window_texts.h"

namespace vesk::gui {

void MainWindowUi::Retranslate() {
  // The product's name is not translated.
  MainWindow->setWindowTitle(QString::fromUtf8(kProductName));
  setWindowTexts(*this, [](const WindowText& t, const i18n::Data& data) {
    const QString english = QCoreApplication::translate("MainWindow", std::string(t.english).c_str());
    if (data.empty()) return english;
    auto filled = i18n::fillTemplate(english.toStdString(), data);
    return filled ? QString::fromStdString(*filled) : english;
  });
}

}  // namespace vesk::gui
