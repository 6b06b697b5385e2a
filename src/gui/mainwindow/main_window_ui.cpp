/*
 * Builds the main window's widget tree top-down into a MainWindowUi: a fixed-width settings column
 * on the left, a right pane that takes all spare width with a stacked list and compare view, a
 * destination row and a bottom bar, then the tool bars. The tree helpers set uniform margins, make
 * an empty settings panel from a flat group box, a vertical layout and a body widget, and make
 * sliders and spin boxes with a range and a value. Widgets are created with a parent inside the
 * window, or handed to one, so the window owns them. NewMainWindowUi runs the steps in a fixed
 * order, because column fitting needs the finished column and the first Retranslate needs every
 * field set.
 */
#include "gui/mainwindow/main_window_ui.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QSizePolicy>

#include "gui/mainwindow/column_fit.h"
#include "gui/mainwindow/tree_build.h"

namespace vesk::gui {

namespace tree {

// Applies one margin to all four sides; a negative spacing leaves the layout's default spacing, as
// the settingsScrollLayout call with -1 relies on.
void setMargins(QLayout* layout, int margin, int spacing) {
  layout->setContentsMargins(margin, margin, margin, margin);
  if (spacing >= 0) layout->setSpacing(spacing);
}

// Object names derive from name: "jpegPanel" gives "jpegPanelLayout" and "jpegPanelBody". The box
// is appended to settingsScrollLayout, so panels stack in call order, and the caller fills the
// body. settingsScrollContent and its layout must already exist; buildLeftPane creates them just
// before the panel builders run.
Panel addPanel(MainWindowUi& ui, const char* name) {
  const QString base = QString::fromLatin1(name);
  auto* box = new QGroupBox(ui.settingsScrollContent);
  box->setObjectName(base);
  box->setFlat(true);
  auto* layout = new QVBoxLayout(box);
  layout->setObjectName(base + QLatin1String("Layout"));
  setMargins(layout, 0, 6);
  auto* body = new QWidget(box);
  body->setObjectName(base + QLatin1String("Body"));
  layout->addWidget(body);
  ui.settingsScrollLayout->addWidget(box);
  return {box, layout, body};
}

QSlider* makeSlider(QWidget* parent, const char* name, int lo, int hi, int value) {
  auto* s = named(new QSlider(Qt::Horizontal, parent), name);
  // The range is set before the value, because setValue clamps to the current range; under the
  // default 0..99 a value of 100 would become 99.
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

QSpinBox* makeSpin(QWidget* parent, const char* name, int lo, int hi, int value, int maxWidth) {
  auto* s = named(new QSpinBox(parent), name);
  // Range before value for the same reason as in makeSlider: a QSpinBox starts at 0..99 and clamps
  // setValue to it.
  s->setRange(lo, hi);
  s->setValue(value);
  s->setMaximumWidth(maxWidth);
  return s;
}

}  // namespace tree

namespace {

using tree::addLayout;
using tree::named;
using tree::setMargins;

// Adds the pane to rootLayout before buildRightPane adds its own, so the column sits on the left;
// inside it: operations button, settings panel with preset button, format and mode form, scrolling
// panels, then the preview split button.
void buildLeftPane(MainWindowUi& ui) {
  ui.leftPane = named(new QWidget(ui.centralwidget), "leftPane");
  // Fixed both ways: a resize of the window goes to the right pane alone.
  ui.leftPane->setMinimumWidth(300);
  ui.leftPane->setMaximumWidth(300);
  ui.leftLayout = named(new QVBoxLayout(ui.leftPane), "leftLayout");
  setMargins(ui.leftLayout, 0, 6);

  ui.operationsBtn = named(new QPushButton(ui.leftPane), "operationsBtn");
  // Fills the column's 300 pixels across and keeps its own height.
  ui.operationsBtn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  ui.leftLayout->addWidget(ui.operationsBtn);

  ui.settingsPanel = named(new QGroupBox(ui.leftPane), "settingsPanel");
  ui.settingsPanel->setFlat(true);
  ui.leftLayout->addWidget(ui.settingsPanel);
  ui.settingsLayout = named(new QVBoxLayout(ui.settingsPanel), "settingsLayout");
  // Narrow side margins: the column's width is fixed, and what the margins
  // take the panels lose.
  QMargins m = ui.settingsLayout->contentsMargins();
  m.setLeft(4), m.setRight(4);
  ui.settingsLayout->setContentsMargins(m);

  ui.presetBtn = named(new QPushButton(ui.settingsPanel), "presetBtn");
  ui.presetBtn->setFlat(true);
  ui.settingsLayout->addWidget(ui.presetBtn);

  ui.settingsForm = addLayout<QFormLayout>(ui.settingsLayout, "settingsForm");
  ui.formatLabel = named(new QLabel(ui.settingsPanel), "formatLabel");
  ui.formatBox = named(new QComboBox(ui.settingsPanel), "formatBox");
  tree::formRow(ui.settingsForm, ui.formatLabel, ui.formatBox);
  ui.modeLabel = named(new QLabel(ui.settingsPanel), "modeLabel");
  ui.modeBox = named(new QComboBox(ui.settingsPanel), "modeBox");
  tree::formRow(ui.settingsForm, ui.modeLabel, ui.modeBox);

  ui.settingsScroll = named(new QScrollArea(ui.settingsPanel), "settingsScroll");
  ui.settingsScroll->setFrameShape(QFrame::NoFrame);
  // With the content resized to the viewport and no horizontal bar, the panels must fit the
  // viewport's width, which fitSettingsColumn later arranges.
  ui.settingsScroll->setWidgetResizable(true);
  ui.settingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui.settingsLayout->addWidget(ui.settingsScroll);
  // Created without a parent; setWidget below takes ownership.
  ui.settingsScrollContent = named(new QWidget(), "settingsScrollContent");
  ui.settingsScrollLayout = named(new QVBoxLayout(ui.settingsScrollContent), "settingsScrollLayout");
  setMargins(ui.settingsScrollLayout, 0, -1);
  tree::buildSettingsPanels(ui);
  tree::buildOperationPanels(ui);
  // Expands vertically only, pushing the panels to the top.
  ui.settingsSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  ui.settingsScrollLayout->addItem(ui.settingsSpacer);
  // Set last: the scroll area then lays out a complete column once.
  ui.settingsScroll->setWidget(ui.settingsScrollContent);

  // Sits below the scroll area, so the preview buttons stay in view whatever the panels' height.
  ui.previewSplit = addLayout<QHBoxLayout>(ui.settingsLayout, "previewSplit");
  setMargins(ui.previewSplit, 0, 0);
  ui.previewBtn = named(new QToolButton(ui.settingsPanel), "previewBtn");
  ui.previewBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Starts disabled; nothing here enables it.
  ui.previewBtn->setEnabled(false);
  ui.previewSplit->addWidget(ui.previewBtn);
  ui.previewMenuBtn = named(new QToolButton(ui.settingsPanel), "previewMenuBtn");
  ui.previewSplit->addWidget(ui.previewMenuBtn);

  ui.rootLayout->addWidget(ui.leftPane);
}

// Page order sets the indices: list page 0, compare page 1. Stretch 1 gives the stack all spare
// height over the destination row and bottom bar.
void buildViewStack(MainWindowUi& ui) {
  ui.viewStack = named(new QStackedWidget(ui.rightPane), "viewStack");
  ui.rightLayout->addWidget(ui.viewStack, 1);

  ui.listPage = named(new QWidget(ui.viewStack), "listPage");
  ui.listLayout = named(new QVBoxLayout(ui.listPage), "listLayout");
  setMargins(ui.listLayout, 0, 6);
  // Starts with no rows and six columns; rows are appended later.
  ui.fileTable = named(new QTableWidget(0, 6, ui.listPage), "fileTable");
  ui.fileTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui.fileTable->setAlternatingRowColors(true);
  ui.fileTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ui.fileTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.fileTable->setShowGrid(false);
  ui.fileTable->setWordWrap(false);
  ui.listLayout->addWidget(ui.fileTable);
  ui.viewStack->addWidget(ui.listPage);

  ui.comparePage = named(new QWidget(ui.viewStack), "comparePage");
  ui.compareLayout = named(new QVBoxLayout(ui.comparePage), "compareLayout");
  setMargins(ui.compareLayout, 0, 0);
  ui.compareHost = named(new QWidget(ui.comparePage), "compareHost");
  ui.compareHostLayout = named(new QVBoxLayout(ui.compareHost), "compareHostLayout");
  setMargins(ui.compareHostLayout, 0, 0);
  ui.compareLayout->addWidget(ui.compareHost);
  ui.viewStack->addWidget(ui.comparePage);
}

void buildRightPane(MainWindowUi& ui) {
  ui.rightPane = named(new QWidget(ui.centralwidget), "rightPane");
  // Stretch 1 hands the right pane every spare pixel of width, since the left pane's width is
  // fixed.
  ui.rootLayout->addWidget(ui.rightPane, 1);
  ui.rightLayout = named(new QVBoxLayout(ui.rightPane), "rightLayout");
  setMargins(ui.rightLayout, 0, 6);
  buildViewStack(ui);

  QWidget* p = ui.rightPane;
  ui.destRow = addLayout<QHBoxLayout>(ui.rightLayout, "destRow");
  ui.destLabel = named(new QLabel(p), "destLabel");
  ui.destOriginalRadio = named(new QRadioButton(p), "destOriginalRadio");
  ui.destCustomRadio = named(new QRadioButton(p), "destCustomRadio");
  // Both radios share the right pane as parent, so they are auto-exclusive: checking Custom leaves
  // Original unchecked.
  ui.destCustomRadio->setChecked(true);
  ui.destEdit = named(new QLineEdit(p), "destEdit");
  ui.destUseSelectedBtn = named(new QPushButton(p), "destUseSelectedBtn");
  ui.destUseSelectedBtn->setMaximumWidth(40);
  ui.browseBtn = named(new QPushButton(p), "browseBtn");
  ui.destRow->addWidget(ui.destLabel);
  ui.destRow->addWidget(ui.destOriginalRadio);
  ui.destRow->addWidget(ui.destCustomRadio);
  // The edit alone stretches; the buttons keep their widths.
  ui.destRow->addWidget(ui.destEdit, 1);
  ui.destRow->addWidget(ui.destUseSelectedBtn);
  ui.destRow->addWidget(ui.browseBtn);

  ui.bottomBar = addLayout<QHBoxLayout>(ui.rightLayout, "bottomBar");
  setMargins(ui.bottomBar, 0, 6);
  ui.progressBar = named(new QProgressBar(p), "progressBar");
  ui.progressBar->setRange(0, 100);
  ui.progressBar->setValue(0);
  ui.progressBar->setTextVisible(true);
  ui.statusLabel = named(new QLabel(p), "statusLabel");
  ui.optimizeBtn = named(new QPushButton(p), "optimizeBtn");
  ui.optimizeBtn->setMinimumWidth(120);
  // Disabled at start, with a minimum width of 120 shared with saveBtn.
  ui.optimizeBtn->setEnabled(false);
  ui.saveBtn = named(new QPushButton(p), "saveBtn");
  ui.saveBtn->setMinimumWidth(120);
  // Hidden at start.
  ui.saveBtn->setVisible(false);
  ui.bottomBar->addWidget(ui.progressBar, 1);
  ui.bottomBar->addWidget(ui.statusLabel);
  ui.bottomBar->addWidget(ui.optimizeBtn);
  ui.bottomBar->addWidget(ui.saveBtn);
}

// Actions are parented to the window. The list toolbar shows Add, a separator, Remove, Clear,
// AppSettings and Help; the compare toolbar holds only Back.
void buildToolBars(MainWindowUi& ui) {
  QMainWindow* w = ui.MainWindow;
  ui.actionBack = named(new QAction(w), "actionBack");
  ui.actionAdd = named(new QAction(w), "actionAdd");
  ui.actionAddFolder = named(new QAction(w), "actionAddFolder");
  ui.actionAddFolderRecursive = named(new QAction(w), "actionAddFolderRecursive");
  ui.actionRemove = named(new QAction(w), "actionRemove");
  ui.actionClear = named(new QAction(w), "actionClear");
  ui.actionAppSettings = named(new QAction(w), "actionAppSettings");
  ui.actionHelp = named(new QAction(w), "actionHelp");

  ui.listToolBar = named(new QToolBar(w), "listToolBar");
  ui.listToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  w->addToolBar(Qt::TopToolBarArea, ui.listToolBar);
  ui.listToolBar->addAction(ui.actionAdd);
  ui.listToolBar->addSeparator();
  ui.listToolBar->addAction(ui.actionRemove);
  ui.listToolBar->addAction(ui.actionClear);
  ui.listToolBar->addAction(ui.actionAppSettings);
  ui.listToolBar->addAction(ui.actionHelp);

  ui.compareToolBar = named(new QToolBar(w), "compareToolBar");
  ui.compareToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  w->addToolBar(Qt::TopToolBarArea, ui.compareToolBar);
  ui.compareToolBar->addAction(ui.actionBack);
  // Hidden at start, so only the list toolbar shows.
  ui.compareToolBar->setVisible(false);
}

}  // namespace

MainWindowUi NewMainWindowUi(QMainWindow* window) {
  MainWindowUi ui;
  ui.MainWindow = named(window, "MainWindow");
  // Initial size of 1160 by 740.
  window->resize(1160, 740);
  ui.centralwidget = named(new QWidget(window), "centralwidget");
  ui.rootLayout = named(new QHBoxLayout(ui.centralwidget), "rootLayout");
  setMargins(ui.rootLayout, 11, 6);
  buildLeftPane(ui);
  buildRightPane(ui);
  // Set after both panes are built, so the window takes a complete central widget.
  window->setCentralWidget(ui.centralwidget);
  buildToolBars(ui);
  // Needs the metadata grid, its check boxes and settingsScroll's widget in place, since it
  // installs event filters on that widget and the viewport; buildLeftPane set the widget earlier.
  fitSettingsColumn(ui);
  // Runs last, once every field the texts go to exists.
  ui.Retranslate();
  return ui;
}

}  // namespace vesk::gui
