/*
 * Declares the flat record of widget pointers that NewMainWindowUi fills and Retranslate gives
 * text. Every field starts null; NewMainWindowUi builds the left pane, then the right pane, then
 * the tool bars, and only then fits the settings column and runs the first Retranslate. Fields
 * follow the tree's order, with one group per settings panel, each given as a group box, its
 * vertical layout, a body widget and that body's contents. Other code reaches widgets through
 * these fields, for example the file table that added rows go into and the grid that column
 * fitting reflows.
 */
#pragma once
// The main window's widget tree: every widget, layout and action under its
// object name. Built once, before any behaviour is attached; the rest of the
// GUI reaches widgets only through this record. GUI thread only.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace vesk::gui {

// Field names equal the object names, so a name found in a test, a style
// sheet or an accessibility tree leads straight to its field. The window owns
// everything; the record only points into it.
struct MainWindowUi {
  // The window handed to NewMainWindowUi, not created by it; it is resized to 1160 by 740 there.
  QMainWindow* MainWindow = nullptr;
  QWidget* centralwidget = nullptr;
  // Holds leftPane then rightPane, the latter with stretch 1; margins 11, spacing 6.
  QHBoxLayout* rootLayout = nullptr;

  // The settings column.
  QWidget* leftPane = nullptr;
  QVBoxLayout* leftLayout = nullptr;
  // Expands across the column's width at a fixed height.
  QPushButton* operationsBtn = nullptr;
  QGroupBox* settingsPanel = nullptr;
  // Side margins of 4; top and bottom keep their defaults.
  QVBoxLayout* settingsLayout = nullptr;
  // Flat, above the format and mode form.
  QPushButton* presetBtn = nullptr;
  // Two rows, format then mode.
  QFormLayout* settingsForm = nullptr;
  QLabel* formatLabel = nullptr;
  QComboBox* formatBox = nullptr;
  QLabel* modeLabel = nullptr;
  QComboBox* modeBox = nullptr;
  // No horizontal bar and the content resized to the viewport, so the panels get the viewport's
  // width; the viewport's resizes also drive the metadata grid's reflow.
  QScrollArea* settingsScroll = nullptr;
  // Created without a parent and set as settingsScroll's widget only after the panels and spacer
  // are in.
  QWidget* settingsScrollContent = nullptr;
  // Panels stack in the order they are added, with zero margins and default spacing.
  QVBoxLayout* settingsScrollLayout = nullptr;

  QGroupBox* autoPanel = nullptr;
  QVBoxLayout* autoPanelLayout = nullptr;
  QWidget* autoPanelBody = nullptr;
  QVBoxLayout* autoForm = nullptr;
  QVBoxLayout* strategyBlock = nullptr;
  QHBoxLayout* strategyLabelRow = nullptr;
  QLabel* strategyLabel = nullptr;
  QToolButton* strategyInfoBtn = nullptr;
  // fitSettingsColumn lets every combo box under leftPane narrow to eight characters plus icon,
  // below its longest entry.
  QComboBox* strategyBox = nullptr;
  QVBoxLayout* autoEffortBlock = nullptr;
  QHBoxLayout* autoEffortLabelRow = nullptr;
  QLabel* autoEffortLabel = nullptr;
  QToolButton* autoEffortInfoBtn = nullptr;
  QVBoxLayout* autoEffortRow = nullptr;
  QSlider* autoEffortSlider = nullptr;
  QHBoxLayout* autoEffortStepsRow = nullptr;
  QLabel* autoEffortLowLabel = nullptr;
  QLabel* autoEffortBalancedLabel = nullptr;
  QLabel* autoEffortHighLabel = nullptr;

  QGroupBox* jpegPanel = nullptr;
  QVBoxLayout* jpegPanelLayout = nullptr;
  QWidget* jpegPanelBody = nullptr;
  QFormLayout* jpegForm = nullptr;
  QLabel* jpegQualityLabel = nullptr;
  QHBoxLayout* jpegQualityRow = nullptr;
  QSlider* jpegQualitySlider = nullptr;
  QSpinBox* jpegQualitySpin = nullptr;
  QLabel* jpegProgressiveLabel = nullptr;
  QCheckBox* jpegProgressiveCheck = nullptr;
  QLabel* jpegGreyscaleLabel = nullptr;
  QCheckBox* jpegGreyscaleCheck = nullptr;
  QLabel* jpegSubsampleLabel = nullptr;
  QComboBox* jpegSubsampleBox = nullptr;

  QGroupBox* webpPanel = nullptr;
  QVBoxLayout* webpPanelLayout = nullptr;
  QWidget* webpPanelBody = nullptr;
  QFormLayout* webpForm = nullptr;
  QLabel* webpModeLabel = nullptr;
  QComboBox* webpModeBox = nullptr;
  QLabel* webpQualityLabel = nullptr;
  QHBoxLayout* webpQualityRow = nullptr;
  QSlider* webpQualitySlider = nullptr;
  QSpinBox* webpQualitySpin = nullptr;
  QLabel* webpEffortLabel = nullptr;
  QHBoxLayout* webpEffortRow = nullptr;
  QSlider* webpEffortSlider = nullptr;
  QSpinBox* webpEffortSpin = nullptr;

  QGroupBox* pngPanel = nullptr;
  QVBoxLayout* pngPanelLayout = nullptr;
  QWidget* pngPanelBody = nullptr;
  QFormLayout* pngForm = nullptr;
  QLabel* pngCompressorLabel = nullptr;
  QComboBox* pngCompressorBox = nullptr;
  QLabel* pngFilterLabel = nullptr;
  QComboBox* pngFilterBox = nullptr;
  QLabel* pngEffortLabel = nullptr;
  QVBoxLayout* pngEffortRow = nullptr;
  QSlider* pngEffortSlider = nullptr;
  QHBoxLayout* pngEffortStepsRow = nullptr;
  QLabel* pngEffortLowLabel = nullptr;
  QLabel* pngEffortHighLabel = nullptr;

  QGroupBox* gifPanel = nullptr;
  QVBoxLayout* gifPanelLayout = nullptr;
  QWidget* gifPanelBody = nullptr;
  QFormLayout* gifForm = nullptr;
  QLabel* gifKeepDuplicateFramesLabel = nullptr;
  QCheckBox* gifKeepDuplicateFramesCheck = nullptr;

  QGroupBox* avifPanel = nullptr;
  QVBoxLayout* avifPanelLayout = nullptr;
  QWidget* avifPanelBody = nullptr;
  QFormLayout* avifForm = nullptr;
  QLabel* avifLosslessLabel = nullptr;
  QCheckBox* avifLosslessCheck = nullptr;
  QLabel* avifQualityLabel = nullptr;
  QHBoxLayout* avifQualityRow = nullptr;
  QSlider* avifQualitySlider = nullptr;
  QSpinBox* avifQualitySpin = nullptr;
  QLabel* avifEffortLabel = nullptr;
  QHBoxLayout* avifEffortRow = nullptr;
  QSlider* avifEffortSlider = nullptr;
  QSpinBox* avifEffortSpin = nullptr;

  QGroupBox* fileHandlingPanel = nullptr;
  QVBoxLayout* fileHandlingPanelLayout = nullptr;
  QWidget* fileHandlingPanelBody = nullptr;
  QVBoxLayout* fileHandlingBodyLayout = nullptr;
  QVBoxLayout* fileExistsRow = nullptr;
  QLabel* fileExistsLabel = nullptr;
  QComboBox* fileExistsBox = nullptr;
  QHBoxLayout* fileReplaceOtherFormatRow = nullptr;
  QCheckBox* fileReplaceOtherFormatCheck = nullptr;
  QCheckBox* fileBackupOriginalsCheck = nullptr;
  QCheckBox* fileDeleteOriginalsCheck = nullptr;
  QCheckBox* fileKeepDateTimeCheck = nullptr;
  QHBoxLayout* fileAffixRow = nullptr;
  QHBoxLayout* filePrefixRow = nullptr;
  QLabel* filePrefixLabel = nullptr;
  QLineEdit* filePrefixEdit = nullptr;
  QHBoxLayout* fileSuffixRow = nullptr;
  QLabel* fileSuffixLabel = nullptr;
  QLineEdit* fileSuffixEdit = nullptr;

  QGroupBox* metadataPanel = nullptr;
  QVBoxLayout* metadataPanelLayout = nullptr;
  // Its width, against the scroll content's, tells the grid reflow how much room frames and
  // margins take around the body.
  QWidget* metadataPanelBody = nullptr;
  // Reflowed between two columns and one; the reflow first assumes two, so it re-places the check
  // boxes only once one column is needed.
  QGridLayout* metadataForm = nullptr;
  // The five check boxes are placed in this reading order: with two columns EXIF and XMP share row
  // 0, IPTC and ICC row 1, Other sits alone in row 2.
  QCheckBox* metaRemoveEXIFCheck = nullptr;
  QCheckBox* metaRemoveXMPCheck = nullptr;
  QCheckBox* metaRemoveIPTCCheck = nullptr;
  QCheckBox* metaRemoveICCCheck = nullptr;
  QCheckBox* metaRemoveOtherCheck = nullptr;

  QGroupBox* transparencyPanel = nullptr;
  QVBoxLayout* transparencyPanelLayout = nullptr;
  QWidget* transparencyPanelBody = nullptr;
  QVBoxLayout* transparencyBodyLayout = nullptr;
  QRadioButton* transparencyKeepRadio = nullptr;
  QHBoxLayout* transparencyBlendRow = nullptr;
  QRadioButton* transparencyBlendRadio = nullptr;
  QPushButton* transparencyBGBtn = nullptr;
  QRadioButton* transparencyOpaqueRadio = nullptr;

  QGroupBox* animationPanel = nullptr;
  QVBoxLayout* animationPanelLayout = nullptr;
  QWidget* animationPanelBody = nullptr;
  QHBoxLayout* animationBodyLayout = nullptr;
  QRadioButton* animationKeepRadio = nullptr;
  QRadioButton* animationRemoveRadio = nullptr;

  QGroupBox* rotateFlipPanel = nullptr;
  QVBoxLayout* rotateFlipPanelLayout = nullptr;
  QWidget* rotateFlipPanelBody = nullptr;
  QVBoxLayout* rotateFlipBodyLayout = nullptr;
  QLabel* rotateLabel = nullptr;
  QFrame* rotateSegments = nullptr;
  QToolButton* rotateLeftBtn = nullptr;
  QToolButton* rotate180Btn = nullptr;
  QToolButton* rotateRightBtn = nullptr;
  QLabel* flipLabel = nullptr;
  QFrame* flipSegments = nullptr;
  QToolButton* flipHorizontalBtn = nullptr;
  QToolButton* flipVerticalBtn = nullptr;

  QGroupBox* cropPanel = nullptr;
  QVBoxLayout* cropPanelLayout = nullptr;
  QWidget* cropPanelBody = nullptr;
  QVBoxLayout* cropBodyLayout = nullptr;
  QFrame* cropModeSegments = nullptr;
  QToolButton* cropCenteredBtn = nullptr;
  QToolButton* cropAreaBtn = nullptr;
  QVBoxLayout* cropRatioGroup = nullptr;
  QLabel* cropRatioLabel = nullptr;
  QHBoxLayout* cropRatioRow = nullptr;
  QComboBox* cropRatioBox = nullptr;
  QFrame* cropOrientSegments = nullptr;
  QToolButton* cropOrientAutoBtn = nullptr;
  QToolButton* cropOrientLandscapeBtn = nullptr;
  QToolButton* cropOrientPortraitBtn = nullptr;
  QHBoxLayout* cropCustomRatioRow = nullptr;
  QSpinBox* cropRatioWSpin = nullptr;
  QLabel* cropRatioSepLabel = nullptr;
  QSpinBox* cropRatioHSpin = nullptr;
  QGridLayout* cropAreaGroup = nullptr;
  QLabel* cropLeftLabel = nullptr;
  QSpinBox* cropLeftSpin = nullptr;
  QLabel* cropTopLabel = nullptr;
  QSpinBox* cropTopSpin = nullptr;
  QLabel* cropWidthLabel = nullptr;
  QSpinBox* cropWidthSpin = nullptr;
  QLabel* cropHeightLabel = nullptr;
  QSpinBox* cropHeightSpin = nullptr;

  QGroupBox* resizePanel = nullptr;
  QVBoxLayout* resizePanelLayout = nullptr;
  QWidget* resizePanelBody = nullptr;
  QVBoxLayout* resizeBodyLayout = nullptr;
  QHBoxLayout* resizeDimLayout = nullptr;
  QLabel* resizeWidthLabel = nullptr;
  QSpinBox* resizeWidthSpin = nullptr;
  QLabel* resizeHeightLabel = nullptr;
  QSpinBox* resizeHeightSpin = nullptr;
  QVBoxLayout* resizeUnitColumn = nullptr;
  QRadioButton* resizeUnitPxRadio = nullptr;
  QRadioButton* resizeUnitPercentRadio = nullptr;
  QVBoxLayout* resizeOptionsLayout = nullptr;
  QCheckBox* resizeKeepAspectCheck = nullptr;
  QCheckBox* resizeAllowUpscaleCheck = nullptr;
  QLabel* resizeFilterLabel = nullptr;
  QComboBox* resizeFilterBox = nullptr;

  QGroupBox* quantizationPanel = nullptr;
  QVBoxLayout* quantizationPanelLayout = nullptr;
  QWidget* quantizationPanelBody = nullptr;
  QFormLayout* quantizationForm = nullptr;
  QLabel* quantColorsLabel = nullptr;
  QComboBox* quantColorsBox = nullptr;
  QLabel* quantDitherLabel = nullptr;
  QCheckBox* quantDitherCheck = nullptr;
  QLabel* quantEffortLabel = nullptr;
  QHBoxLayout* quantEffortRow = nullptr;
  QSlider* quantEffortSlider = nullptr;
  QSpinBox* quantEffortSpin = nullptr;

  // Keeps the panels at the top of the scroll area; owned by its layout.
  QSpacerItem* settingsSpacer = nullptr;

  QHBoxLayout* previewSplit = nullptr;
  // Disabled at start, text beside icon; previewMenuBtn sits beside it in previewSplit with no
  // spacing.
  QToolButton* previewBtn = nullptr;
  QToolButton* previewMenuBtn = nullptr;

  // The file list, the compare pane, the destination and the bottom bar.
  QWidget* rightPane = nullptr;
  QVBoxLayout* rightLayout = nullptr;
  // Index 0 is the list page, index 1 the compare page; it takes the right pane's spare height.
  QStackedWidget* viewStack = nullptr;
  QWidget* listPage = nullptr;
  QVBoxLayout* listLayout = nullptr;
  // Zero rows and six columns at start, read-only, extended selection by whole rows, no grid and
  // no word wrap. Added files become rows through insertPendingRows; drops on it or its viewport
  // go through AppWindow's event filter.
  QTableWidget* fileTable = nullptr;
  QWidget* comparePage = nullptr;
  QVBoxLayout* compareLayout = nullptr;
  QWidget* compareHost = nullptr;
  // Zero-margin layout of an empty host.
  QVBoxLayout* compareHostLayout = nullptr;
  QHBoxLayout* destRow = nullptr;
  QLabel* destLabel = nullptr;
  QRadioButton* destOriginalRadio = nullptr;
  // Checked at start; as siblings of destOriginalRadio the two are mutually exclusive.
  QRadioButton* destCustomRadio = nullptr;
  QLineEdit* destEdit = nullptr;
  // At most 40 pixels wide.
  QPushButton* destUseSelectedBtn = nullptr;
  QPushButton* browseBtn = nullptr;
  QHBoxLayout* bottomBar = nullptr;
  // Range 0 to 100, starting at 0 with its text shown; stretches to fill the bar.
  QProgressBar* progressBar = nullptr;
  QLabel* statusLabel = nullptr;
  // Disabled at start, at least 120 wide; the add path calls updateOptimizeEnabled after each
  // batch of additions.
  QPushButton* optimizeBtn = nullptr;
  // Hidden at start, same minimum width as optimizeBtn.
  QPushButton* saveBtn = nullptr;

  // Shows Add, a separator, Remove, Clear, AppSettings and Help; compareToolBar holds only Back
  // and starts hidden.
  QToolBar* listToolBar = nullptr;
  QToolBar* compareToolBar = nullptr;
  // All actions are parented to the window.
  QAction* actionBack = nullptr;
  QAction* actionAdd = nullptr;
  QAction* actionAddFolder = nullptr;
  QAction* actionAddFolderRecursive = nullptr;
  QAction* actionRemove = nullptr;
  QAction* actionClear = nullptr;
  QAction* actionAppSettings = nullptr;
  QAction* actionHelp = nullptr;

  // Sets the built-in English texts, tool tips, group titles and accessible
  // names; the catalog's texts for the current language replace them later.
  void Retranslate();
};

// Builds the whole tree into window (which owns it), sets its initial
// properties and ends with Retranslate. Call once per window.
MainWindowUi NewMainWindowUi(QMainWindow* window);

}  // namespace vesk::gui
