// The main window's widget tree: names, classes, nesting, order and the
// initial state later behaviour starts from; and that a screen reader can
// name every control.
#include <QAccessible>
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QMainWindow>
#include <QSet>
#include <QTest>
#include <memory>

#include "gui/mainwindow/main_window_ui.h"

namespace vesk::gui {
namespace {

// Gives false for null and for any object whose name is empty or starts with "qt_" or "_". The
// same test decides which objects nothingUnlisted must find in kTree and which ancestors
// namedAncestor skips, so the two stay consistent.
bool isNamed(const QObject* o) {
  // Qt names some of its own children ("qt_scrollarea_viewport", "_layout").
  return o && !o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")) &&
         !o->objectName().startsWith(QLatin1Char('_'));
}

// Where an object sits: its named container (the layout holding it, or the
// widget when the layout is unnamed) and its place there, as "3" in a box
// layout, "r1 field" in a form, "1,2" in a grid.
struct Place {
  // Name of the nearest named layout or widget that holds the object. It is empty when no ancestor
  // up the parent chain has a name.
  QString container;
  // Its form depends on the holder: a grid cell "row,col", a form row "r1 label" or "r1 field", a
  // box index "3", "layout" for a widget's top layout, or empty when no layout holds the object.
  QString slot;
};

// index is the item's position in layout->itemAt order, not a row. A grid gives its row and
// column; spans are read but dropped. For example, metaRemoveICCCheck at grid row 1, column 1
// gives "1,1".
QString slotIn(const QLayout* layout, int index) {
  if (auto* grid = qobject_cast<const QGridLayout*>(layout)) {
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    return QStringLiteral("%1,%2").arg(r).arg(c);
  }
  // Only LabelRole prints "label"; FieldRole, and a spanning row too, prints "field". So "r3
  // field" means the right-hand item of form row 3.
  if (auto* form = qobject_cast<const QFormLayout*>(layout)) {
    int r;
    QFormLayout::ItemRole role;
    form->getItemPosition(index, &r, &role);
    return QStringLiteral("r%1 %2").arg(r).arg(role == QFormLayout::LabelRole ? "label" : "field");
  }
  // Box layouts, and any other layout kind such as a stacked widget's own layout, report the plain
  // item index.
  return QString::number(index);
}

// The named object a nameless layout or viewport stands for.
QString namedAncestor(const QObject* o) {
  while (o && !isNamed(o)) o = o->parent();
  // Returns an empty string when nothing up the chain is named. That value would fail any tree
  // row, since each row lists a named container.
  return o ? o->objectName() : QString();
}

// The layout directly holding w, searched from its parent widget's layout.
const QLayout* holder(const QLayout* layout, const QWidget* w, int* index) {
  // The search ends at a null layout. That happens for a parent widget with no layout and for each
  // item that holds a widget or spacer rather than a sub-layout.
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    // Searches depth first in item order. A widget nested two layouts deep is therefore found
    // inside the inner layout, and that inner layout is what placeOf names.
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) {
      *index = i;
      // *index is written only on a match. It is the position inside the layout returned, not
      // inside the top layout passed in.
      return layout;
    }
    // Recurses into a sub-layout; item->layout() is null for widget items, which the check at the
    // top handles.
    if (auto* found = holder(item->layout(), w, index)) return found;
  }
  return nullptr;
}

// Works out the place in one of three ways: a layout nested in a layout, a widget's top layout, or
// a widget placed by its parent widget's layout. Anything else falls back to its named ancestor
// with an empty slot.
Place placeOf(const QObject* o) {
  if (auto* l = qobject_cast<const QLayout*>(o)) {
    // A sub-layout's QObject parent is the enclosing layout. For example, strategyLabelRow is item
    // 0 of strategyBlock, giving {"strategyBlock", "0"}.
    if (auto* parent = qobject_cast<const QLayout*>(l->parent())) {
      const int i = parent->indexOf(l);
      return {namedAncestor(parent), slotIn(parent, i)};
    }
    // A layout whose parent is not a layout is the widget's top layout, so its slot is the fixed
    // word "layout", as in {"leftPane", "layout"}.
    return {namedAncestor(l->parent()), QStringLiteral("layout")};
  }
  auto* w = qobject_cast<const QWidget*>(o);
  // Children of the main window itself are excluded here: centralwidget and the tool bars sit in
  // QMainWindow's own unnamed layout. They fall through to the last return and get container
  // "MainWindow" with an empty slot.
  if (w && w->parentWidget() && !qobject_cast<const QMainWindow*>(w->parentWidget())) {
    int i = -1;
    // When the holding layout is unnamed, namedAncestor climbs to the owning widget. That is how
    // rotateLeftBtn reports "rotateSegments" and a stacked page reports "viewStack" with its page
    // index.
    if (auto* l = holder(w->parentWidget()->layout(), w, &i)) return {namedAncestor(l), slotIn(l, i)};
  }
  // Also reached when no layout holds the widget. settingsScrollContent, for instance, has the
  // nameless scroll viewport as parent widget, so it reports {"settingsScroll", ""}.
  return {namedAncestor(o->parent()), QString()};
}

// NewMainWindowUi builds the whole tree on w and returns the record, which is assigned to the
// caller's ui. The record's pointers are usable only while the returned window lives.
std::unique_ptr<QMainWindow> newWindow(MainWindowUi& ui) {
  auto w = std::make_unique<QMainWindow>();
  ui = NewMainWindowUi(w.get());
  return w;
}

// One expected object. The data tag of tree() is name, and the other three fields are compared
// against className and placeOf.
struct TreeRow {
  const char* name;
  const char* className;
  const char* container;
  const char* slot;
};

// Every named widget and layout: class, the layout (or widget) holding it and
// its place there, so a missing, misnamed, misplaced or reordered object
// shows up as one failing row.
const TreeRow kTree[] = {
    {"centralwidget", "QWidget", "MainWindow", ""},
    {"rootLayout", "QHBoxLayout", "centralwidget", "layout"},
    {"leftPane", "QWidget", "rootLayout", "0"},
    {"leftLayout", "QVBoxLayout", "leftPane", "layout"},
    {"operationsBtn", "QPushButton", "leftLayout", "0"},
    {"settingsPanel", "QGroupBox", "leftLayout", "1"},
    {"settingsLayout", "QVBoxLayout", "settingsPanel", "layout"},
    {"settingsForm", "QFormLayout", "settingsLayout", "1"},
    {"previewSplit", "QHBoxLayout", "settingsLayout", "3"},
    {"presetBtn", "QPushButton", "settingsLayout", "0"},
    {"formatLabel", "QLabel", "settingsForm", "r0 label"},
    {"formatBox", "QComboBox", "settingsForm", "r0 field"},
    {"modeLabel", "QLabel", "settingsForm", "r1 label"},
    {"modeBox", "QComboBox", "settingsForm", "r1 field"},
    {"settingsScroll", "QScrollArea", "settingsLayout", "2"},
    {"settingsScrollContent", "QWidget", "settingsScroll", ""},
    {"settingsScrollLayout", "QVBoxLayout", "settingsScrollContent", "layout"},
    {"autoPanel", "QGroupBox", "settingsScrollLayout", "0"},
    {"autoPanelLayout", "QVBoxLayout", "autoPanel", "layout"},
    {"autoPanelBody", "QWidget", "autoPanelLayout", "0"},
    {"autoForm", "QVBoxLayout", "autoPanelBody", "layout"},
    {"strategyBlock", "QVBoxLayout", "autoForm", "0"},
    {"strategyLabelRow", "QHBoxLayout", "strategyBlock", "0"},
    {"autoEffortBlock", "QVBoxLayout", "autoForm", "1"},
    {"autoEffortLabelRow", "QHBoxLayout", "autoEffortBlock", "0"},
    {"autoEffortRow", "QVBoxLayout", "autoEffortBlock", "1"},
    {"autoEffortStepsRow", "QHBoxLayout", "autoEffortRow", "1"},
    {"strategyLabel", "QLabel", "strategyLabelRow", "0"},
    {"strategyInfoBtn", "QToolButton", "strategyLabelRow", "1"},
    {"strategyBox", "QComboBox", "strategyBlock", "1"},
    {"autoEffortLabel", "QLabel", "autoEffortLabelRow", "0"},
    {"autoEffortInfoBtn", "QToolButton", "autoEffortLabelRow", "1"},
    {"autoEffortSlider", "QSlider", "autoEffortRow", "0"},
    {"autoEffortLowLabel", "QLabel", "autoEffortStepsRow", "0"},
    {"autoEffortBalancedLabel", "QLabel", "autoEffortStepsRow", "1"},
    {"autoEffortHighLabel", "QLabel", "autoEffortStepsRow", "2"},
    {"jpegPanel", "QGroupBox", "settingsScrollLayout", "1"},
    {"jpegPanelLayout", "QVBoxLayout", "jpegPanel", "layout"},
    {"jpegPanelBody", "QWidget", "jpegPanelLayout", "0"},
    {"jpegForm", "QFormLayout", "jpegPanelBody", "layout"},
    {"jpegQualityRow", "QHBoxLayout", "jpegForm", "r0 field"},
    {"jpegQualityLabel", "QLabel", "jpegForm", "r0 label"},
    {"jpegQualitySlider", "QSlider", "jpegQualityRow", "0"},
    {"jpegQualitySpin", "QSpinBox", "jpegQualityRow", "1"},
    {"jpegProgressiveLabel", "QLabel", "jpegForm", "r1 label"},
    {"jpegProgressiveCheck", "QCheckBox", "jpegForm", "r1 field"},
    {"jpegGreyscaleLabel", "QLabel", "jpegForm", "r2 label"},
    {"jpegGreyscaleCheck", "QCheckBox", "jpegForm", "r2 field"},
    {"jpegSubsampleLabel", "QLabel", "jpegForm", "r3 label"},
    {"jpegSubsampleBox", "QComboBox", "jpegForm", "r3 field"},
    {"webpPanel", "QGroupBox", "settingsScrollLayout", "2"},
    {"webpPanelLayout", "QVBoxLayout", "webpPanel", "layout"},
    {"webpPanelBody", "QWidget", "webpPanelLayout", "0"},
    {"webpForm", "QFormLayout", "webpPanelBody", "layout"},
    {"webpQualityRow", "QHBoxLayout", "webpForm", "r1 field"},
    {"webpEffortRow", "QHBoxLayout", "webpForm", "r2 field"},
    {"webpModeLabel", "QLabel", "webpForm", "r0 label"},
    {"webpModeBox", "QComboBox", "webpForm", "r0 field"},
    {"webpQualityLabel", "QLabel", "webpForm", "r1 label"},
    {"webpQualitySlider", "QSlider", "webpQualityRow", "0"},
    {"webpQualitySpin", "QSpinBox", "webpQualityRow", "1"},
    {"webpEffortLabel", "QLabel", "webpForm", "r2 label"},
    {"webpEffortSlider", "QSlider", "webpEffortRow", "0"},
    {"webpEffortSpin", "QSpinBox", "webpEffortRow", "1"},
    {"pngPanel", "QGroupBox", "settingsScrollLayout", "3"},
    {"pngPanelLayout", "QVBoxLayout", "pngPanel", "layout"},
    {"pngPanelBody", "QWidget", "pngPanelLayout", "0"},
    {"pngForm", "QFormLayout", "pngPanelBody", "layout"},
    {"pngEffortRow", "QVBoxLayout", "pngForm", "r2 field"},
    {"pngEffortStepsRow", "QHBoxLayout", "pngEffortRow", "1"},
    {"pngCompressorLabel", "QLabel", "pngForm", "r0 label"},
    {"pngCompressorBox", "QComboBox", "pngForm", "r0 field"},
    {"pngFilterLabel", "QLabel", "pngForm", "r1 label"},
    {"pngFilterBox", "QComboBox", "pngForm", "r1 field"},
    {"pngEffortLabel", "QLabel", "pngForm", "r2 label"},
    {"pngEffortSlider", "QSlider", "pngEffortRow", "0"},
    {"pngEffortLowLabel", "QLabel", "pngEffortStepsRow", "0"},
    {"pngEffortHighLabel", "QLabel", "pngEffortStepsRow", "2"},
    {"gifPanel", "QGroupBox", "settingsScrollLayout", "4"},
    {"gifPanelLayout", "QVBoxLayout", "gifPanel", "layout"},
    {"gifPanelBody", "QWidget", "gifPanelLayout", "0"},
    {"gifForm", "QFormLayout", "gifPanelBody", "layout"},
    {"gifKeepDuplicateFramesLabel", "QLabel", "gifForm", "r0 label"},
    {"gifKeepDuplicateFramesCheck", "QCheckBox", "gifForm", "r0 field"},
    {"avifPanel", "QGroupBox", "settingsScrollLayout", "5"},
    {"avifPanelLayout", "QVBoxLayout", "avifPanel", "layout"},
    {"avifPanelBody", "QWidget", "avifPanelLayout", "0"},
    {"avifForm", "QFormLayout", "avifPanelBody", "layout"},
    {"avifQualityRow", "QHBoxLayout", "avifForm", "r1 field"},
    {"avifEffortRow", "QHBoxLayout", "avifForm", "r2 field"},
    {"avifLosslessLabel", "QLabel", "avifForm", "r0 label"},
    {"avifLosslessCheck", "QCheckBox", "avifForm", "r0 field"},
    {"avifQualityLabel", "QLabel", "avifForm", "r1 label"},
    {"avifQualitySlider", "QSlider", "avifQualityRow", "0"},
    {"avifQualitySpin", "QSpinBox", "avifQualityRow", "1"},
    {"avifEffortLabel", "QLabel", "avifForm", "r2 label"},
    {"avifEffortSlider", "QSlider", "avifEffortRow", "0"},
    {"avifEffortSpin", "QSpinBox", "avifEffortRow", "1"},
    {"fileHandlingPanel", "QGroupBox", "settingsScrollLayout", "6"},
    {"fileHandlingPanelLayout", "QVBoxLayout", "fileHandlingPanel", "layout"},
    {"fileHandlingPanelBody", "QWidget", "fileHandlingPanelLayout", "0"},
    {"fileHandlingBodyLayout", "QVBoxLayout", "fileHandlingPanelBody", "layout"},
    {"fileExistsRow", "QVBoxLayout", "fileHandlingBodyLayout", "0"},
    {"fileReplaceOtherFormatRow", "QHBoxLayout", "fileHandlingBodyLayout", "1"},
    {"fileAffixRow", "QHBoxLayout", "fileHandlingBodyLayout", "5"},
    {"filePrefixRow", "QHBoxLayout", "fileAffixRow", "0"},
    {"fileSuffixRow", "QHBoxLayout", "fileAffixRow", "1"},
    {"fileExistsLabel", "QLabel", "fileExistsRow", "0"},
    {"fileExistsBox", "QComboBox", "fileExistsRow", "1"},
    {"fileReplaceOtherFormatCheck", "QCheckBox", "fileReplaceOtherFormatRow", "0"},
    {"fileBackupOriginalsCheck", "QCheckBox", "fileHandlingBodyLayout", "2"},
    {"fileDeleteOriginalsCheck", "QCheckBox", "fileHandlingBodyLayout", "3"},
    {"fileKeepDateTimeCheck", "QCheckBox", "fileHandlingBodyLayout", "4"},
    {"filePrefixLabel", "QLabel", "filePrefixRow", "0"},
    {"filePrefixEdit", "QLineEdit", "filePrefixRow", "1"},
    {"fileSuffixLabel", "QLabel", "fileSuffixRow", "0"},
    {"fileSuffixEdit", "QLineEdit", "fileSuffixRow", "1"},
    {"metadataPanel", "QGroupBox", "settingsScrollLayout", "7"},
    {"metadataPanelLayout", "QVBoxLayout", "metadataPanel", "layout"},
    {"metadataPanelBody", "QWidget", "metadataPanelLayout", "0"},
    {"metadataForm", "QGridLayout", "metadataPanelBody", "layout"},
    {"metaRemoveEXIFCheck", "QCheckBox", "metadataForm", "0,0"},
    {"metaRemoveXMPCheck", "QCheckBox", "metadataForm", "0,1"},
    {"metaRemoveIPTCCheck", "QCheckBox", "metadataForm", "1,0"},
    {"metaRemoveICCCheck", "QCheckBox", "metadataForm", "1,1"},
    {"metaRemoveOtherCheck", "QCheckBox", "metadataForm", "2,0"},
    {"transparencyPanel", "QGroupBox", "settingsScrollLayout", "8"},
    {"transparencyPanelLayout", "QVBoxLayout", "transparencyPanel", "layout"},
    {"transparencyPanelBody", "QWidget", "transparencyPanelLayout", "0"},
    {"transparencyBodyLayout", "QVBoxLayout", "transparencyPanelBody", "layout"},
    {"transparencyBlendRow", "QHBoxLayout", "transparencyBodyLayout", "1"},
    {"transparencyKeepRadio", "QRadioButton", "transparencyBodyLayout", "0"},
    {"transparencyBlendRadio", "QRadioButton", "transparencyBlendRow", "0"},
    {"transparencyBGBtn", "QPushButton", "transparencyBlendRow", "1"},
    {"transparencyOpaqueRadio", "QRadioButton", "transparencyBodyLayout", "2"},
    {"animationPanel", "QGroupBox", "settingsScrollLayout", "9"},
    {"animationPanelLayout", "QVBoxLayout", "animationPanel", "layout"},
    {"animationPanelBody", "QWidget", "animationPanelLayout", "0"},
    {"animationBodyLayout", "QHBoxLayout", "animationPanelBody", "layout"},
    {"animationKeepRadio", "QRadioButton", "animationBodyLayout", "0"},
    {"animationRemoveRadio", "QRadioButton", "animationBodyLayout", "1"},
    {"rotateFlipPanel", "QGroupBox", "settingsScrollLayout", "10"},
    {"rotateFlipPanelLayout", "QVBoxLayout", "rotateFlipPanel", "layout"},
    {"rotateFlipPanelBody", "QWidget", "rotateFlipPanelLayout", "0"},
    {"rotateFlipBodyLayout", "QVBoxLayout", "rotateFlipPanelBody", "layout"},
    {"rotateLabel", "QLabel", "rotateFlipBodyLayout", "0"},
    {"rotateSegments", "QFrame", "rotateFlipBodyLayout", "1"},
    {"rotateLeftBtn", "QToolButton", "rotateSegments", "0"},
    {"rotate180Btn", "QToolButton", "rotateSegments", "1"},
    {"rotateRightBtn", "QToolButton", "rotateSegments", "2"},
    {"flipLabel", "QLabel", "rotateFlipBodyLayout", "2"},
    {"flipSegments", "QFrame", "rotateFlipBodyLayout", "3"},
    {"flipHorizontalBtn", "QToolButton", "flipSegments", "0"},
    {"flipVerticalBtn", "QToolButton", "flipSegments", "1"},
    {"cropPanel", "QGroupBox", "settingsScrollLayout", "11"},
    {"cropPanelLayout", "QVBoxLayout", "cropPanel", "layout"},
    {"cropPanelBody", "QWidget", "cropPanelLayout", "0"},
    {"cropBodyLayout", "QVBoxLayout", "cropPanelBody", "layout"},
    {"cropRatioGroup", "QVBoxLayout", "cropBodyLayout", "1"},
    {"cropRatioRow", "QHBoxLayout", "cropRatioGroup", "1"},
    {"cropCustomRatioRow", "QHBoxLayout", "cropRatioGroup", "2"},
    {"cropAreaGroup", "QGridLayout", "cropBodyLayout", "2"},
    {"cropModeSegments", "QFrame", "cropBodyLayout", "0"},
    {"cropCenteredBtn", "QToolButton", "cropModeSegments", "0"},
    {"cropAreaBtn", "QToolButton", "cropModeSegments", "1"},
    {"cropRatioLabel", "QLabel", "cropRatioGroup", "0"},
    {"cropRatioBox", "QComboBox", "cropRatioRow", "0"},
    {"cropOrientSegments", "QFrame", "cropRatioRow", "1"},
    {"cropOrientAutoBtn", "QToolButton", "cropOrientSegments", "0"},
    {"cropOrientLandscapeBtn", "QToolButton", "cropOrientSegments", "1"},
    {"cropOrientPortraitBtn", "QToolButton", "cropOrientSegments", "2"},
    {"cropRatioWSpin", "QSpinBox", "cropCustomRatioRow", "0"},
    {"cropRatioSepLabel", "QLabel", "cropCustomRatioRow", "1"},
    {"cropRatioHSpin", "QSpinBox", "cropCustomRatioRow", "2"},
    {"cropLeftLabel", "QLabel", "cropAreaGroup", "0,0"},
    {"cropLeftSpin", "QSpinBox", "cropAreaGroup", "0,1"},
    {"cropTopLabel", "QLabel", "cropAreaGroup", "0,2"},
    {"cropTopSpin", "QSpinBox", "cropAreaGroup", "0,3"},
    {"cropWidthLabel", "QLabel", "cropAreaGroup", "1,0"},
    {"cropWidthSpin", "QSpinBox", "cropAreaGroup", "1,1"},
    {"cropHeightLabel", "QLabel", "cropAreaGroup", "1,2"},
    {"cropHeightSpin", "QSpinBox", "cropAreaGroup", "1,3"},
    {"resizePanel", "QGroupBox", "settingsScrollLayout", "12"},
    {"resizePanelLayout", "QVBoxLayout", "resizePanel", "layout"},
    {"resizePanelBody", "QWidget", "resizePanelLayout", "0"},
    {"resizeBodyLayout", "QVBoxLayout", "resizePanelBody", "layout"},
    {"resizeDimLayout", "QHBoxLayout", "resizeBodyLayout", "0"},
    {"resizeUnitColumn", "QVBoxLayout", "resizeDimLayout", "4"},
    {"resizeOptionsLayout", "QVBoxLayout", "resizeBodyLayout", "1"},
    {"resizeWidthLabel", "QLabel", "resizeDimLayout", "0"},
    {"resizeWidthSpin", "QSpinBox", "resizeDimLayout", "1"},
    {"resizeHeightLabel", "QLabel", "resizeDimLayout", "2"},
    {"resizeHeightSpin", "QSpinBox", "resizeDimLayout", "3"},
    {"resizeUnitPxRadio", "QRadioButton", "resizeUnitColumn", "0"},
    {"resizeUnitPercentRadio", "QRadioButton", "resizeUnitColumn", "1"},
    {"resizeKeepAspectCheck", "QCheckBox", "resizeOptionsLayout", "0"},
    {"resizeAllowUpscaleCheck", "QCheckBox", "resizeOptionsLayout", "1"},
    {"resizeFilterLabel", "QLabel", "resizeBodyLayout", "2"},
    {"resizeFilterBox", "QComboBox", "resizeBodyLayout", "3"},
    {"quantizationPanel", "QGroupBox", "settingsScrollLayout", "13"},
    {"quantizationPanelLayout", "QVBoxLayout", "quantizationPanel", "layout"},
    {"quantizationPanelBody", "QWidget", "quantizationPanelLayout", "0"},
    {"quantizationForm", "QFormLayout", "quantizationPanelBody", "layout"},
    {"quantEffortRow", "QHBoxLayout", "quantizationForm", "r2 field"},
    {"quantColorsLabel", "QLabel", "quantizationForm", "r0 label"},
    {"quantColorsBox", "QComboBox", "quantizationForm", "r0 field"},
    {"quantDitherLabel", "QLabel", "quantizationForm", "r1 label"},
    {"quantDitherCheck", "QCheckBox", "quantizationForm", "r1 field"},
    {"quantEffortLabel", "QLabel", "quantizationForm", "r2 label"},
    {"quantEffortSlider", "QSlider", "quantEffortRow", "0"},
    {"quantEffortSpin", "QSpinBox", "quantEffortRow", "1"},
    {"previewBtn", "QToolButton", "previewSplit", "0"},
    {"previewMenuBtn", "QToolButton", "previewSplit", "1"},
    {"rightPane", "QWidget", "rootLayout", "1"},
    {"rightLayout", "QVBoxLayout", "rightPane", "layout"},
    {"destRow", "QHBoxLayout", "rightLayout", "1"},
    {"bottomBar", "QHBoxLayout", "rightLayout", "2"},
    {"viewStack", "QStackedWidget", "rightLayout", "0"},
    {"comparePage", "QWidget", "viewStack", "1"},
    {"compareLayout", "QVBoxLayout", "comparePage", "layout"},
    {"compareHost", "QWidget", "compareLayout", "0"},
    {"compareHostLayout", "QVBoxLayout", "compareHost", "layout"},
    {"listPage", "QWidget", "viewStack", "0"},
    {"listLayout", "QVBoxLayout", "listPage", "layout"},
    {"fileTable", "QTableWidget", "listLayout", "0"},
    {"destLabel", "QLabel", "destRow", "0"},
    {"destOriginalRadio", "QRadioButton", "destRow", "1"},
    {"destCustomRadio", "QRadioButton", "destRow", "2"},
    {"destEdit", "QLineEdit", "destRow", "3"},
    {"destUseSelectedBtn", "QPushButton", "destRow", "4"},
    {"browseBtn", "QPushButton", "destRow", "5"},
    {"progressBar", "QProgressBar", "bottomBar", "0"},
    {"statusLabel", "QLabel", "bottomBar", "1"},
    {"optimizeBtn", "QPushButton", "bottomBar", "2"},
    {"saveBtn", "QPushButton", "bottomBar", "3"},
    {"listToolBar", "QToolBar", "MainWindow", ""},
    {"compareToolBar", "QToolBar", "MainWindow", ""},
};

// Controls a screen reader user operates; each needs a name to be announced.
bool isControl(QAccessible::Role role) {
  // Only roles a user operates count. Labels, group boxes, tool bars and other containers are
  // neither counted nor required to have a name.
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
      return true;
    default:
      return false;
  }
}

// Walks the accessibility tree, not the QObject tree, so it sees what a screen reader would see.
// controls counts every control reached, named or not, so the caller can tell how far the walk
// got.
void collectUnnamed(QAccessibleInterface* iface, QStringList& unnamed, int& controls) {
  // A null interface, from a child the accessibility layer cannot provide, ends that branch
  // quietly.
  if (!iface) return;
  if (isControl(iface->role())) {
    ++controls;
    // Trimmed first, so a name made only of spaces counts as missing.
    if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
      const QObject* o = iface->object();
      // A control with no backing QObject is listed as "?", so the failure still shows up even
      // without a name to report.
      unnamed << (o ? o->objectName() + QLatin1Char(' ') + o->metaObject()->className()
                    : QStringLiteral("?"));
    }
  }
  // child(i) can return null; the null check at the top of the call covers it.
  for (int i = 0; i < iface->childCount(); ++i) collectUnnamed(iface->child(i), unnamed, controls);
}

}  // namespace

// Each test function starts from a freshly built window. Most tests only read the tree; the layout
// tests show it and resize it.
class MainWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs before each test function, and before each data row of a data-driven test. Every row
  // therefore sees the untouched initial state, even after metadataReflowsToFit changed a text.
  void init() { window = newWindow(ui); }
  // Deleting the window deletes every widget and layout in it. The pointers in ui dangle until the
  // next init rebuilds them.
  void cleanup() { window.reset(); }

  // The object name travels as the row's data tag rather than as a column. tree() reads it back
  // with currentDataTag.
  void tree_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("slot");
    for (const TreeRow& r : kTree)
      QTest::newRow(r.name) << QString::fromLatin1(r.className) << QString::fromLatin1(r.container)
                            << QString::fromLatin1(r.slot);
  }
  void tree() {
    QFETCH(QString, className);
    QFETCH(QString, container);
    QFETCH(QString, slot);
    // The tag is Latin-1, which matches how kTree names are written.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The search is recursive and includes layouts and actions. Requiring exactly one match makes
    // a duplicated name fail as clearly as a missing one.
    const auto found = window->findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    // An exact class name match, so a subclass or a differently typed replacement with the same
    // name fails this row.
    QCOMPARE(QString::fromLatin1(found[0]->metaObject()->className()), className);
    // For example, jpegQualitySpin must give {"jpegQualityRow", "1"}, meaning the spin box follows
    // the slider in its row layout.
    const Place p = placeOf(found[0]);
    QCOMPARE(p.container, container);
    QCOMPARE(p.slot, slot);
  }

  // The table is the whole tree: nothing named is built beyond it.
  void nothingUnlisted() {
    // The set of every name kTree expects; anything named but not in it is reported as extra.
    QSet<QString> listed;
    for (const TreeRow& r : kTree) listed.insert(QString::fromLatin1(r.name));
    QStringList extra;
    // Actions are exempt even when named. The tool bars and the record test check them instead.
    for (QObject* o : window->findChildren<QObject*>())
      if (isNamed(o) && !listed.contains(o->objectName()) && !qobject_cast<QAction*>(o))
        extra << o->objectName();
    QVERIFY2(extra.isEmpty(), qPrintable(extra.join(QLatin1String(", "))));
  }

  // The record's fields lead to the objects of the same name.
  void recordPointsIntoTheTree() {
    // The record's window field must be the very window passed to NewMainWindowUi, not a copy or
    // another top-level.
    QCOMPARE(ui.MainWindow, window.get());
    QCOMPARE(ui.MainWindow->objectName(), QStringLiteral("MainWindow"));
    // A sample that reaches a deep widget, a layout, a sub-layout, a push button and an action.
    const std::pair<QObject*, const char*> fields[] = {
        {ui.jpegQualitySpin, "jpegQualitySpin"},
        {ui.cropHeightSpin, "cropHeightSpin"},
        {ui.quantEffortRow, "quantEffortRow"},
        {ui.compareHostLayout, "compareHostLayout"},
        {ui.saveBtn, "saveBtn"},
        {ui.actionHelp, "actionHelp"},
    };
    // findChild returns the first match by name. The tree test's uniqueness check is what makes
    // this comparison decisive.
    for (auto [field, name] : fields) QCOMPARE(window->findChild<QObject*>(QString::fromLatin1(name)), field);
    // The content widget is handed to the scroll area. That is why its parent widget is the
    // unnamed viewport, a case placeOf covers.
    QCOMPARE(ui.settingsScroll->widget(), ui.settingsScrollContent);
  }

  // Names actions in order with separators as "|". A reordered, added or dropped entry therefore
  // changes the list.
  void toolBars() {
    const auto names = [](const QToolBar* bar) {
      QStringList out;
      for (QAction* a : bar->actions()) out << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
      return out;
    };
    QCOMPARE(names(ui.listToolBar), QStringList({"actionAdd", "|", "actionRemove", "actionClear",
                                                 "actionAppSettings", "actionHelp"}));
    // The compare tool bar holds only the back action.
    QCOMPARE(names(ui.compareToolBar), QStringList({"actionBack"}));
    for (QToolBar* bar : {ui.listToolBar, ui.compareToolBar}) {
      QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
      QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }
    // Only one tool bar shows at start; the compare one stays hidden until the compare page is in
    // use.
    QVERIFY(!ui.listToolBar->isHidden());
    QVERIFY(ui.compareToolBar->isHidden());
    // Includes the two add-folder actions, which are on neither tool bar. They must still be owned
    // by the window and carry text.
    const QList<QAction*> actions = {
        ui.actionBack,   ui.actionAdd,   ui.actionAddFolder,   ui.actionAddFolderRecursive,
        ui.actionRemove, ui.actionClear, ui.actionAppSettings, ui.actionHelp};
    for (QAction* a : actions) {
      // The null check runs first, so a missing record field fails here rather than crashing on
      // parent().
      QVERIFY(a && a->parent() == window.get());
      QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
    }
  }

  // The state later behaviour starts from: which panels and buttons show,
  // what is checked or enabled.
  void initialState() {
    // The size is checked before any show, so it is the size the builder set.
    QCOMPARE(window->size(), QSize(1160, 740));
    QCOMPARE(window->windowTitle(), QStringLiteral("vesk"));
    // Equal minimum and maximum fix the left column at 300 pixels; settingsColumnKeepsItsWidth
    // relies on this.
    QCOMPARE(ui.leftPane->minimumWidth(), 300);
    QCOMPARE(ui.leftPane->maximumWidth(), 300);
    QCOMPARE(ui.rootLayout->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(ui.rootLayout->spacing(), 6);
    // Stretch 1 on item 1, the right pane, against 0 on the left pane, so extra width goes right.
    QCOMPARE(ui.rootLayout->stretch(1), 1);
    QCOMPARE(ui.operationsBtn->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(ui.operationsBtn->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // isHidden reflects the widget's own hidden flag. It works on a window that was never shown,
    // where isVisible would be false for everything.
    for (QWidget* shown : {ui.autoPanel, ui.jpegPanel, ui.fileHandlingPanel, ui.metadataPanel,
                           ui.transparencyPanel, ui.animationPanel})
      QVERIFY2(!shown->isHidden(), qPrintable(shown->objectName()));
    // These six start hidden. showEveryPanel shows the same six when a test needs the full column.
    for (QWidget* hidden :
         {static_cast<QWidget*>(ui.rotateFlipPanel), static_cast<QWidget*>(ui.cropPanel),
          static_cast<QWidget*>(ui.resizePanel), static_cast<QWidget*>(ui.quantizationPanel),
          static_cast<QWidget*>(ui.saveBtn), static_cast<QWidget*>(ui.fileReplaceOtherFormatCheck)})
      QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
    // Both buttons start disabled, before any file is listed.
    QVERIFY(!ui.optimizeBtn->isEnabled());
    QVERIFY(!ui.previewBtn->isEnabled());
    QCOMPARE(ui.optimizeBtn->minimumWidth(), 120);
    QCOMPARE(ui.saveBtn->minimumWidth(), 120);
    // The list page, page 0 of viewStack, is the first view.
    QCOMPARE(ui.viewStack->currentWidget(), ui.listPage);

    // The default choices: progressive JPEG, all five metadata removals, keep transparency and
    // animation, centred crop, automatic orientation, pixels, keep aspect, and a custom
    // destination.
    const QList<QAbstractButton*> checked = {ui.jpegProgressiveCheck,  ui.gifKeepDuplicateFramesCheck,
                                             ui.metaRemoveEXIFCheck,   ui.metaRemoveXMPCheck,
                                             ui.metaRemoveIPTCCheck,   ui.metaRemoveICCCheck,
                                             ui.metaRemoveOtherCheck,  ui.transparencyKeepRadio,
                                             ui.animationKeepRadio,    ui.cropCenteredBtn,
                                             ui.cropOrientAutoBtn,     ui.resizeUnitPxRadio,
                                             ui.resizeKeepAspectCheck, ui.destCustomRadio};
    for (QAbstractButton* b : checked) QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
    // Each exclusive radio group has exactly one checked member across these two lists, such as
    // transparencyKeep against Blend and Opaque.
    const QList<QAbstractButton*> unchecked = {
        ui.jpegGreyscaleCheck,      ui.avifLosslessCheck,        ui.transparencyBlendRadio,
        ui.transparencyOpaqueRadio, ui.animationRemoveRadio,     ui.cropAreaBtn,
        ui.resizeUnitPercentRadio,  ui.resizeAllowUpscaleCheck,  ui.quantDitherCheck,
        ui.destOriginalRadio,       ui.fileBackupOriginalsCheck, ui.fileDeleteOriginalsCheck};
    for (QAbstractButton* b : unchecked) QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));

    // Segment buttons show text beside the icon and share the row's width. The orientation buttons
    // below show icons only.
    for (QToolButton* b : {ui.rotateLeftBtn, ui.rotate180Btn, ui.rotateRightBtn, ui.flipHorizontalBtn,
                           ui.flipVerticalBtn, ui.cropCenteredBtn, ui.cropAreaBtn}) {
      QVERIFY(b->isCheckable());
      QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
      QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }
    for (QToolButton* b : {ui.cropOrientAutoBtn, ui.cropOrientLandscapeBtn, ui.cropOrientPortraitBtn}) {
      QVERIFY(b->isCheckable());
      QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    for (QLineEdit* e : {ui.filePrefixEdit, ui.fileSuffixEdit}) {
      // The prefix and suffix edits cap input at 64 characters but may shrink to 40 pixels and
      // grow with the column.
      QCOMPARE(e->maxLength(), 64);
      QCOMPARE(e->minimumWidth(), 40);
      QCOMPARE(e->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }

    // The spacer closes the column, so panels stay at the top.
    QCOMPARE(ui.settingsScrollLayout->itemAt(ui.settingsScrollLayout->count() - 1), ui.settingsSpacer);
    QVERIFY(ui.settingsSpacer->expandingDirections() & Qt::Vertical);

    // The file table has six columns, is read-only, selects whole rows, and allows extended
    // multi-selection.
    QCOMPARE(ui.fileTable->columnCount(), 6);
    QCOMPARE(ui.fileTable->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(ui.fileTable->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(ui.fileTable->selectionMode(), QAbstractItemView::ExtendedSelection);
  }

  // One row per slider or spin box: range, starting value and, for spin boxes, maximum width.
  void valueControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maxWidth");  // spin boxes only; 0 for sliders
    // Paired sliders and spin boxes share their range and value, for example 1..100 at 85 for JPEG
    // quality.
    const struct {
      const char* name;
      int lo, hi, value, maxWidth;
    } rows[] = {
        {"autoEffortSlider", 0, 2, 1, 0},      {"jpegQualitySlider", 1, 100, 85, 0},
        {"jpegQualitySpin", 1, 100, 85, 64},   {"webpQualitySlider", 1, 100, 85, 0},
        {"webpQualitySpin", 1, 100, 85, 64},   {"webpEffortSlider", 0, 6, 5, 0},
        {"webpEffortSpin", 0, 6, 5, 64},       {"pngEffortSlider", 1, 6, 2, 0},
        {"avifQualitySlider", 1, 100, 80, 0},  {"avifQualitySpin", 1, 100, 80, 64},
        {"avifEffortSlider", 1, 9, 4, 0},      {"avifEffortSpin", 1, 9, 4, 64},
        {"quantEffortSlider", 1, 10, 7, 0},    {"quantEffortSpin", 1, 10, 7, 64},
        {"resizeWidthSpin", 0, 100000, 0, 56}, {"resizeHeightSpin", 0, 100000, 0, 56},
        {"cropRatioWSpin", 1, 9999, 16, 64},   {"cropRatioHSpin", 1, 9999, 9, 64},
        {"cropLeftSpin", 0, 100000, 0, 64},    {"cropTopSpin", 0, 100000, 0, 64},
        {"cropWidthSpin", 0, 100000, 0, 64},   {"cropHeightSpin", 0, 100000, 0, 64},
    };
    // The name is both the data tag and a column, so valueControls gets it without currentDataTag.
    for (const auto& r : rows)
      QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.lo << r.hi << r.value << r.maxWidth;
  }
  void valueControls() {
    QFETCH(QString, name);
    QFETCH(int, lo);
    QFETCH(int, hi);
    QFETCH(int, value);
    QFETCH(int, maxWidth);
    // A spin box name finds no QSlider, so findChild returns null and the spin box branch runs. A
    // name matching neither type fails at QVERIFY(spin).
    if (auto* s = window->findChild<QSlider*>(name)) {
      QCOMPARE(s->orientation(), Qt::Horizontal);
      QCOMPARE(s->minimum(), lo);
      QCOMPARE(s->maximum(), hi);
      QCOMPARE(s->value(), value);
      // The stepped sliders pick one of a few named levels.
      if (name == QLatin1String("autoEffortSlider") || name == QLatin1String("pngEffortSlider")) {
        // With both steps at 1 and a tick per value, the keyboard and page keys move one level at
        // a time. For example, the automatic effort slider has three levels, 0 to 2.
        QCOMPARE(s->singleStep(), 1);
        QCOMPARE(s->pageStep(), 1);
        QCOMPARE(s->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(s->tickInterval(), 1);
      }
    } else {
      auto* spin = window->findChild<QSpinBox*>(name);
      QVERIFY(spin);
      QCOMPARE(spin->minimum(), lo);
      QCOMPARE(spin->maximum(), hi);
      QCOMPARE(spin->value(), value);
      // Sliders carry maxWidth 0 in the data and never reach this check.
      QCOMPARE(spin->maximumWidth(), maxWidth);
    }
  }

  // Only the right pane takes what a wider window gives.
  void settingsColumnKeepsItsWidth() {
    // Showing is needed here: widths are only laid out for a window that has been exposed.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Recorded after the first layout, so the comparison below measures only the change caused by
    // the resize.
    const int rightBefore = ui.rightPane->width();
    QCOMPARE(ui.leftPane->width(), 300);
    window->resize(1500, 800);
    // 1500 - 1160 = 340 extra pixels, all expected on the right pane. QTRY polls for up to 2000 ms
    // because the resize is handled through events.
    QTRY_COMPARE_WITH_TIMEOUT(ui.rightPane->width(), rightBefore + 340, 2000);
    QCOMPARE(ui.leftPane->width(), 300);
    // close() returns true when the window accepted the close event.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
  }

  // Whatever the panels show, the column's content fits its fixed width:
  // nothing is cut off at the right edge.
  void settingsColumnFitsItsWidth() {
    // The hidden panels are shown before the window, so the first layout already includes the
    // widest content.
    showEveryPanel();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The failure message prints the content's minimum size hint, which shows what the content
    // would need, next to the viewport width.
    QTRY_VERIFY2_WITH_TIMEOUT(ui.settingsScrollContent->width() <= ui.settingsScroll->viewport()->width(),
                              qPrintable(QStringLiteral("content %1, viewport %2")
                                             .arg(ui.settingsScrollContent->minimumSizeHint().width())
                                             .arg(ui.settingsScroll->viewport()->width())),
                              2000);
  }

  // The metadata check boxes take one column while two do not fit (a longer
  // text, a larger font) and go back to two when they do.
  void metadataReflowsToFit() {
    // The reflow happens during layout, so the window must be shown for any change to be seen.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Returns QPoint(column, row), x first. For example, QPoint(0, 3) reads as column 0, row 3.
    const auto cell = [&](QWidget* w) {
      int r, c, rs, cs;
      ui.metadataForm->getItemPosition(ui.metadataForm->indexOf(w), &r, &c, &rs, &cs);
      return QPoint(c, r);
    };
    // With the default texts the five check boxes fill two columns; ICC is at row 1, column 1.
    QCOMPARE(cell(ui.metaRemoveICCCheck), QPoint(1, 1));
    const QString text = ui.metaRemoveICCCheck->text();
    // A longer text no longer fits two columns, so all five go to one column in order. EXIF, XMP,
    // IPTC, ICC and Other take rows 0 to 4.
    ui.metaRemoveICCCheck->setText(QStringLiteral("Remove the ICC colour profile"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(ui.metaRemoveICCCheck), QPoint(0, 3), 2000);
    QCOMPARE(cell(ui.metaRemoveOtherCheck), QPoint(0, 4));
    // Even in one column, the content must not be wider than the scroll viewport.
    QTRY_VERIFY_WITH_TIMEOUT(ui.settingsScrollContent->width() <= ui.settingsScroll->viewport()->width(),
                             2000);
    // Restoring the text must bring back two columns, with Other alone at row 2, column 0.
    ui.metaRemoveICCCheck->setText(text);
    QTRY_COMPARE_WITH_TIMEOUT(cell(ui.metaRemoveICCCheck), QPoint(1, 1), 2000);
    QCOMPARE(cell(ui.metaRemoveOtherCheck), QPoint(0, 2));
  }

  // Every control, including those in panels hidden at start, can be named
  // by a screen reader.
  void everyControlHasAnAccessibleName() {
    // Panels hidden at start are shown, so their controls appear in the accessibility tree and are
    // checked too.
    showEveryPanel();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList unnamed;
    int controls = 0;
    // Starts from the window's own interface. Toolbar, menu and panel controls all hang below it.
    collectUnnamed(QAccessible::queryAccessibleInterface(window.get()), unnamed, controls);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String(", "))));
    // The walk reached the whole tree, not just the tool bars.
    QVERIFY2(controls >= 80, qPrintable(QString::number(controls)));
  }

 private:
  // The same six widgets initialState expects hidden. This order matches that list, so the two
  // stay easy to compare.
  void showEveryPanel() {
    for (QWidget* w :
         {static_cast<QWidget*>(ui.rotateFlipPanel), static_cast<QWidget*>(ui.cropPanel),
          static_cast<QWidget*>(ui.resizePanel), static_cast<QWidget*>(ui.quantizationPanel),
          static_cast<QWidget*>(ui.saveBtn), static_cast<QWidget*>(ui.fileReplaceOtherFormatCheck)})
      w->show();
  }

  // Held by value and overwritten by each init. Its pointers belong to window.
  MainWindowUi ui;
  // Owns the whole widget tree; resetting it in cleanup frees everything that ui points to.
  std::unique_ptr<QMainWindow> window;
};

}  // namespace vesk::gui

// Creates the application object that widget tests need and runs every private slot in declaration
// order.
QTEST_MAIN(vesk::gui::MainWindowTest)
#include "main_window_test.moc"
