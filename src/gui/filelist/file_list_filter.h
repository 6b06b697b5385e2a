#pragma once
// The file list's filter pill in the list tool bar: a search box over the
// names and, after a batch, a status filter with a count per status.
// GUI thread only.
#include <QObject>
#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolBar;

namespace vesk::gui {

class FileListFilter : public QObject {
  Q_OBJECT
 public:
  // Inserts the pill into `bar` before `before`; `running` tells whether a
  // batch runs.
  FileListFilter(QTableWidget* table, QToolBar* bar, QAction* before, std::function<bool()> running);

  // Visibility and enabling from the row count and the batch state.
  void refresh();
  // Batch start and a cleared list: no status filter, no search, every row shown.
  void resetForBatch();
  // Rows were added: a status filter no longer describes the list.
  void noteFilesAdded();
  // Batch end: the status filter is offered when the list has rows.
  void finish();
  // Counts per status again (rows removed while ready, a language change).
  void rebuildStatusFilter();
  // Hides the rows that do not match.
  void apply();
  // Placeholder and labels in the current language.
  void retranslate();

  bool ready() const { return ready_; }
  QLineEdit* searchEdit() const { return search_; }
  QComboBox* statusBox() const { return status_; }
  QFrame* pill() const { return pill_; }

 private:
  void setStatusVisible(bool shown);
  void popupStatusMenu();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QTableWidget* table_;
  std::function<bool()> running_;
  QFrame* pill_ = nullptr;
  QHBoxLayout* pillLayout_ = nullptr;
  QAction* pillAct_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* searchIcon_ = nullptr;
  QFrame* divider_ = nullptr;
  QComboBox* status_ = nullptr;
  QMenu* statusMenu_ = nullptr;
  bool searchShown_ = false;
  bool statusShown_ = false;
  bool ready_ = false;
  bool filling_ = false;
  bool applying_ = false;
};

}  // namespace vesk::gui
