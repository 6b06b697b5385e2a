// The style's own touches, painted in both themes: an operation's switch
// (a group box's title check box) and a segmented row's checked segment.
#include "gui/chrome/chrome_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "gui/services/theme.h"

namespace vesk::gui {

class ChromeStyleTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void switchesAndSegmentsFollowTheTheme_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << QStringLiteral("fusion-light");
    QTest::newRow("dark") << QStringLiteral("fusion-dark");
  }
  void switchesAndSegmentsFollowTheTheme() {
    QFETCH(QString, theme);
    applyTheme(theme.toStdString());
    // The pixel checks below assume ChromeStyle does the painting; if the theme installs another
    // style, this check fails and the test stops.
    QVERIFY(dynamic_cast<ChromeStyle*>(QApplication::style()));
    // These colours are read after applyTheme, because the expected pixels come from the palette
    // that theme just installed.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor button = QApplication::palette().color(QPalette::Button);

    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* box = new QGroupBox(QStringLiteral("Resize"), &top);
    box->setCheckable(true);
    box->setChecked(true);
    box->setLayout(new QVBoxLayout);
    box->layout()->addWidget(new QWidget(box));
    layout->addWidget(box);
    auto* row = new QFrame(&top);
    row->setObjectName(QStringLiteral("testSegments"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setSpacing(0);
    QToolButton* segs[3];
    for (QToolButton*& b : segs) {
      b = new QToolButton(row);
      b->setCheckable(true);
      b->setFixedSize(40, 24);
      rowLayout->addWidget(b);
    }
    // Only the middle segment is checked, so segs[1] should paint in the highlight colour and
    // segs[0] in the plain button colour.
    segs[1]->setChecked(true);
    layout->addWidget(row);
    top.show();
    // Waits until the window is exposed, so the layout has given the box and buttons their final
    // geometry before any grab.
    QVERIFY(QTest::qWaitForWindowExposed(&top));

    // The switch is wider than a check box; on, its track's left part (the
    // knob sits right) is the highlight colour.
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_GroupBoxCheckBox;
    // With the group-box option and widget, the indicator must come out wider than the style's
    // default, which has neither; that width tells the switch apart from a plain check box.
    QVERIFY(QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, box) >
            QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth));
    const QRect indicator =
        QApplication::style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box);
    const QImage boxImage = box->grab().toImage();
    // Sampled 5 pixels in from the indicator's left edge, at its vertical centre, inside the
    // track's left part; after unchecking, the same point must differ.
    QCOMPARE(QColor(boxImage.pixel(indicator.left() + 5, indicator.center().y())), highlight);
    box->setChecked(false);
    const QImage offImage = box->grab().toImage();
    QVERIFY(QColor(offImage.pixel(indicator.left() + 5, indicator.center().y())) != highlight);

    QVERIFY(isSegmentButton(segs[0]));
    // (20, 12) is the centre of each 40 x 24 button.
    QCOMPARE(QColor(segs[1]->grab().toImage().pixel(20, 12)), highlight);
    QCOMPARE(QColor(segs[0]->grab().toImage().pixel(20, 12)), button);

    // A segment with an icon and no text shows the icon in its middle.
    QPixmap red(16, 16);
    red.fill(QColor(255, 0, 0));
    segs[2]->setIcon(QIcon(red));
    segs[2]->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    segs[2]->setFixedSize(80, 24);
    // Lets the resize to 80 x 24 and the new icon take effect before the grab.
    QApplication::processEvents();
    const QImage iconImage = segs[2]->grab().toImage();
    // Holds the first and last pure-red columns along row 12; their midpoint must be within 2 of
    // the middle, e.g. an 80-wide grab with red at 32..47 gives 39 against 40.
    int left = -1, right = -1;
    for (int x = 0; x < iconImage.width(); ++x)
      if (QColor(iconImage.pixel(x, 12)) == QColor(255, 0, 0)) {
        if (left < 0) left = x;
        right = x;
      }
    QVERIFY(left >= 0);
    QVERIFY2(std::abs((left + right) / 2 - iconImage.width() / 2) <= 2,
             qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
  }
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::ChromeStyleTest)
#include "chrome_style_test.moc"
