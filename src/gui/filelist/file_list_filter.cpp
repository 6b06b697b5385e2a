/*
 * Builds the filter pill of search edit, divider and status combo into the tool bar, and hides the
 * table rows that fail either filter. Several flags carry the state. ready_ marks a finished batch
 * with rows, where per-status counts describe the list. searchShown_ needs at least two rows.
 * filling_ marks changes made by the code so apply ignores their signals, and applying_ stops
 * re-entry. Callers use resetForBatch at batch start and finish at its end; noteFilesAdded
 * withdraws the status filter, and refresh follows row-count or batch-state changes. A QMenu that
 * mirrors the combo's items replaces the combo's popup.
 */
#include "gui/filelist/file_list_filter.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <map>

#include "gui/chrome/icons.h"
#include "gui/filelist/file_table.h"
#include "guiutil/file_row_order.h"
#include "guiutil/file_status.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// A row without a Status cell gives an empty id, which is counted and compared like any other.
std::string statusIdOf(const QTableWidget* table, int row) {
  const QTableWidgetItem* cell = table->item(row, guiutil::ColStatus);
  return cell ? cell->data(kRoleStatusId).toString().toStdString() : std::string();
}

}  // namespace

// The table is the parent, so the filter is destroyed with it. The pill starts with the status
// part hidden until finish offers it.
FileListFilter::FileListFilter(QTableWidget* table, QToolBar* bar, QAction* before,
                               std::function<bool()> running)
    : QObject(table), table_(table), running_(std::move(running)) {
  pill_ = new QFrame(bar);
  pill_->setObjectName(QStringLiteral("fileListFilterPill"));
  pill_->setFixedHeight(28);
  pillLayout_ = new QHBoxLayout(pill_);
  pillLayout_->setContentsMargins(8, 0, 8, 0);
  pillLayout_->setSpacing(6);

  search_ = new QLineEdit(pill_);
  search_->setObjectName(QStringLiteral("fileListFilterSearch"));
  search_->setFixedSize(175, 26);
  search_->setFrame(false);
  search_->setClearButtonEnabled(true);
  searchIcon_ = search_->addAction(themedIcon(QStringLiteral("search"), QPalette::PlaceholderText),
                                   QLineEdit::LeadingPosition);
  pillLayout_->addWidget(search_);

  divider_ = new QFrame(pill_);
  divider_->setObjectName(QStringLiteral("fileListFilterDivider"));
  divider_->setFixedSize(1, 16);
  divider_->setFrameShape(QFrame::VLine);
  pillLayout_->addWidget(divider_);

  status_ = new QComboBox(pill_);
  status_->setObjectName(QStringLiteral("fileListFilterStatus"));
  status_->setFixedHeight(26);
  status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The filter sees the combo's presses so eventFilter can open the menu instead.
  status_->installEventFilter(this);
  pillLayout_->addWidget(status_);
  statusMenu_ = new QMenu(status_);

  // The returned action lets refresh hide the whole pill at once.
  pillAct_ = bar->insertWidget(before, pill_);
  auto* gap = new QWidget(bar);
  gap->setObjectName(QStringLiteral("toolBarFilterGap"));
  gap->setFixedWidth(6);
  bar->insertWidget(before, gap);

  // Both edits lead to apply. Changes made while filling_ is set return from apply at once.
  connect(search_, &QLineEdit::textChanged, this, &FileListFilter::apply);
  connect(status_, &QComboBox::currentIndexChanged, this, &FileListFilter::apply);

  retranslate();
  setStatusVisible(false);
  refresh();
}

void FileListFilter::retranslate() {
  search_->setPlaceholderText(i18n::qlocalize("Filter.SearchPlaceholder"));
  search_->setAccessibleName(i18n::qlocalize("Filter.SearchPlaceholder"));
  // The edit's own buttons are announced by their actions' texts.
  searchIcon_->setText(i18n::qlocalize("Filter.SearchPlaceholder"));
  // The clear button's action is found by the object name Qt gives it; when absent, its text is
  // left unset.
  if (auto* clear = search_->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
    clear->setText(i18n::qlocalize("Filter.ClearSearch"));
  status_->setAccessibleName(i18n::qlocalize("Column.Status"));
  // When ready, the combo items are rebuilt so their labels and counts appear in the new language.
  if (ready_)
    rebuildStatusFilter();
  else
    refresh();
}

void FileListFilter::setStatusVisible(bool shown) {
  statusShown_ = shown;
  divider_->setVisible(shown);
  status_->setVisible(shown);
  // The right margin drops from 8 to 1 while the combo shows.
  pillLayout_->setContentsMargins(8, 0, shown ? 1 : 8, 0);
}

// The search is offered only with two or more rows. Its text is cleared under filling_ when it
// hides. The controls are disabled while running_ reports a batch.
void FileListFilter::refresh() {
  searchShown_ = table_->rowCount() > 1;
  pillAct_->setVisible(searchShown_);
  if (!searchShown_ && !search_->text().isEmpty()) {
    filling_ = true;
    search_->clear();
    filling_ = false;
  }
  const bool idle = !running_();
  search_->setEnabled(idle);
  status_->setEnabled(idle);
  if (!ready_) setStatusVisible(false);
}

// Rows are unhidden one by one here, because apply is not called afterwards.
void FileListFilter::resetForBatch() {
  ready_ = false;
  filling_ = true;
  search_->clear();
  if (status_->count() > 0) status_->setCurrentIndex(0);
  filling_ = false;
  setStatusVisible(false);
  for (int r = 0; r < table_->rowCount(); ++r) table_->setRowHidden(r, false);
  refresh();
}

// The combo goes back to All and hides only when a status filter was offered. The following apply
// still runs the search over the new rows.
void FileListFilter::noteFilesAdded() {
  if (ready_) {
    ready_ = false;
    filling_ = true;
    if (status_->count() > 0) status_->setCurrentIndex(0);
    filling_ = false;
    setStatusVisible(false);
  }
  refresh();
  apply();
}

// With no rows ready_ stays false, and rebuildStatusFilter returns at once.
void FileListFilter::finish() {
  ready_ = table_->rowCount() > 0;
  rebuildStatusFilter();
  refresh();
}

// Rows are counted per status id, in the order orderedStatusCounts gives. With fewer than two
// distinct statuses a filter would choose nothing: five rows all with one status give one entry,
// so the combo resets to All and hides. Item 0 is All and carries empty data, which apply reads as
// no status filter.
void FileListFilter::rebuildStatusFilter() {
  if (!ready_) return;
  std::map<std::string, int, std::less<>> counts;
  for (int r = 0; r < table_->rowCount(); ++r) ++counts[statusIdOf(table_, r)];
  const auto ordered = guiutil::orderedStatusCounts(counts);
  if (ordered.size() < 2) {
    filling_ = true;
    if (status_->count() > 0) status_->setCurrentIndex(0);
    filling_ = false;
    setStatusVisible(false);
    apply();
    return;
  }
  // The chosen id survives the rebuild when that status still exists. Otherwise findData gives -1
  // and the combo falls back to All.
  const QString remembered = status_->currentData().toString();
  filling_ = true;
  status_->clear();
  status_->addItem(i18n::qlocalize("Filter.Option", {{"Label", i18n::localize("Filter.All")},
                                                     {"Count", std::int64_t(table_->rowCount())}}),
                   QString());
  for (const auto& [id, count] : ordered)
    status_->addItem(
        i18n::qlocalize("Filter.Option", {{"Label", i18n::localize(guiutil::statusFilterLabelId(id))},
                                          {"Count", std::int64_t(count)}}),
        QString::fromStdString(id));
  const int keep = remembered.isEmpty() ? 0 : status_->findData(remembered);
  status_->setCurrentIndex(keep < 0 ? 0 : keep);
  filling_ = false;
  statusMenu_->clear();
  // Menu action i mirrors combo item i. The lambda captures i, so a trigger selects the same
  // index.
  for (int i = 0; i < status_->count(); ++i) {
    const std::string icon(guiutil::statusIconName(status_->itemData(i).toString().toStdString()));
    QAction* a = statusMenu_->addAction(colourIcon(QString::fromStdString(icon)), status_->itemText(i));
    connect(a, &QAction::triggered, this, [this, i] {
      if (!filling_) status_->setCurrentIndex(i);
    });
  }
  setStatusVisible(true);
  apply();
}

// The search is a lowercased, trimmed substring match on the Name cell. The status is an exact id
// match and counts only while ready and shown. Failing rows lose their selection so no hidden row
// stays selected. setRowHidden is called only when a row's state must change.
void FileListFilter::apply() {
  if (filling_ || applying_) return;
  applying_ = true;
  const QString search = searchShown_ ? search_->text().trimmed().toLower() : QString();
  const QString status = ready_ && statusShown_ ? status_->currentData().toString() : QString();
  table_->setUpdatesEnabled(false);
  for (int r = 0; r < table_->rowCount(); ++r) {
    const QTableWidgetItem* name = table_->item(r, guiutil::ColName);
    const bool nameOk = search.isEmpty() || (name && name->text().toLower().contains(search));
    const bool statusOk = status.isEmpty() || QString::fromStdString(statusIdOf(table_, r)) == status;
    const bool match = nameOk && statusOk;
    if (!match) {
      for (int c = 0; c < table_->columnCount(); ++c)
        if (QTableWidgetItem* cell = table_->item(r, c)) cell->setSelected(false);
    }
    if (table_->isRowHidden(r) == match) table_->setRowHidden(r, !match);
  }
  table_->setUpdatesEnabled(true);
  applying_ = false;
}

// The menu is at least as wide as the combo, with the current item active. The "menuOpen" property
// is set and the style re-polished around the blocking exec, so a style sheet can show the combo
// as open while the menu is up.
void FileListFilter::popupStatusMenu() {
  statusMenu_->setMinimumWidth(status_->width());
  if (QAction* current = statusMenu_->actions().value(status_->currentIndex()))
    statusMenu_->setActiveAction(current);
  status_->setProperty("menuOpen", true);
  status_->style()->polish(status_);
  statusMenu_->exec(status_->mapToGlobal(QPoint(0, status_->height())));
  status_->setProperty("menuOpen", false);
  status_->style()->polish(status_);
}

bool FileListFilter::eventFilter(QObject* watched, QEvent* event) {
  // The combo's own popup is replaced by the menu.
  if (watched == status_ && event->type() == QEvent::MouseButtonPress && status_->isEnabled()) {
    popupStatusMenu();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vesk::gui
