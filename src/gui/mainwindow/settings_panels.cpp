// The encoder and output panels of the settings column: automatic mode, one
// panel per format, file handling, metadata, transparency and animation.
#include "gui/mainwindow/tree_build.h"

namespace vesk::gui::tree {

namespace {

// A flat info button beside a setting's label: autoRaise hides its frame until the pointer is over
// it.
QToolButton* infoButton(QWidget* parent, const char* name) {
  auto* b = named(new QToolButton(parent), name);
  b->setAutoRaise(true);
  // Information only: the tab order goes from one setting to the next.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// A stepped slider for a handful of named levels.
void makeStepped(QSlider* s) {
  // Single and page steps of 1 make every arrow or page key move exactly one named level, and a
  // tick under each value marks the levels.
  s->setSingleStep(1);
  s->setPageStep(1);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
}

// A form row whose field is a slider and its spin box; the label names the
// slider, the spin box gets its accessible name in Retranslate.
QHBoxLayout* sliderRow(QFormLayout* form, QLabel* lbl, const char* rowName, QSlider* slider, QSpinBox* spin,
                       int spacing = -1) {
  // The row is created without a parent and handed to the form by addRow. A negative spacing
  // leaves the row's default spacing, which is why -1 is the default argument; only the JPEG
  // quality row passes a value, 6.
  auto* row = named(new QHBoxLayout(), rowName);
  if (spacing >= 0) row->setSpacing(spacing);
  row->addWidget(slider);
  row->addWidget(spin);
  form->addRow(lbl, row);
  lbl->setBuddy(slider);
  return row;
}

// Automatic mode panel: two stacked blocks, each a label row with an info button over its control,
// first a strategy list, then a three-level effort slider with captions under it.
void buildAuto(MainWindowUi& ui) {
  auto p = addPanel(ui, "autoPanel");
  ui.autoPanel = p.box, ui.autoPanelLayout = p.layout, ui.autoPanelBody = p.body;
  QWidget* b = p.body;
  ui.autoForm = named(new QVBoxLayout(b), "autoForm");
  // Only this panel's body layout goes through setMargins here, with 11 and 8.
  setMargins(ui.autoForm, 11, 8);

  ui.strategyBlock = addLayout<QVBoxLayout>(ui.autoForm, "strategyBlock");
  ui.strategyLabelRow = addLayout<QHBoxLayout>(ui.strategyBlock, "strategyLabelRow");
  // Four pixels between a label and its info button keep the button close to the text it belongs
  // to.
  ui.strategyLabelRow->setSpacing(4);
  ui.strategyLabel = label(b, "strategyLabel");
  ui.strategyInfoBtn = infoButton(b, "strategyInfoBtn");
  ui.strategyLabelRow->addWidget(ui.strategyLabel);
  ui.strategyLabelRow->addWidget(ui.strategyInfoBtn);
  ui.strategyBox = named(new QComboBox(b), "strategyBox");
  ui.strategyLabel->setBuddy(ui.strategyBox);
  ui.strategyBlock->addWidget(ui.strategyBox);

  ui.autoEffortBlock = addLayout<QVBoxLayout>(ui.autoForm, "autoEffortBlock");
  ui.autoEffortLabelRow = addLayout<QHBoxLayout>(ui.autoEffortBlock, "autoEffortLabelRow");
  ui.autoEffortLabelRow->setSpacing(4);
  ui.autoEffortLabel = label(b, "autoEffortLabel");
  ui.autoEffortInfoBtn = infoButton(b, "autoEffortInfoBtn");
  ui.autoEffortLabelRow->addWidget(ui.autoEffortLabel);
  ui.autoEffortLabelRow->addWidget(ui.autoEffortInfoBtn);
  ui.autoEffortRow = addLayout<QVBoxLayout>(ui.autoEffortBlock, "autoEffortRow");
  ui.autoEffortRow->setSpacing(2);
  // Effort runs 0 to 2 and starts at 1, the middle of the three levels.
  ui.autoEffortSlider = makeSlider(b, "autoEffortSlider", 0, 2, 1);
  makeStepped(ui.autoEffortSlider);
  ui.autoEffortLabel->setBuddy(ui.autoEffortSlider);
  ui.autoEffortRow->addWidget(ui.autoEffortSlider);
  ui.autoEffortStepsRow = addLayout<QHBoxLayout>(ui.autoEffortRow, "autoEffortStepsRow");
  // The three captions share one row, aligned left, centre and right, matching the low end, middle
  // and high end of the slider above.
  ui.autoEffortLowLabel = label(b, "autoEffortLowLabel", Qt::AlignLeft | Qt::AlignVCenter);
  ui.autoEffortBalancedLabel = label(b, "autoEffortBalancedLabel", Qt::AlignHCenter | Qt::AlignVCenter);
  ui.autoEffortHighLabel = label(b, "autoEffortHighLabel", Qt::AlignRight | Qt::AlignVCenter);
  ui.autoEffortStepsRow->addWidget(ui.autoEffortLowLabel);
  ui.autoEffortStepsRow->addWidget(ui.autoEffortBalancedLabel);
  ui.autoEffortStepsRow->addWidget(ui.autoEffortHighLabel);
}

// JPEG panel: quality as slider and spin from 1 to 100 starting at 85, a progressive check that
// starts on, a greyscale check that starts off, and a subsampling list.
void buildJpeg(MainWindowUi& ui) {
  auto p = addPanel(ui, "jpegPanel");
  ui.jpegPanel = p.box, ui.jpegPanelLayout = p.layout, ui.jpegPanelBody = p.body;
  QWidget* b = p.body;
  ui.jpegForm = named(new QFormLayout(b), "jpegForm");
  ui.jpegQualityLabel = label(b, "jpegQualityLabel");
  ui.jpegQualitySlider = makeSlider(b, "jpegQualitySlider", 1, 100, 85);
  ui.jpegQualitySpin = makeSpin(b, "jpegQualitySpin", 1, 100, 85);
  // Passes a spacing of 6; the other slider rows keep the default.
  ui.jpegQualityRow = sliderRow(ui.jpegForm, ui.jpegQualityLabel, "jpegQualityRow", ui.jpegQualitySlider,
                                ui.jpegQualitySpin, 6);
  ui.jpegProgressiveLabel = label(b, "jpegProgressiveLabel");
  ui.jpegProgressiveCheck = check(b, "jpegProgressiveCheck", true);
  formRow(ui.jpegForm, ui.jpegProgressiveLabel, ui.jpegProgressiveCheck);
  ui.jpegGreyscaleLabel = label(b, "jpegGreyscaleLabel");
  ui.jpegGreyscaleCheck = check(b, "jpegGreyscaleCheck");
  formRow(ui.jpegForm, ui.jpegGreyscaleLabel, ui.jpegGreyscaleCheck);
  ui.jpegSubsampleLabel = label(b, "jpegSubsampleLabel");
  ui.jpegSubsampleBox = named(new QComboBox(b), "jpegSubsampleBox");
  formRow(ui.jpegForm, ui.jpegSubsampleLabel, ui.jpegSubsampleBox);
}

// WebP panel: a mode list, quality 1 to 100 from 85, and effort 0 to 6 from 5, each number shown
// on both a slider and a spin.
void buildWebp(MainWindowUi& ui) {
  auto p = addPanel(ui, "webpPanel");
  ui.webpPanel = p.box, ui.webpPanelLayout = p.layout, ui.webpPanelBody = p.body;
  QWidget* b = p.body;
  ui.webpForm = named(new QFormLayout(b), "webpForm");
  ui.webpModeLabel = label(b, "webpModeLabel");
  ui.webpModeBox = named(new QComboBox(b), "webpModeBox");
  formRow(ui.webpForm, ui.webpModeLabel, ui.webpModeBox);
  ui.webpQualityLabel = label(b, "webpQualityLabel");
  ui.webpQualitySlider = makeSlider(b, "webpQualitySlider", 1, 100, 85);
  ui.webpQualitySpin = makeSpin(b, "webpQualitySpin", 1, 100, 85);
  ui.webpQualityRow =
      sliderRow(ui.webpForm, ui.webpQualityLabel, "webpQualityRow", ui.webpQualitySlider, ui.webpQualitySpin);
  ui.webpEffortLabel = label(b, "webpEffortLabel");
  ui.webpEffortSlider = makeSlider(b, "webpEffortSlider", 0, 6, 5);
  ui.webpEffortSpin = makeSpin(b, "webpEffortSpin", 0, 6, 5);
  ui.webpEffortRow =
      sliderRow(ui.webpForm, ui.webpEffortLabel, "webpEffortRow", ui.webpEffortSlider, ui.webpEffortSpin);
}

// PNG panel: compressor and filter lists, then an effort slider from 1 to 6 starting at 2, with no
// spin; low and high captions sit at its two ends.
void buildPng(MainWindowUi& ui) {
  auto p = addPanel(ui, "pngPanel");
  ui.pngPanel = p.box, ui.pngPanelLayout = p.layout, ui.pngPanelBody = p.body;
  QWidget* b = p.body;
  ui.pngForm = named(new QFormLayout(b), "pngForm");
  ui.pngCompressorLabel = label(b, "pngCompressorLabel");
  ui.pngCompressorBox = named(new QComboBox(b), "pngCompressorBox");
  formRow(ui.pngForm, ui.pngCompressorLabel, ui.pngCompressorBox);
  ui.pngFilterLabel = label(b, "pngFilterLabel");
  ui.pngFilterBox = named(new QComboBox(b), "pngFilterBox");
  formRow(ui.pngForm, ui.pngFilterLabel, ui.pngFilterBox);
  ui.pngEffortLabel = label(b, "pngEffortLabel");
  // Vertical, unlike sliderRow's horizontal row, so the captions go under the slider; it has no
  // parent until addRow below.
  ui.pngEffortRow = named(new QVBoxLayout(), "pngEffortRow");
  ui.pngEffortRow->setSpacing(2);
  ui.pngEffortSlider = makeSlider(b, "pngEffortSlider", 1, 6, 2);
  makeStepped(ui.pngEffortSlider);
  ui.pngEffortRow->addWidget(ui.pngEffortSlider);
  ui.pngEffortStepsRow = addLayout<QHBoxLayout>(ui.pngEffortRow, "pngEffortStepsRow");
  ui.pngEffortLowLabel = label(b, "pngEffortLowLabel", Qt::AlignLeft | Qt::AlignVCenter);
  ui.pngEffortHighLabel = label(b, "pngEffortHighLabel", Qt::AlignRight | Qt::AlignVCenter);
  ui.pngEffortStepsRow->addWidget(ui.pngEffortLowLabel);
  // The stretch between the two captions pushes them to the slider's ends.
  ui.pngEffortStepsRow->addStretch(1);
  ui.pngEffortStepsRow->addWidget(ui.pngEffortHighLabel);
  ui.pngForm->addRow(ui.pngEffortLabel, ui.pngEffortRow);
  ui.pngEffortLabel->setBuddy(ui.pngEffortSlider);
}

// GIF panel: one check, keeping duplicate frames, which starts on.
void buildGif(MainWindowUi& ui) {
  auto p = addPanel(ui, "gifPanel");
  ui.gifPanel = p.box, ui.gifPanelLayout = p.layout, ui.gifPanelBody = p.body;
  QWidget* b = p.body;
  ui.gifForm = named(new QFormLayout(b), "gifForm");
  ui.gifKeepDuplicateFramesLabel = label(b, "gifKeepDuplicateFramesLabel");
  ui.gifKeepDuplicateFramesCheck = check(b, "gifKeepDuplicateFramesCheck", true);
  formRow(ui.gifForm, ui.gifKeepDuplicateFramesLabel, ui.gifKeepDuplicateFramesCheck);
}

// AVIF panel: a lossless check, quality 1 to 100 from 80, and effort 1 to 9 from 4. Nothing here
// ties the lossless check to the quality row.
void buildAvif(MainWindowUi& ui) {
  auto p = addPanel(ui, "avifPanel");
  ui.avifPanel = p.box, ui.avifPanelLayout = p.layout, ui.avifPanelBody = p.body;
  QWidget* b = p.body;
  ui.avifForm = named(new QFormLayout(b), "avifForm");
  ui.avifLosslessLabel = label(b, "avifLosslessLabel");
  ui.avifLosslessCheck = check(b, "avifLosslessCheck");
  formRow(ui.avifForm, ui.avifLosslessLabel, ui.avifLosslessCheck);
  ui.avifQualityLabel = label(b, "avifQualityLabel");
  ui.avifQualitySlider = makeSlider(b, "avifQualitySlider", 1, 100, 80);
  ui.avifQualitySpin = makeSpin(b, "avifQualitySpin", 1, 100, 80);
  ui.avifQualityRow =
      sliderRow(ui.avifForm, ui.avifQualityLabel, "avifQualityRow", ui.avifQualitySlider, ui.avifQualitySpin);
  ui.avifEffortLabel = label(b, "avifEffortLabel");
  ui.avifEffortSlider = makeSlider(b, "avifEffortSlider", 1, 9, 4);
  ui.avifEffortSpin = makeSpin(b, "avifEffortSpin", 1, 9, 4);
  ui.avifEffortRow =
      sliderRow(ui.avifForm, ui.avifEffortLabel, "avifEffortRow", ui.avifEffortSlider, ui.avifEffortSpin);
}

// A line edit for the prefix or suffix: at most 64 characters, at least 40 pixels wide, and
// horizontally expanding so the prefix and suffix edits share the row's width.
QLineEdit* affixEdit(QWidget* parent, const char* name) {
  auto* e = named(new QLineEdit(parent), name);
  e->setMaxLength(64);
  e->setMinimumWidth(40);
  e->setSizePolicy(QSizePolicy::Expanding, e->sizePolicy().verticalPolicy());
  return e;
}

// File handling panel: what to do when the output exists, an indented check that starts hidden,
// three checks for originals and dates, then prefix and suffix side by side.
void buildFileHandling(MainWindowUi& ui) {
  auto p = addPanel(ui, "fileHandlingPanel");
  ui.fileHandlingPanel = p.box, ui.fileHandlingPanelLayout = p.layout, ui.fileHandlingPanelBody = p.body;
  QWidget* b = p.body;
  ui.fileHandlingBodyLayout = named(new QVBoxLayout(b), "fileHandlingBodyLayout");

  ui.fileExistsRow = addLayout<QVBoxLayout>(ui.fileHandlingBodyLayout, "fileExistsRow");
  // The label sits above the list, 4 pixels apart.
  ui.fileExistsRow->setSpacing(4);
  ui.fileExistsLabel = label(b, "fileExistsLabel");
  ui.fileExistsBox = named(new QComboBox(b), "fileExistsBox");
  ui.fileExistsLabel->setBuddy(ui.fileExistsBox);
  ui.fileExistsRow->addWidget(ui.fileExistsLabel);
  ui.fileExistsRow->addWidget(ui.fileExistsBox);

  ui.fileReplaceOtherFormatRow =
      addLayout<QHBoxLayout>(ui.fileHandlingBodyLayout, "fileReplaceOtherFormatRow");
  // The 18 pixel left margin indents the check under the list above it.
  ui.fileReplaceOtherFormatRow->setContentsMargins(18, 0, 0, 0);
  ui.fileReplaceOtherFormatCheck = check(b, "fileReplaceOtherFormatCheck");
  // A layout cannot be hidden: hiding its only widget hides the row.
  ui.fileReplaceOtherFormatCheck->setVisible(false);
  ui.fileReplaceOtherFormatRow->addWidget(ui.fileReplaceOtherFormatCheck);

  ui.fileBackupOriginalsCheck = check(b, "fileBackupOriginalsCheck");
  ui.fileDeleteOriginalsCheck = check(b, "fileDeleteOriginalsCheck");
  ui.fileKeepDateTimeCheck = check(b, "fileKeepDateTimeCheck");
  ui.fileHandlingBodyLayout->addWidget(ui.fileBackupOriginalsCheck);
  ui.fileHandlingBodyLayout->addWidget(ui.fileDeleteOriginalsCheck);
  ui.fileHandlingBodyLayout->addWidget(ui.fileKeepDateTimeCheck);

  ui.fileAffixRow = addLayout<QHBoxLayout>(ui.fileHandlingBodyLayout, "fileAffixRow");
  // 16 pixels separate the prefix and suffix groups and 8 the prefix label from its edit; the
  // suffix group keeps the default spacing.
  ui.fileAffixRow->setSpacing(16);
  ui.filePrefixRow = addLayout<QHBoxLayout>(ui.fileAffixRow, "filePrefixRow");
  ui.filePrefixRow->setSpacing(8);
  ui.filePrefixLabel = label(b, "filePrefixLabel");
  ui.filePrefixEdit = affixEdit(b, "filePrefixEdit");
  ui.filePrefixLabel->setBuddy(ui.filePrefixEdit);
  ui.filePrefixRow->addWidget(ui.filePrefixLabel);
  ui.filePrefixRow->addWidget(ui.filePrefixEdit);
  ui.fileSuffixRow = addLayout<QHBoxLayout>(ui.fileAffixRow, "fileSuffixRow");
  ui.fileSuffixLabel = label(b, "fileSuffixLabel");
  ui.fileSuffixEdit = affixEdit(b, "fileSuffixEdit");
  ui.fileSuffixLabel->setBuddy(ui.fileSuffixEdit);
  ui.fileSuffixRow->addWidget(ui.fileSuffixLabel);
  ui.fileSuffixRow->addWidget(ui.fileSuffixEdit);
}

// Metadata panel: five removal checks, all starting checked, in a two-column grid.
void buildMetadata(MainWindowUi& ui) {
  auto p = addPanel(ui, "metadataPanel");
  ui.metadataPanel = p.box, ui.metadataPanelLayout = p.layout, ui.metadataPanelBody = p.body;
  QWidget* b = p.body;
  ui.metadataForm = named(new QGridLayout(b), "metadataForm");
  // The right column's texts end the row: no margin after them, so both
  // columns fit the settings column's width in more styles.
  QMargins m = ui.metadataForm->contentsMargins();
  m.setRight(0);
  ui.metadataForm->setContentsMargins(m);
  ui.metaRemoveEXIFCheck = check(b, "metaRemoveEXIFCheck", true);
  ui.metaRemoveXMPCheck = check(b, "metaRemoveXMPCheck", true);
  ui.metaRemoveIPTCCheck = check(b, "metaRemoveIPTCCheck", true);
  ui.metaRemoveICCCheck = check(b, "metaRemoveICCCheck", true);
  ui.metaRemoveOtherCheck = check(b, "metaRemoveOtherCheck", true);
  // Row by row: EXIF and XMP, IPTC and ICC, then Other alone in the left column of the third row.
  ui.metadataForm->addWidget(ui.metaRemoveEXIFCheck, 0, 0);
  ui.metadataForm->addWidget(ui.metaRemoveXMPCheck, 0, 1);
  ui.metadataForm->addWidget(ui.metaRemoveIPTCCheck, 1, 0);
  ui.metadataForm->addWidget(ui.metaRemoveICCCheck, 1, 1);
  ui.metadataForm->addWidget(ui.metaRemoveOtherCheck, 2, 0);
}

// Transparency panel: keep, blend or make opaque. All three radios share the body as parent, so
// Qt's auto-exclusive radio buttons let only one be checked at a time; keep starts checked.
void buildTransparency(MainWindowUi& ui) {
  auto p = addPanel(ui, "transparencyPanel");
  ui.transparencyPanel = p.box, ui.transparencyPanelLayout = p.layout, ui.transparencyPanelBody = p.body;
  QWidget* b = p.body;
  ui.transparencyBodyLayout = named(new QVBoxLayout(b), "transparencyBodyLayout");
  ui.transparencyKeepRadio = radio(b, "transparencyKeepRadio", true);
  ui.transparencyBodyLayout->addWidget(ui.transparencyKeepRadio);
  ui.transparencyBlendRow = addLayout<QHBoxLayout>(ui.transparencyBodyLayout, "transparencyBlendRow");
  ui.transparencyBlendRadio = radio(b, "transparencyBlendRadio");
  ui.transparencyBGBtn = named(new QPushButton(b), "transparencyBGBtn");
  // The background button keeps its raised frame; the stretch after it holds the radio and button
  // at the row's left.
  ui.transparencyBGBtn->setFlat(false);
  ui.transparencyBlendRow->addWidget(ui.transparencyBlendRadio);
  ui.transparencyBlendRow->addWidget(ui.transparencyBGBtn);
  ui.transparencyBlendRow->addStretch(1);
  ui.transparencyOpaqueRadio = radio(b, "transparencyOpaqueRadio");
  ui.transparencyBodyLayout->addWidget(ui.transparencyOpaqueRadio);
}

// Animation panel: keep or remove, two radios side by side with keep checked, exclusive because
// they share the body; the stretch packs them to the left.
void buildAnimation(MainWindowUi& ui) {
  auto p = addPanel(ui, "animationPanel");
  ui.animationPanel = p.box, ui.animationPanelLayout = p.layout, ui.animationPanelBody = p.body;
  QWidget* b = p.body;
  ui.animationBodyLayout = named(new QHBoxLayout(b), "animationBodyLayout");
  ui.animationKeepRadio = radio(b, "animationKeepRadio", true);
  ui.animationRemoveRadio = radio(b, "animationRemoveRadio");
  ui.animationBodyLayout->addWidget(ui.animationKeepRadio);
  ui.animationBodyLayout->addWidget(ui.animationRemoveRadio);
  ui.animationBodyLayout->addStretch(1);
}

}  // namespace

// Each builder appends its panel through addPanel, so this order is the top-to-bottom order of the
// column's groups. Unlike the operation panels, none is hidden here.
void buildSettingsPanels(MainWindowUi& ui) {
  buildAuto(ui);
  buildJpeg(ui);
  buildWebp(ui);
  buildPng(ui);
  buildGif(ui);
  buildAvif(ui);
  buildFileHandling(ui);
  buildMetadata(ui);
  buildTransparency(ui);
  buildAnimation(ui);
}

}  // namespace vesk::gui::tree
