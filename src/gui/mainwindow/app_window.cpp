#include "gui/mainwindow/app_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QSizePolicy>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "gui/compare/compare_pane.h"
#include "gui/filelist/file_cell_delegate.h"
#include "gui/filelist/file_list_filter.h"
#include "gui/filelist/file_sort.h"
#include "gui/filelist/file_table.h"
#include "gui/mainwindow/window_icons.h"
#include "gui/mainwindow/window_texts.h"
#include "gui/panels/panel_controls.h"
#include "gui/panels/preset_menu.h"
#include "gui/prefs/prefs_file.h"
#include "gui/services/about_dialog.h"
#include "gui/services/app_settings_dialog.h"
#include "gui/services/clipboard_import.h"
#include "gui/services/theme.h"
#include "gui/services/update_checker.h"
#include "gui/services/window_placement.h"
#include "guiutil/file_row_order.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

// Where the Help menu's feedback entry leads; set by a release build
// (-DVESK_FEEDBACK_URL=...). Without one the entry is disabled rather than
// pointing at a page nobody reads.
#ifdef VESK_FEEDBACK_URL
constexpr const char* kFeedbackAddress = VESK_FEEDBACK_URL;
#else
constexpr const char* kFeedbackAddress = "";
#endif

std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

// A build without an update service says so in the (disabled) menu entry.
const char* checkForUpdatesTextId() {
  return UpdateChecker::available() ? "Help.CheckForUpdates" : "Help.UpdatesUnavailable";
}

}  // namespace

AppWindow::AppWindow() : window_(std::make_unique<QMainWindow>()), dialogs_(standardDialogs(window_.get())) {
  ui_ = NewMainWindowUi(window_.get());
  applyTranslations(ui_);
  applyWindowIcons(ui_);

  ui_.rootLayout->setStretchFactor(ui_.rightPane, 1);
  ui_.rightLayout->setStretchFactor(ui_.viewStack, 1);
  ui_.bottomBar->setStretchFactor(ui_.progressBar, 1);
  ui_.destRow->setStretchFactor(ui_.destEdit, 1);
  ui_.settingsLayout->setStretchFactor(ui_.settingsScroll, 1);
  ui_.compareLayout->setStretchFactor(ui_.compareHost, 1);
  // The panels sit on the column's own background.
  ui_.settingsScroll->setAlignment(Qt::AlignTop);
  ui_.settingsScroll->viewport()->setAutoFillBackground(false);
  ui_.settingsScrollContent->setAutoFillBackground(false);
  // The bar's parts line up whatever each one's own hint.
  int barHeight = ui_.progressBar->sizeHint().height();
  if (barHeight <= 0) barHeight = ui_.progressBar->minimumSizeHint().height();
  if (barHeight <= 0) barHeight = 24;
  for (QWidget* w : {static_cast<QWidget*>(ui_.progressBar), static_cast<QWidget*>(ui_.statusLabel)})
    w->setMinimumHeight(barHeight);

  configureFileTable(ui_.fileTable);
  new FileCellDelegate(ui_.fileTable);
  ui_.fileTable->horizontalHeader()->setSortIndicatorShown(false);
  setupListToolbar();
  setupAddMenu();
  setupHelpMenu();
  setupShortcuts();
  setupPreviewButton();
  panels_ = new PanelControls(
      ui_, [this] { return destinationFolder(); }, [this] { return held(); });
  panels_->setSelectedPathSource([this] { return selectedImagePath(ui_.fileTable); });
  presets_ = new PresetMenu(ui_, panels_);
  compare_ = std::make_unique<ComparePane>(*this);
  connect(panels_, &PanelControls::settingsChanged, compare_.get(), &ComparePane::onSettingsChanged);
  restoreDestination();
  installDropHandling();
  wireSignals();
  appSettings_ = new AppSettingsDialog(
      window_.get(), [this](const std::string&) { retranslateUI(); },
      [](const guiutil::Theme& t) { applyTheme(t); });
  setThemeRestyleHook([this] { restyle(); });
  placement_ = new WindowPlacementTracker(window_.get(), ui_.fileTable);
  placement_->applyInitialWindowLayout();
  placement_->installWindowPlacementTracking();

  resetProgress();
  statusKind_ = 0;
  refreshStatusLabel();
  updateOptimizeEnabled();
  updatePreviewEnabled();
}

void AppWindow::setProgressVisible(bool visible) {
  ui_.progressBar->setVisible(visible);
  // The visible part takes the free width of the bottom bar.
  ui_.bottomBar->setStretchFactor(ui_.progressBar, visible ? 1 : 0);
  ui_.bottomBar->setStretchFactor(ui_.statusLabel, visible ? 0 : 1);
}

void AppWindow::resetProgress() {
  stageProgressKey_.clear();
  ui_.progressBar->setRange(0, 100);
  ui_.progressBar->setValue(0);
  ui_.progressBar->resetFormat();
  setProgressVisible(false);
}

void AppWindow::setStageProgress(std::string_view stage, int percent) {
  percent = std::clamp(percent, 0, 100);
  QProgressBar* bar = ui_.progressBar;
  bar->setRange(0, 100);
  if (stage == stageProgressKey_) {
    if (percent < bar->value()) return;
  } else {
    stageProgressKey_ = stage;
    bar->setFormat(i18n::qlocalize(stage));
  }
  bar->setValue(percent);
}

void AppWindow::setIndeterminateProgress(std::string_view stage) {
  stageProgressKey_ = stage;
  ui_.progressBar->setRange(0, 0);
  ui_.progressBar->setFormat(i18n::qlocalize(stage));
}

void AppWindow::setCompareHeld(bool on) {
  if (compareHeld_ == on) return;
  compareHeld_ = on;
  if (!running_) setControlsEnabled(!on);
}

AppWindow::~AppWindow() {
  setThemeRestyleHook({});
  // The batch's items in progress finish or roll back before the window goes.
  batchStop_.request_stop();
  if (batch_.joinable()) batch_.join();
  compare_.reset();
}

void AppWindow::setupListToolbar() {
  // Settings and Help sit at the far end of the bar.
  auto* spacer = new QWidget(ui_.listToolBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ui_.listToolBar->insertWidget(ui_.actionAppSettings, spacer);
  for (QAction* a : {ui_.actionAppSettings, ui_.actionHelp})
    if (auto* b = qobject_cast<QToolButton*>(ui_.listToolBar->widgetForAction(a)))
      b->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  filter_ =
      new FileListFilter(ui_.fileTable, ui_.listToolBar, ui_.actionAppSettings, [this] { return running_; });
}

void AppWindow::setupAddMenu() {
  addMenu_ = new QMenu(window_.get());
  addMenu_->addAction(ui_.actionAddFolder);
  addMenu_->addAction(ui_.actionAddFolderRecursive);
  addMenu_->addSeparator();
  clipboard_ = installClipboardImport(*this, addMenu_);
  ui_.actionAdd->setMenu(addMenu_);
  if (auto* b = qobject_cast<QToolButton*>(ui_.listToolBar->widgetForAction(ui_.actionAdd))) {
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
}

void AppWindow::setupHelpMenu() {
  helpMenu_ = new QMenu(window_.get());
  QAction* feedback = helpMenu_->addAction(i18n::qlocalize("Help.Feedback"));
  feedback->setEnabled(kFeedbackAddress[0] != '\0');
  connect(feedback, &QAction::triggered, this, &AppWindow::openFeedbackPage);
  updates_ = new UpdateChecker(window_.get());
  QAction* check = helpMenu_->addAction(i18n::qlocalize(checkForUpdatesTextId()));
  check->setEnabled(UpdateChecker::available());
  connect(check, &QAction::triggered, this, &AppWindow::checkForUpdates);
  helpMenu_->addSeparator();
  connect(helpMenu_->addAction(i18n::qlocalize("About.Action")), &QAction::triggered, this,
          &AppWindow::showAbout);
  ui_.actionHelp->setMenu(helpMenu_);
  if (auto* b = qobject_cast<QToolButton*>(ui_.listToolBar->widgetForAction(ui_.actionHelp)))
    b->setPopupMode(QToolButton::InstantPopup);
}

void AppWindow::setupPreviewButton() {
  ui_.previewMenuBtn->setCheckable(true);
  ui_.previewMenuBtn->setChecked(true);
  connect(ui_.previewMenuBtn, &QToolButton::toggled, this, [this](bool on) {
    if (on) compare_->refresh();
  });
}

void AppWindow::setupShortcuts() {
  auto* remove =
      new QShortcut(QKeySequence::Delete, ui_.fileTable, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(remove, &QShortcut::activated, this, &AppWindow::removeSelected);
  auto* copy =
      new QShortcut(QKeySequence::Copy, ui_.fileTable, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(copy, &QShortcut::activated, this, &AppWindow::copySelectedFileRows);
  // The add routes from the keyboard: the tool bar's buttons take no focus,
  // and a screen reader reaches the Add button's menu only through them.
  ui_.actionAdd->setShortcut(QKeySequence::Open);
  ui_.actionAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  window_->addActions({ui_.actionAdd, ui_.actionAddFolder});
  auto* save = new QShortcut(QKeySequence::Save, window_.get());
  connect(save, &QShortcut::activated, ui_.saveBtn, [this] {
    if (ui_.saveBtn->isVisible() && ui_.saveBtn->isEnabled()) ui_.saveBtn->click();
  });
}

void AppWindow::restoreDestination() {
  const guiutil::prefs p = loadPrefs();
  const QString last = QString::fromStdString(p.LastOutputFolder).trimmed();
  if (!last.isEmpty()) ui_.destEdit->setText(last);
  if (p.OutputOriginalFolder) ui_.destOriginalRadio->setChecked(true);
}

void AppWindow::wireSignals() {
  connect(ui_.actionAdd, &QAction::triggered, this, &AppWindow::addImages);
  connect(ui_.actionAddFolder, &QAction::triggered, this, [this] { addFolder(false); });
  connect(ui_.actionAddFolderRecursive, &QAction::triggered, this, [this] { addFolder(true); });
  connect(ui_.actionRemove, &QAction::triggered, this, &AppWindow::removeSelected);
  connect(ui_.actionClear, &QAction::triggered, this, &AppWindow::clearFiles);
  connect(ui_.actionAppSettings, &QAction::triggered, this, &AppWindow::openAppSettings);
  connect(ui_.destUseSelectedBtn, &QPushButton::clicked, this, &AppWindow::useSelectedFileFolder);
  connect(ui_.browseBtn, &QPushButton::clicked, this, &AppWindow::browseDestination);
  connect(ui_.destOriginalRadio, &QRadioButton::toggled, this, [this](bool on) {
    updateDestControlsEnabled(!held());
    saveOutputOriginalFolder(on);
  });
  connect(ui_.destEdit, &QLineEdit::textChanged, this, &AppWindow::updateOptimizeEnabled);
  connect(ui_.destEdit, &QLineEdit::editingFinished, this,
          [this] { saveLastOutputFolder(ui_.destEdit->text().toStdString()); });
  connect(ui_.optimizeBtn, &QPushButton::clicked, this, &AppWindow::toggleOptimize);
  connect(ui_.previewBtn, &QToolButton::clicked, this, &AppWindow::previewSelected);
  connect(ui_.fileTable, &QTableWidget::itemSelectionChanged, this, [this] {
    updatePreviewEnabled();
    panels_->syncJPEGGreyscaleFromSelection();
  });
  connect(ui_.fileTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (held()) return;
    if (const std::string path = rowPath(ui_.fileTable, row); !path.empty()) previewPath(path);
  });
  connect(ui_.fileTable->horizontalHeader(), &QHeaderView::sectionClicked, this, &AppWindow::headerClicked);
}

void AppWindow::headerClicked(int section) {
  const auto next =
      guiutil::headerClicked({sortCol_, sortDescending_}, section, ui_.fileTable->columnCount(), running_);
  if (!next) return;
  sortCol_ = next->column;
  sortDescending_ = next->descending;
  sortFileList(ui_.fileTable, sortCol_, sortDescending_);
  QHeaderView* header = ui_.fileTable->horizontalHeader();
  header->setSortIndicator(sortCol_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
}

void AppWindow::resortFileList() {
  if (sortCol_ >= 0 && !running_) sortFileList(ui_.fileTable, sortCol_, sortDescending_);
}

void AppWindow::removeSelected() {
  if (held()) return;
  std::vector<int> rows = selectedRowIndexes(ui_.fileTable);
  if (rows.empty()) return;
  compare_->close();
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) {
    listedPaths_.erase(rowPath(ui_.fileTable, r));
    ui_.fileTable->removeRow(r);
  }
  statusKind_ = ui_.fileTable->rowCount() > 0 ? 1 : 0;
  refreshStatusLabel();
  if (filter_->ready()) {
    filter_->rebuildStatusFilter();
  } else {
    filter_->refresh();
    filter_->apply();
  }
  updateOptimizeEnabled();
}

void AppWindow::clearFiles() {
  if (held()) return;
  compare_->close();
  forgetPendingAdds();
  ui_.fileTable->setRowCount(0);
  listedPaths_.clear();
  filter_->resetForBatch();
  resetProgress();
  statusKind_ = 0;
  refreshStatusLabel();
  updateOptimizeEnabled();
}

void AppWindow::copySelectedFileRows() {
  const QString csv = fileListCopyCSV(ui_.fileTable);
  if (!csv.isEmpty()) QApplication::clipboard()->setText(csv);
}

std::string AppWindow::destinationFolder() const {
  return ui_.destOriginalRadio->isChecked() ? std::string() : trimmed(ui_.destEdit->text());
}

void AppWindow::useSelectedFileFolder() {
  const std::string path = selectedImagePath(ui_.fileTable);
  if (path.empty()) return;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  ui_.destEdit->setText(displayPath(folder));
  saveLastOutputFolder(folder);
}

void AppWindow::browseDestination() {
  const std::string home = QDir::homePath().toStdString();
  const std::string start =
      destDialogStart(ui_.destEdit->text().toStdString(), loadPrefs().LastOutputFolder, home);
  const std::string chosen =
      dialogs_.chooseFolder(i18n::qlocalize("Dialog.ChooseDestination"), displayPath(start));
  if (chosen.empty()) return;
  ui_.destEdit->setText(displayPath(chosen));
  saveLastOutputFolder(chosen);
}

void AppWindow::updatePreviewEnabled() {
  const bool free = !held();
  ui_.previewBtn->setEnabled(free && !selectedRowIndexes(ui_.fileTable).empty());
  ui_.previewMenuBtn->setEnabled(free);
  updateDestControlsEnabled(free);
}

void AppWindow::updateDestControlsEnabled(bool enabled) {
  const bool custom = !ui_.destOriginalRadio->isChecked();
  ui_.destLabel->setEnabled(enabled);
  ui_.destOriginalRadio->setEnabled(enabled);
  ui_.destCustomRadio->setEnabled(enabled);
  ui_.destEdit->setEnabled(enabled && custom);
  ui_.browseBtn->setEnabled(enabled && custom);
  ui_.destUseSelectedBtn->setEnabled(enabled && custom && !selectedRowIndexes(ui_.fileTable).empty());
}

void AppWindow::updateOptimizeEnabled() {
  ui_.optimizeBtn->setEnabled(running_ || ui_.fileTable->rowCount() > 0);
}

void AppWindow::refreshStatusLabel() {
  const BatchCounts& c = counts_;
  switch (statusKind_) {
    case 1:
      ui_.statusLabel->setText(i18n::qTn("Status.FilesInList", ui_.fileTable->rowCount()));
      break;
    case 2:
      ui_.statusLabel->setText(
          i18n::qlocalize("Status.Optimizing", {{"Done", c.done}, {"Total", totalJobs_}}));
      break;
    case 3:
    case 4:
      ui_.statusLabel->setText(
          i18n::qlocalize(statusKind_ == 3 ? "Status.Finished" : "Status.CancelledSummary",
                          {{"Ok", c.ok}, {"Skipped", c.skipped}, {"Failed", c.failed}}));
      break;
    default:
      ui_.statusLabel->setText(i18n::qlocalize("Status.AddImagesToBegin"));
  }
}

void AppWindow::retranslateUI() {
  applyTranslations(ui_);
  setFileTableHeaders(ui_.fileTable);
  for (int r = 0; r < ui_.fileTable->rowCount(); ++r)
    if (QTableWidgetItem* cell = ui_.fileTable->item(r, guiutil::ColStatus)) retranslateItemStatus(cell);
  const QList<QAction*> help = helpMenu_->actions();
  help[0]->setText(i18n::qlocalize("Help.Feedback"));
  help[1]->setText(i18n::qlocalize(checkForUpdatesTextId()));
  help[3]->setText(i18n::qlocalize("About.Action"));
  clipboard_->retranslate();
  filter_->retranslate();
  panels_->retranslate();
  presets_->retranslate();
  compare_->retranslate();
  appSettings_->retranslate();
  refreshStatusLabel();
}

void AppWindow::restyle() {
  presets_->applyPresetButtonChrome();
  window_->update();
}

void AppWindow::previewSelected() {
  if (held()) return;
  if (const std::string path = selectedImagePath(ui_.fileTable); !path.empty()) previewPath(path);
}

void AppWindow::previewPath(const std::string& path) { compare_->preview(path); }

void AppWindow::openAppSettings() { appSettings_->exec(); }
void AppWindow::checkForUpdates() { updates_->startUpdateCheck(true); }
void AppWindow::maybeAutoCheckUpdates() { updates_->maybeAutoCheckUpdates(); }
void AppWindow::showAbout() {
  AboutDialog about(window_.get());
  about.exec();
}

void AppWindow::openFeedbackPage() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kFeedbackAddress))); }

}  // namespace vesk::gui
