// The bar above the compare canvas: which badges show, their looks and their
// tooltips for a pair on screen.
#include "gui/compare/compare_info_bar.h"

#include <QLabel>
#include <QTest>

#include "i18n/i18n.h"

namespace vesk::gui {

class CompareInfoBarTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }

  // fillR is the red channel of the optimized-size badge's fill: 74 for equal sizes, 224 when
  // larger, 52 when smaller. The percentage is the change against the original, e.g. (1100 - 1000)
  // / 1000 = 10.0% and (3000 - 1000) / 3000 = 66.7%.
  void sizeBadge_data() {
    QTest::addColumn<qint64>("orig");
    QTest::addColumn<qint64>("opt");
    QTest::addColumn<int>("fillR");
    QTest::addColumn<QString>("tip");
    QTest::newRow("same size: neutral, plain bytes") << qint64(1000) << qint64(1000) << 74 << "1000 bytes";
    QTest::newRow("10% larger: red, increase")
        << qint64(1000) << qint64(1100) << 224 << "1100 bytes - 10.0% increase";
    QTest::newRow("smaller: green, reduction")
        << qint64(3000) << qint64(1000) << 52 << "1000 bytes - 66.7% reduction";
    // With an original of 0 no percentage is shown, yet the fill is still the red 224.
    QTest::newRow("empty original: no percentage") << qint64(0) << qint64(500) << 224 << "500 bytes";
  }
  void sizeBadge() {
    QFETCH(qint64, orig);
    QFETCH(qint64, opt);
    QFETCH(int, fillR);
    QFETCH(QString, tip);
    CompareInfoBar bar;
    bar.setReady("/pics/a.jpg", "JPEG", 24, orig, 640, 480, "WebP", 32, opt, 640, 480);
    QVERIFY(!bar.optSize()->isHidden());
    QCOMPARE(bar.optSize()->look().fillR, fillR);
    QCOMPARE(bar.optSize()->toolTip(), tip);
    // The original-size badge is hidden exactly when the original size is zero or negative.
    QCOMPARE(bar.origSize()->isHidden(), orig <= 0);
  }

  void badgesAndName() {
    CompareInfoBar bar;
    bar.setReady("/pics/holiday photo.jpg", "JPEG", 24, 2048, 640, 480, "WebP", 0, 1024, 640, 480);
    QCOMPARE(bar.fileNameText(), QStringLiteral("holiday photo.jpg"));
    QCOMPARE(bar.origFormat()->text(), QStringLiteral("JPEG"));
    QCOMPARE(bar.origFormat()->toolTip(), QStringLiteral("24-bit"));
    QCOMPARE(bar.optFormat()->toolTip(), QString());  // no bit depth known
    QCOMPARE(bar.origDims()->text(), QStringLiteral("640x480px"));
    QVERIFY(bar.optDims()->isHidden());  // unchanged dimensions
    // 2048 bytes reads as "2 KB", so kilobytes here are 1024 bytes.
    QCOMPARE(bar.origSize()->text(), QStringLiteral("2 KB"));
    QVERIFY(!bar.optimizedLabel()->isHidden());

    // A second setReady replaces every badge; 320x240 differs from 640x480, so the optimized
    // dimensions show.
    bar.setReady("/pics/a.png", "PNG", 32, 2048, 640, 480, "PNG", 32, 1024, 320, 240);
    QCOMPARE(bar.optDims()->text(), QStringLiteral("320x240px"));
    bar.setOptimizedSize(4096);  // a size-only preview finished
    // 4096 is larger than the original 2048, hence red.
    QCOMPARE(bar.optSize()->look().fillR, 224);
    bar.setOptimizedSize(0);
    QVERIFY(bar.optSize()->isHidden());

    // setPreparing keeps only the file name; the five listed badges and the "optimized" label are
    // hidden.
    bar.setPreparing("/pics/b.gif");
    QCOMPARE(bar.fileNameText(), QStringLiteral("b.gif"));
    for (InfoBadge* b : {bar.origFormat(), bar.origSize(), bar.origDims(), bar.optSize(), bar.optFormat()})
      QVERIFY(b->isHidden());
    QVERIFY(bar.optimizedLabel()->isHidden());
  }
};

}  // namespace vesk::gui

// The moc include is needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(vesk::gui::CompareInfoBarTest)
#include "compare_info_bar_test.moc"
