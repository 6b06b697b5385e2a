// The batch summary: its texts, and which cards and rows it shows.
#include "gui/batch/optimize_summary.h"

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <memory>

#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

using namespace std::chrono;

// Collects the text of every QLabel under the dialog, nested ones included, so the checks below
// match what the dialog shows wherever a label sits in its layout.
QStringList labels(QDialog* d) {
  QStringList out;
  for (QLabel* l : d->findChildren<QLabel*>()) out << l->text();
  return out;
}

}  // namespace

class OptimizeSummaryTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every expected string in these tests is a translated text, so the catalogue must load before
  // any of them is compared.
  void initTestCase() { QVERIFY(i18n::Init()); }

  void elapsed_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 sec";
    // Rounded to whole seconds, 59500 ms becomes 60 s, which is shown as one minute with no "0
    // sec" part.
    QTest::newRow("59.5 s rounds to a minute") << qint64(59500) << "1 min";
    QTest::newRow("minutes and seconds") << qint64(123000) << "2 min 3 sec";
    // 3600400 ms rounds to 3600 s, and the zero minutes and seconds are left out of the text.
    QTest::newRow("an hour and 0.4 s") << qint64(3600400) << "1 hr";
    // 3900000 ms is 65 minutes, split into 1 hour and 5 minutes.
    QTest::newRow("hours and minutes") << qint64(3900000) << "1 hr 5 min";
  }
  void elapsed() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatElapsed(milliseconds(ms)), text);
  }

  void cleanBatch() {
    // 4000 bytes in and 1000 out save 3000 bytes: 3000 / 1024 shows as 2.9 KB, and 1 - 1000 / 4000
    // gives the 0.75 fraction.
    const optimizeSummary s{3, 0, 0, 0, 3, 0, 0, 0, 4000, 1000, seconds(2)};
    QCOMPARE(s.imagesText(), QStringLiteral("3 / 3"));
    QCOMPARE(s.savingsPrimaryText(), QStringLiteral("2.9 KB Saved"));
    QVERIFY(s.savingsIncreaseText().isEmpty());
    QCOMPARE(s.savedFraction(), 0.75);
    std::unique_ptr<QDialog> d(buildOptimizeSummary(nullptr, s));
    const QStringList text = labels(d.get());
    QVERIFY(text.contains(QStringLiteral("Batch processing completed successfully!")));
    QVERIFY(!text.contains(QStringLiteral("ERRORS")));  // no breakdown card
    // The dialog must open at least 720 pixels wide.
    QVERIFY(d->width() >= 720);
  }

  // Outputs larger than the originals: nothing saved, the increase shown,
  // the gauge at 0 %; a skip gives the warning subtitle and its row.
  void grownAndSkipped() {
    // 1000 bytes grew to 1500, so the 500 extra bytes appear as an increase and nothing counts as
    // saved.
    const optimizeSummary s{1, 0, 1, 1, 2, 0, 1, 0, 1000, 1500, seconds(1)};
    QCOMPARE(s.savingsPrimaryText(), QStringLiteral("0 B Saved"));
    QCOMPARE(s.savingsIncreaseText(), QStringLiteral("(+500 B increase)"));
    QCOMPARE(s.savedFraction(), 0.0);
    std::unique_ptr<QDialog> d(buildOptimizeSummary(nullptr, s));
    const QStringList text = labels(d.get());
    QVERIFY(text.contains(QStringLiteral("Batch processing completed with warnings.")));
    QVERIFY(text.contains(QStringLiteral("ERRORS")));
    QVERIFY(text.contains(QStringLiteral("Skipped")));
    QVERIFY(text.contains(QStringLiteral("Size Increased")));
    // With zero original bytes the fraction is 0 rather than a division by zero.
    QCOMPARE(optimizeSummary{}.savedFraction(), 0.0);  // no original bytes
    QCOMPARE((optimizeSummary{0, 1}).subtitle(), QStringLiteral("Batch processing completed with errors."));
  }

  // The images card's icon: a check only when all went well, the error mark
  // only when everything failed.
  void outcome() {
    using O = optimizeSummary::Outcome;
    QCOMPARE((optimizeSummary{3, 0, 0, 0, 3}).outcome(), O::Success);
    QCOMPARE((optimizeSummary{0, 2, 0, 0, 2}).outcome(), O::Failure);
    QCOMPARE((optimizeSummary{1, 1, 0, 0, 2}).outcome(), O::Mixed);
    QCOMPARE((optimizeSummary{0, 1, 1, 0, 2}).outcome(), O::Mixed);
    QCOMPARE((optimizeSummary{2, 0, 0, 1, 2}).outcome(), O::Mixed);
    QCOMPARE((optimizeSummary{0, 0, 1, 0, 1}).outcome(), O::Mixed);
    std::unique_ptr<QDialog> d(buildOptimizeSummary(nullptr, optimizeSummary{3, 0, 0, 0, 3}));
    const QList<QLabel*> icons = d->findChildren<QLabel*>(QStringLiteral("summaryCardIcon"));
    QVERIFY(!icons.isEmpty());
    const QPixmap mark = icons.front()->pixmap();
    // Dividing by the device pixel ratio gives the icon's logical height, so the check holds on
    // high-DPI screens.
    QCOMPARE(mark.height() / mark.devicePixelRatio(), 32.0);
  }
};

}  // namespace vesk::gui

// QTEST_MAIN supplies the application object that the widgets need before any test runs.
QTEST_MAIN(vesk::gui::OptimizeSummaryTest)
#include "optimize_summary_test.moc"
