// The panels of the optional operations (rotate and flip, crop, resize,
// colour reduction): hidden until their operation is switched on.
#include "gui/mainwindow/tree_build.h"

namespace vesk::gui::tree {

namespace {

// A row of adjoining buttons in a frame, read as one segmented control.
QFrame* segments(QWidget* parent, const char* name, QHBoxLayout*& layout, int spacing) {
  // Returns the frame and hands its horizontal layout back through the layout reference so the
  // caller can fill it; callers pass a spacing of -1 or 2 straight to setMargins.
  auto* f = named(new QFrame(parent), name);
  layout = new QHBoxLayout(f);
  setMargins(layout, 2, spacing);
  return f;
}

// Each button is checkable. With text, it shows the text beside the icon and expands horizontally,
// so the buttons split the row's width; without text it shows only the icon. Nothing here links
// the buttons, so checking one leaves the others unchanged.
QToolButton* segmentButton(QFrame* frame, QHBoxLayout* layout, const char* name, bool withText) {
  auto* b = named(new QToolButton(frame), name);
  b->setCheckable(true);
  if (withText) {
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setSizePolicy(QSizePolicy::Expanding, b->sizePolicy().verticalPolicy());
  } else {
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  layout->addWidget(b);
  return b;
}

// Rotate and flip panel: a label over a three-button rotation row, then a label over a two-button
// flip row, stacked in one vertical layout.
void buildRotateFlip(MainWindowUi& ui) {
  auto p = addPanel(ui, "rotateFlipPanel");
  // addPanel gives the group box, its layout and the body widget; every control below is parented
  // to the body.
  ui.rotateFlipPanel = p.box, ui.rotateFlipPanelLayout = p.layout, ui.rotateFlipPanelBody = p.body;
  QWidget* b = p.body;
  ui.rotateFlipBodyLayout = named(new QVBoxLayout(b), "rotateFlipBodyLayout");
  ui.rotateLabel = label(b, "rotateLabel");
  ui.rotateFlipBodyLayout->addWidget(ui.rotateLabel);
  // One pointer serves both segment rows: each segments call overwrites it with its own frame's
  // layout before that row's buttons are added.
  QHBoxLayout* row = nullptr;
  ui.rotateSegments = segments(b, "rotateSegments", row, -1);
  ui.rotateLeftBtn = segmentButton(ui.rotateSegments, row, "rotateLeftBtn", true);
  ui.rotate180Btn = segmentButton(ui.rotateSegments, row, "rotate180Btn", true);
  ui.rotateRightBtn = segmentButton(ui.rotateSegments, row, "rotateRightBtn", true);
  ui.rotateFlipBodyLayout->addWidget(ui.rotateSegments);
  ui.flipLabel = label(b, "flipLabel");
  ui.rotateFlipBodyLayout->addWidget(ui.flipLabel);
  ui.flipSegments = segments(b, "flipSegments", row, 2);
  ui.flipHorizontalBtn = segmentButton(ui.flipSegments, row, "flipHorizontalBtn", true);
  ui.flipVerticalBtn = segmentButton(ui.flipSegments, row, "flipVerticalBtn", true);
  ui.rotateFlipBodyLayout->addWidget(ui.flipSegments);
  // Starts hidden, like the other three panels in this file.
  ui.rotateFlipPanel->setVisible(false);
}

void buildCrop(MainWindowUi& ui) {
  auto p = addPanel(ui, "cropPanel");
  ui.cropPanel = p.box, ui.cropPanelLayout = p.layout, ui.cropPanelBody = p.body;
  QWidget* b = p.body;
  ui.cropBodyLayout = named(new QVBoxLayout(b), "cropBodyLayout");

  QHBoxLayout* row = nullptr;
  ui.cropModeSegments = segments(b, "cropModeSegments", row, 2);
  ui.cropCenteredBtn = segmentButton(ui.cropModeSegments, row, "cropCenteredBtn", true);
  ui.cropAreaBtn = segmentButton(ui.cropModeSegments, row, "cropAreaBtn", true);
  // Centered mode starts checked.
  ui.cropCenteredBtn->setChecked(true);
  ui.cropBodyLayout->addWidget(ui.cropModeSegments);

  // Under the mode row: the ratio label, then a row with the ratio list and the orientation icons,
  // then a custom ratio row.
  ui.cropRatioGroup = addLayout<QVBoxLayout>(ui.cropBodyLayout, "cropRatioGroup");
  ui.cropRatioLabel = label(b, "cropRatioLabel");
  ui.cropRatioGroup->addWidget(ui.cropRatioLabel);
  ui.cropRatioRow = addLayout<QHBoxLayout>(ui.cropRatioGroup, "cropRatioRow");
  ui.cropRatioBox = named(new QComboBox(b), "cropRatioBox");
  ui.cropRatioLabel->setBuddy(ui.cropRatioBox);
  ui.cropRatioRow->addWidget(ui.cropRatioBox);
  ui.cropOrientSegments = segments(b, "cropOrientSegments", row, -1);
  ui.cropOrientAutoBtn = segmentButton(ui.cropOrientSegments, row, "cropOrientAutoBtn", false);
  ui.cropOrientLandscapeBtn = segmentButton(ui.cropOrientSegments, row, "cropOrientLandscapeBtn", false);
  ui.cropOrientPortraitBtn = segmentButton(ui.cropOrientSegments, row, "cropOrientPortraitBtn", false);
  // Automatic starts checked; icon-only buttons keep this row narrow beside the ratio list.
  ui.cropOrientAutoBtn->setChecked(true);
  ui.cropRatioRow->addWidget(ui.cropOrientSegments);
  ui.cropCustomRatioRow = addLayout<QHBoxLayout>(ui.cropRatioGroup, "cropCustomRatioRow");
  // The custom ratio starts at 16 by 9; a minimum of 1 on both spins keeps either side from being
  // zero.
  ui.cropRatioWSpin = makeSpin(b, "cropRatioWSpin", 1, 9999, 16);
  ui.cropRatioSepLabel = label(b, "cropRatioSepLabel");
  ui.cropRatioHSpin = makeSpin(b, "cropRatioHSpin", 1, 9999, 9);
  ui.cropCustomRatioRow->addWidget(ui.cropRatioWSpin);
  ui.cropCustomRatioRow->addWidget(ui.cropRatioSepLabel);
  ui.cropCustomRatioRow->addWidget(ui.cropRatioHSpin);
  ui.cropCustomRatioRow->addStretch(1);

  // Created without a parent; addLayout on the next line puts it in the panel.
  ui.cropAreaGroup = named(new QGridLayout(), "cropAreaGroup");
  ui.cropBodyLayout->addLayout(ui.cropAreaGroup);
  // The members are references to ui fields, so the loop's assignments through c.lbl and c.spin
  // store the new widgets in ui itself.
  struct Cell {
    QLabel*& lbl;
    const char* labelName;
    QSpinBox*& spin;
    const char* spinName;
    int row, col;
  };
  const Cell cells[] = {
      {ui.cropLeftLabel, "cropLeftLabel", ui.cropLeftSpin, "cropLeftSpin", 0, 0},
      {ui.cropTopLabel, "cropTopLabel", ui.cropTopSpin, "cropTopSpin", 0, 2},
      {ui.cropWidthLabel, "cropWidthLabel", ui.cropWidthSpin, "cropWidthSpin", 1, 0},
      {ui.cropHeightLabel, "cropHeightLabel", ui.cropHeightSpin, "cropHeightSpin", 1, 2},
  };
  // Every area spin runs from 0 to 100000 and starts at 0. Each label takes its cell's column and
  // its spin the next one: Top has col 2, so its label lands in column 2 and its spin in column 3,
  // giving two rows of four.
  for (const Cell& c : cells) {
    c.lbl = label(b, c.labelName);
    c.spin = makeSpin(b, c.spinName, 0, 100000, 0);
    c.lbl->setBuddy(c.spin);
    ui.cropAreaGroup->addWidget(c.lbl, c.row, c.col);
    ui.cropAreaGroup->addWidget(c.spin, c.row, c.col + 1);
  }
  ui.cropPanel->setVisible(false);
}

// Resize panel: a row of width and height spins with a pixel or percent choice, two option checks,
// then a filter list under its label.
void buildResize(MainWindowUi& ui) {
  auto p = addPanel(ui, "resizePanel");
  ui.resizePanel = p.box, ui.resizePanelLayout = p.layout, ui.resizePanelBody = p.body;
  QWidget* b = p.body;
  ui.resizeBodyLayout = named(new QVBoxLayout(b), "resizeBodyLayout");

  ui.resizeDimLayout = addLayout<QHBoxLayout>(ui.resizeBodyLayout, "resizeDimLayout");
  // Five controls side by side: tighter spacing keeps the row within the
  // settings column.
  ui.resizeDimLayout->setSpacing(4);
  ui.resizeWidthLabel = label(b, "resizeWidthLabel");
  // The last argument gives these spins a width cap of 56 instead of makeSpin's default 64,
  // helping the five-control row fit.
  ui.resizeWidthSpin = makeSpin(b, "resizeWidthSpin", 0, 100000, 0, 56);
  ui.resizeWidthLabel->setBuddy(ui.resizeWidthSpin);
  ui.resizeHeightLabel = label(b, "resizeHeightLabel");
  ui.resizeHeightSpin = makeSpin(b, "resizeHeightSpin", 0, 100000, 0, 56);
  ui.resizeHeightLabel->setBuddy(ui.resizeHeightSpin);
  ui.resizeDimLayout->addWidget(ui.resizeWidthLabel);
  ui.resizeDimLayout->addWidget(ui.resizeWidthSpin);
  ui.resizeDimLayout->addWidget(ui.resizeHeightLabel);
  ui.resizeDimLayout->addWidget(ui.resizeHeightSpin);
  ui.resizeUnitColumn = addLayout<QVBoxLayout>(ui.resizeDimLayout, "resizeUnitColumn");
  // Zero spacing stacks the two unit radios tightly in one column; pixels start selected.
  ui.resizeUnitColumn->setSpacing(0);
  ui.resizeUnitPxRadio = radio(b, "resizeUnitPxRadio", true);
  ui.resizeUnitPercentRadio = radio(b, "resizeUnitPercentRadio");
  ui.resizeUnitColumn->addWidget(ui.resizeUnitPxRadio);
  ui.resizeUnitColumn->addWidget(ui.resizeUnitPercentRadio);
  // The expanding spacer takes the spare width and keeps the controls at the left.
  ui.resizeDimLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  ui.resizeOptionsLayout = addLayout<QVBoxLayout>(ui.resizeBodyLayout, "resizeOptionsLayout");
  // Keeping the aspect ratio starts on, upscaling starts off.
  ui.resizeKeepAspectCheck = check(b, "resizeKeepAspectCheck", true);
  ui.resizeAllowUpscaleCheck = check(b, "resizeAllowUpscaleCheck");
  ui.resizeOptionsLayout->addWidget(ui.resizeKeepAspectCheck);
  ui.resizeOptionsLayout->addWidget(ui.resizeAllowUpscaleCheck);

  ui.resizeFilterLabel = label(b, "resizeFilterLabel");
  ui.resizeFilterBox = named(new QComboBox(b), "resizeFilterBox");
  ui.resizeFilterLabel->setBuddy(ui.resizeFilterBox);
  ui.resizeBodyLayout->addWidget(ui.resizeFilterLabel);
  ui.resizeBodyLayout->addWidget(ui.resizeFilterBox);
  ui.resizePanel->setVisible(false);
}

// Colour reduction panel as a form: a colour count list, a dither check, and an effort row whose
// slider and spin both run 1 to 10 from 7; nothing here ties the two together.
void buildQuantization(MainWindowUi& ui) {
  auto p = addPanel(ui, "quantizationPanel");
  ui.quantizationPanel = p.box, ui.quantizationPanelLayout = p.layout, ui.quantizationPanelBody = p.body;
  QWidget* b = p.body;
  ui.quantizationForm = named(new QFormLayout(b), "quantizationForm");
  ui.quantColorsLabel = label(b, "quantColorsLabel");
  ui.quantColorsBox = named(new QComboBox(b), "quantColorsBox");
  formRow(ui.quantizationForm, ui.quantColorsLabel, ui.quantColorsBox);
  ui.quantDitherLabel = label(b, "quantDitherLabel");
  ui.quantDitherCheck = check(b, "quantDitherCheck");
  formRow(ui.quantizationForm, ui.quantDitherLabel, ui.quantDitherCheck);
  ui.quantEffortLabel = label(b, "quantEffortLabel");
  ui.quantEffortRow = named(new QHBoxLayout(), "quantEffortRow");
  ui.quantEffortSlider = makeSlider(b, "quantEffortSlider", 1, 10, 7);
  ui.quantEffortSpin = makeSpin(b, "quantEffortSpin", 1, 10, 7);
  ui.quantEffortRow->addWidget(ui.quantEffortSlider);
  ui.quantEffortRow->addWidget(ui.quantEffortSpin);
  ui.quantizationForm->addRow(ui.quantEffortLabel, ui.quantEffortRow);
  // The label's buddy is the slider, set after the row is added.
  ui.quantEffortLabel->setBuddy(ui.quantEffortSlider);
  ui.quantizationPanel->setVisible(false);
}

}  // namespace

// Each builder appends its panel through addPanel, so this call order is the panels' order in the
// column.
void buildOperationPanels(MainWindowUi& ui) {
  buildRotateFlip(ui);
  buildCrop(ui);
  buildResize(ui);
  buildQuantization(ui);
}

}  // namespace vesk::gui::tree
