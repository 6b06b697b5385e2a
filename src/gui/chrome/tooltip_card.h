#pragma once
// Tooltips drawn as cards: an arrow pointing at the control, an optional
// bold title (the text's first paragraph when it has more than one), the
// body, and links opened through the desktop. Replaces Qt's plain tooltips
// application-wide; the texts stay the widgets' own tool tips, so screen
// readers read them as before. GUI thread only.
#include <QString>

class QApplication;
class QWidget;

namespace vesk::gui {

// From now on every widget tooltip shows as a card.
void installTooltipCards(QApplication* app);
// Shows `text` as a card pointing at `anchor` (an empty text hides it).
void showTooltipCard(QWidget* anchor, const QString& text);
void hideTooltipCard();
// The card shown now, if any (tests).
QWidget* currentTooltipCard();

}  // namespace vesk::gui
