// Tooltips as cards: shown for a widget's tooltip event with title and body,
// coloured by the theme, links opened through the desktop, gone on a click.
#include "gui/chrome/tooltip_card.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "gui/services/theme.h"

namespace vesk::gui {

// Registered as the https URL handler, so an opened link is recorded here instead of reaching a
// browser; QDesktopServices calls "open" by name, so it must stay a slot taking a QUrl.
class LinkRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

class TooltipCardTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // Cards are installed once for the whole application, before any test function runs.
    installTooltipCards(qobject_cast<QApplication*>(QCoreApplication::instance()));
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
  }
  // Hiding the card after every test function keeps currentTooltipCard from carrying over into the
  // next.
  void cleanup() { hideTooltipCard(); }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

  void aToolTipEventShowsACard() {
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* button = new QPushButton(QStringLiteral("Strategy"), &top);
    button->setToolTip(QStringLiteral("Quality strategy\n\nHow the quality is chosen."));
    layout->addWidget(button);
    top.resize(300, 200);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));

    // A ToolTip help event at local point (5, 5) with its global position, as Qt sends on hover;
    // sendEvent delivers it at once, so the card exists on the next line.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    QWidget* card = currentTooltipCard();
    QVERIFY(card);
    const auto labels = card->findChildren<QLabel*>();
    // The tooltip text is split at the blank line: "Quality strategy" becomes the title label and
    // the rest becomes the body.
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->text(), QStringLiteral("Quality strategy"));
    QVERIFY(labels[0]->isVisible());
    QCOMPARE(labels[1]->text(), QStringLiteral("How the quality is chosen."));
    // Below the button, its arrow's tip right under it.
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    QVERIFY(card->geometry().top() > anchor.bottom());
    // The card's top edge is expected 1 to 4 pixels below the button's bottom edge.
    QVERIFY(card->geometry().top() - anchor.bottom() <= 4);

    // The card's ground is the theme's tooltip colour, light and dark.
    applyTheme("fusion-light");
    showTooltipCard(button, QStringLiteral("One paragraph only."));
    // The labels found earlier are used again, so the same card widget is expected; with a single
    // paragraph its title label is hidden.
    QVERIFY(!labels[0]->isVisible());
    QImage light = card->grab().toImage();
    // A point near the left edge, halfway down the card, to sample its background.
    const QPoint ground(4, light.height() / 2);
    QCOMPARE(QColor(light.pixel(ground)), QColor(255, 255, 255));
    applyTheme("fusion-dark");
    showTooltipCard(button, QStringLiteral("One paragraph only."));
    QCOMPARE(QColor(card->grab().toImage().pixel(ground)), QColor(42, 45, 49));
    // Restores the light theme so later tests do not inherit the dark one.
    applyTheme("fusion-light");

    // A click anywhere else closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!currentTooltipCard());
  }

  void linksOpenThroughTheDesktop() {
    QPushButton anchor(QStringLiteral("?"));
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    showTooltipCard(&anchor, QStringLiteral("See <a href=\"https://example.org/help\">the guide</a>."));
    QWidget* card = currentTooltipCard();
    QVERIFY(card);
    // Index 1 is the body label; index 0 is the title.
    QLabel* body = card->findChildren<QLabel*>().at(1);
    QCOMPARE(body->textFormat(), Qt::RichText);
    // With external links off, activation goes through the card, which is expected to pass the URL
    // to the desktop handler and close itself.
    QVERIFY(!body->openExternalLinks());
    QMetaObject::invokeMethod(body, "linkActivated",
                              Q_ARG(QString, QStringLiteral("https://example.org/help")));
    QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/help"))});
    QVERIFY(!currentTooltipCard());
  }

 private:
  LinkRecorder links;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::TooltipCardTest)
#include "tooltip_card_test.moc"
