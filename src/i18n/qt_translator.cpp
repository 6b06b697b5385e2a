#include "i18n/qt_translator.h"

#include <QCoreApplication>
#include <cstring>

#include "i18n/i18n.h"

namespace vesk::i18n {

namespace {

struct QtText {
  const char* context;
  const char* source;
  const char* id;
};

constexpr QtText kQtTexts[] = {
    {"QColorDialog", "Select Color", "ColorDialog.Title"},
    {"QColorDialog", "Hu&e:", "ColorDialog.Hue"},
    {"QColorDialog", "&Sat:", "ColorDialog.Saturation"},
    {"QColorDialog", "&Val:", "ColorDialog.Value"},
    {"QColorDialog", "&Red:", "ColorDialog.Red"},
    {"QColorDialog", "&Green:", "ColorDialog.Green"},
    {"QColorDialog", "Bl&ue:", "ColorDialog.Blue"},
    {"QColorDialog", "A&lpha channel:", "ColorDialog.Alpha"},
    {"QColorDialog", "&HTML:", "ColorDialog.HTML"},
    {"QColorDialog", "&Basic colors", "ColorDialog.BasicColors"},
    {"QColorDialog", "&Custom colors", "ColorDialog.CustomColors"},
    {"QColorDialog", "&Add to Custom Colors", "ColorDialog.AddCustom"},
    {"QColorDialog", "&Pick Screen Color", "ColorDialog.PickScreen"},
    {"QColorDialog", "Cursor at %1, %2\nPress ESC to cancel", "ColorDialog.PickScreenHint"},
    {"QPlatformTheme", "OK", "StandardButton.OK"},
    {"QPlatformTheme", "Cancel", "StandardButton.Cancel"},
    {"QGnomeTheme", "&OK", "StandardButton.OKMnemonic"},
    {"QGnomeTheme", "&Cancel", "StandardButton.CancelMnemonic"},
};

}  // namespace

const char* qtMessageId(const char* context, const char* sourceText) {
  if (!context || !sourceText) return nullptr;
  for (const auto& t : kQtTexts)
    if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0) return t.id;
  return nullptr;
}

QString QtTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                int /*n*/) const {
  if (disambiguation && *disambiguation) return {};
  const char* id = qtMessageId(context, sourceText);
  // A null answer lets Qt use its own English text (or a translator installed
  // before this one), where answering the source text would hide them.
  if (!id) return {};
  return qlocalize(id);
}

bool installQtTranslator() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  static bool installed = false;
  if (installed) return true;
  // Owned by the application object, so it lives exactly as long as Qt uses it.
  auto* translator = new QtTranslator(app);
  QCoreApplication::installTranslator(translator);
  installed = true;
  return true;
}

}  // namespace vesk::i18n
