#pragma once
// Routes the texts of Qt's own dialogs (colour dialog, standard buttons)
// through the message catalogs.
#include <QTranslator>

namespace vesk::i18n {

// Answers the Qt texts it knows with localize() of their message identifier
// and leaves every other text to Qt. Never reports itself empty, so Qt always
// asks it. Thread: whichever thread Qt translates on (look-ups are safe).
class QtTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// The message identifier of a Qt text, or null when it has none.
const char* qtMessageId(const char* context, const char* sourceText);

// Installs one QtTranslator into the running application on the first call;
// later calls do nothing. Returns false when there is no application yet.
// GUI thread.
bool installQtTranslator();

}  // namespace vesk::i18n
