// The file list's parts on a bare table: status cells, the filter pill and
// sorting with hidden and selected rows.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include "gui/filelist/file_cell_delegate.h"
#include "gui/filelist/file_list_filter.h"
#include "gui/filelist/file_sort.h"
#include "gui/filelist/file_table.h"
#include "i18n/i18n.h"

namespace vesk::gui {

class FileListTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    table = std::make_unique<QTableWidget>();
    configureFileTable(table.get());
    bar = std::make_unique<QToolBar>();
    settings = bar->addAction(QStringLiteral("Settings"));
    filter = new FileListFilter(table.get(), bar.get(), settings, [this] { return running; });
    running = false;
  }
  void cleanup() {
    table.reset();
    bar.reset();
  }

  void statusCells_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("queued: tip equals text") << "Status.Queued"
                                             << ""
                                             << "Queued"
                                             << "";
    QTest::newRow("error with detail") << "Status.Error"
                                       << "disk full"
                                       << "Error"
                                       << "Error: disk full";
    QTest::newRow("grew") << "Status.WarningGrew"
                          << ""
                          << "Increased"
                          << "warning: output is larger than the original";
    QTest::newRow("skipped has its own tip")
        << "Status.Skipped"
        << ""
        << "Skipped" << QString::fromStdString(i18n::localize("Status.SkippedTip"));
  }
  void statusCells() {
    QFETCH(QString, id);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QTableWidgetItem* cell = newFileCell({});
    table->setRowCount(1);
    table->setItem(0, 3, cell);
    setItemStatus(cell, id.toStdString(), detail);
    QCOMPARE(cell->text(), text);
    QCOMPARE(cell->toolTip(), tip);
    QCOMPARE(cell->data(kRoleStatusId).toString(), id);
    QCOMPARE(cell->data(kRoleStatusDetail).toString(), detail);
    // The icon shows exactly when there is more to read than the label.
    QCOMPARE(FileCellDelegate::hasInfo(table->model()->index(0, 3)), !tip.isEmpty());
    cell->setText(QStringLiteral("stale"));
    retranslateItemStatus(cell);
    QCOMPARE(cell->text(), text);
  }

  void iconNeedsRoom() {
    QVERIFY(FileCellDelegate::iconRect(QRect(0, 0, 19, 30)).isEmpty());
    const QRect box = FileCellDelegate::iconRect(QRect(100, 0, 80, 30));
    QCOMPARE(box.size(), QSize(14, 14));
    QCOMPARE(box.left(), 180 - 18);
  }

  // The pill: hidden for one row or none (its search cleared), searching
  // names, and after a batch a status filter when two statuses occur.
  void filterPill() {
    addRows({{"alpha.jpg", "Status.Done"}});
    filter->refresh();
    QVERIFY(!pillShown());
    addRows({{"beta.png", "Status.Error"}, {"Alphabet.gif", "Status.Done"}});
    filter->noteFilesAdded();
    QVERIFY(pillShown());
    QVERIFY(filter->statusBox()->isHidden());

    filter->searchEdit()->setText(QStringLiteral("  ALPHA "));
    QCOMPARE(shownNames(), QStringList({"alpha.jpg", "Alphabet.gif"}));
    filter->searchEdit()->clear();

    filter->finish();
    QVERIFY(!filter->statusBox()->isHidden());
    QStringList items;
    for (int i = 0; i < filter->statusBox()->count(); ++i) items << filter->statusBox()->itemText(i);
    QCOMPARE(items, QStringList({"All (3)", "Successful (2)", "Error (1)"}));
    filter->statusBox()->setCurrentIndex(2);
    QCOMPARE(shownNames(), QStringList({"beta.png"}));

    // New files: the status filter no longer describes the list.
    addRows({{"gamma.jpg", "Status.Queued"}});
    filter->noteFilesAdded();
    QVERIFY(filter->statusBox()->isHidden());
    QCOMPARE(shownNames().size(), 4);

    // A batch holds the search box; one row hides the pill and its text.
    running = true;
    filter->refresh();
    QVERIFY(!filter->searchEdit()->isEnabled());
    running = false;
    filter->searchEdit()->setText(QStringLiteral("gamma"));
    table->setRowCount(1);
    filter->refresh();
    QVERIFY(!pillShown());
    QVERIFY(filter->searchEdit()->text().isEmpty());
  }

  // One status only: no status filter after the batch.
  void oneStatusOffersNoFilter() {
    addRows({{"a.jpg", "Status.Done"}, {"b.jpg", "Status.Done"}});
    filter->finish();
    QVERIFY(filter->ready());
    QVERIFY(filter->statusBox()->isHidden());
  }

  // Sorting keeps each row's hidden flag and selection; a row that comes
  // back into view stays unselected.
  void sortKeepsHiddenAndSelected() {
    addRows({{"c10.jpg", "Status.Done"}, {"c2.jpg", "Status.Error"}, {"c1.jpg", "Status.Done"}});
    table->setRowHidden(0, true);  // c10
    table->selectRow(1);           // c2
    sortFileList(table.get(), 0, false);
    QCOMPARE(names(), QStringList({"c1.jpg", "c2.jpg", "c10.jpg"}));
    QVERIFY(table->isRowHidden(2));
    QVERIFY(!table->isRowHidden(1));
    QCOMPARE(selectedRowIndexes(table.get()), std::vector<int>({1}));
    // Hidden rows are neither selected nor copied.
    table->selectAll();
    QCOMPARE(fileListCopyCSV(table.get()).count(QLatin1Char('\n')), 1);
  }

 private:
  void addRows(const std::vector<std::pair<const char*, const char*>>& rows) {
    for (const auto& [name, status] : rows) {
      const int r = appendFileRow(table.get(), std::string("/pics/") + name, 100);
      setItemStatus(table->item(r, 3), status);
    }
  }
  QStringList names() const {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, 0)->text();
    return out;
  }
  QStringList shownNames() const {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
      if (!table->isRowHidden(r)) out << table->item(r, 0)->text();
    return out;
  }
  bool pillShown() const {
    for (QAction* a : bar->actions())
      if (bar->widgetForAction(a) == filter->pill()) return a->isVisible();
    return false;
  }

  std::unique_ptr<QTableWidget> table;
  std::unique_ptr<QToolBar> bar;
  QAction* settings = nullptr;
  FileListFilter* filter = nullptr;
  bool running = false;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::FileListTest)
#include "file_list_test.moc"
