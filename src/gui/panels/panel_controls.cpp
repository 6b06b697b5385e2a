/*
 * Drives the main window's settings column. It fills the combo boxes, routes every control's edits
 * to one settingsChanged signal, and shows and enables panels by rules from guiutil. It also
 * converts the widgets to and from a PanelState. Writes made by the code itself raise updating_,
 * so handlers skip them, and the earlier value is restored afterwards so nested writes stay quiet.
 * applyRules works out all enabling and visibility again from the widgets and runs after most
 * changes. While an automatic format display is active, panelState swaps in the held user values,
 * so settings, operations and items never carry shown automatic values.
 */
#include "gui/panels/panel_controls.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include "gui/chrome/icons.h"
#include "gui/chrome/tooltip_card.h"
#include "gui/panels/combo_fill.h"
#include "guiutil/panel_rules.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

using Opts = std::vector<ComboOpt>;

// An entry with a catalog label; the fixed label stays empty, so fillCombo translates labelId.
ComboOpt opt(std::string labelId, std::string value, std::string tooltipId = {}) {
  return {std::move(labelId), {}, std::move(value), std::move(tooltipId)};
}
// An entry with a literal label that is the same in every language; labelId stays empty, so
// fillCombo shows label as written.
ComboOpt fixed(std::string label, std::string value, std::string tooltipId = {}) {
  return {{}, std::move(label), std::move(value), std::move(tooltipId)};
}

// Built once; the labels are translated when the box is filled, so a language change needs no new
// list.
const Opts& formatOpts() {
  static const Opts o = {opt("Combo.Format.Optimal", "auto"), opt("Combo.Format.Original", "original"),
                         opt("Combo.Format.JPEG", "jpeg"),    opt("Combo.Format.PNG", "png"),
                         opt("Combo.Format.WEBP", "webp"),    opt("Combo.Format.GIF", "gif"),
                         opt("Combo.Format.AVIF", "avif")};
  return o;
}

// Built on each call, because the first entry (lossless) and the last entry (manual) are enabled
// or disabled by the choice made for the current format.
Opts modeOpts(const guiutil::ModeChoice& choice) {
  Opts o = {opt("Combo.Preset.Lossless", "auto_lossless"), opt("Combo.Preset.HQ", "auto_hq"),
            opt("Combo.Preset.Standard", "auto_normal"),   opt("Combo.Preset.Eco1", "auto_eco1"),
            opt("Combo.Preset.Eco2", "auto_eco2"),         opt("Combo.Mode.Manual", "manual")};
  o.front().enabled = choice.losslessEnabled;
  o.back().enabled = choice.manualEnabled;
  return o;
}

// The labels depend on the orientation, so the list is rebuilt whenever the orientation changes.
// The values such as "4:3" stay fixed, so fillCombo keeps the selection across rebuilds.
Opts ratioOpts(const std::string& orientation) {
  static const std::pair<const char*, const char*> ratios[] = {
      {"1:1", "Settings.Crop.Ratio.Square.Tooltip"}, {"5:4", "Settings.Crop.Ratio.5x4.Tooltip"},
      {"4:3", "Settings.Crop.Ratio.4x3.Tooltip"},    {"7:5", "Settings.Crop.Ratio.7x5.Tooltip"},
      {"3:2", "Settings.Crop.Ratio.3x2.Tooltip"},    {"16:10", "Settings.Crop.Ratio.16x10.Tooltip"},
      {"16:9", "Settings.Crop.Ratio.16x9.Tooltip"},  {"2:1", "Settings.Crop.Ratio.2x1.Tooltip"},
      {"21:9", "Settings.Crop.Ratio.21x9.Tooltip"}};
  const std::string square = i18n::localize("Settings.Crop.Ratio.Square");
  Opts o;
  for (const auto& [value, tip] : ratios)
    o.push_back(fixed(guiutil::cropRatioLabel(value, orientation, square), value, tip));
  o.push_back(opt("Settings.Crop.Ratio.Custom", "custom", "Settings.Crop.Ratio.Custom.Tooltip"));
  return o;
}

void setEnabled(std::initializer_list<QWidget*> widgets, bool on) {
  for (QWidget* w : widgets) w->setEnabled(on);
}

// Paints the button with the chosen colour as its background, with a grey border so a colour close
// to the window's still shows as a button; for example QColor(255,128,0) gives rgb(255,128,0).
QString colourStyle(const QColor& c) {
  return QStringLiteral(
             "QPushButton { background-color: rgb(%1,%2,%3); border: 1px solid #888; border-radius: 2px; }")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue());
}

}  // namespace

// The order of setup matters. The operation entries must exist before retranslate names them, and
// the combos must be filled before wire connects their handlers. updating_ stays raised through
// the fills and the first background colour, so setup emits no settingsChanged.
PanelControls::PanelControls(MainWindowUi& ui, std::function<std::string()> destination,
                             std::function<bool()> held)
    : QObject(ui.MainWindow), ui_(ui), destination_(std::move(destination)), held_(std::move(held)) {
  // Owned through its Qt parent, so it is deleted with these controls.
  grey_ = new GreyscaleSuggestion(this);
  updating_ = true;
  // Keyboard tracking off: a value typed into these spin boxes is reported when editing finishes,
  // so typing 120 does not report 1 and 12 first.
  for (QSpinBox* spin : {ui_.cropRatioWSpin, ui_.cropRatioHSpin, ui_.cropLeftSpin, ui_.cropTopSpin,
                         ui_.cropWidthSpin, ui_.cropHeightSpin, ui_.resizeWidthSpin, ui_.resizeHeightSpin})
    spin->setKeyboardTracking(false);
  setupOperations();
  // Fills every combo and names the operations' entries.
  retranslate();
  setTransparencyBackground(background_);
  updating_ = false;
  wire();
  applyRules();
}

void PanelControls::fillCombos() {
  fillCombo(ui_.formatBox, formatOpts());
  if (comboValue(ui_.formatBox).empty()) selectComboValue(ui_.formatBox, "auto");
  // The mode list depends on the format, so it is filled right after the format box.
  fillModeCombo();
  fillCombo(ui_.strategyBox, {opt("Combo.Strategy.Basic", "basic", "Combo.Strategy.Basic.Tooltip"),
                              opt("Combo.Strategy.Enhanced", "enhanced", "Combo.Strategy.Enhanced.Tooltip"),
                              opt("Combo.Strategy.Accurate", "accurate", "Combo.Strategy.Accurate.Tooltip")});
  fillCombo(ui_.jpegSubsampleBox, {opt("Combo.JPEG.Subsample.Auto", "0"), opt("Combo.JPEG.Subsample.On", "1"),
                                   opt("Combo.JPEG.Subsample.Off", "2")});
  fillCombo(ui_.webpModeBox,
            {opt("Combo.WebP.Lossy", "lossy"), opt("Combo.WebP.NearLossless", "near_lossless"),
             opt("Combo.WebP.Lossless", "lossless")});
  fillCombo(ui_.pngCompressorBox, {opt("Combo.PNG.Compressor.Standard", "standard"),
                                   opt("Combo.PNG.Compressor.Advanced", "advanced")});
  fillCombo(ui_.pngFilterBox, {opt("Combo.PNG.Filter.Auto", "-1"), opt("Combo.PNG.Filter.None", "0"),
                               opt("Combo.PNG.Filter.Sub", "1"), opt("Combo.PNG.Filter.Up", "2"),
                               opt("Combo.PNG.Filter.Avg", "3"), opt("Combo.PNG.Filter.Paeth", "4"),
                               opt("Combo.PNG.Filter.All", "5")});
  Opts colours;
  for (const char* n : {"2", "4", "8", "16", "32", "64", "128", "256"}) colours.push_back(fixed(n, n));
  fillCombo(ui_.quantColorsBox, colours);
  fillCombo(
      ui_.fileExistsBox,
      {opt("Settings.FileHandling.DontReplace", "dont_replace", "Settings.FileHandling.DontReplace.Tooltip"),
       opt("Settings.FileHandling.UniqueName", "unique_name", "Settings.FileHandling.UniqueName.Tooltip"),
       opt("Settings.FileHandling.Replace", "replace", "Settings.FileHandling.Replace.Tooltip")});
  fillCombo(ui_.resizeFilterBox,
            {opt("Settings.Resize.Filter.Nearest", "nearest", "Settings.Resize.Filter.Nearest.Tooltip"),
             opt("Settings.Resize.Filter.Bilinear", "linear", "Settings.Resize.Filter.Bilinear.Tooltip"),
             opt("Settings.Resize.Filter.Cubic", "cubic", "Settings.Resize.Filter.Cubic.Tooltip"),
             fixed("Mitchell", "mitchell", "Settings.Resize.Filter.Mitchell.Tooltip"),
             fixed("Lanczos3", "lanczos3", "Settings.Resize.Filter.Lanczos3.Tooltip"),
             fixed("Magic Kernel Sharp 2013", "mks2013", "Settings.Resize.Filter.MKS2013.Tooltip"),
             fixed("Magic Kernel Sharp 2021", "mks2021", "Settings.Resize.Filter.MKS2021.Tooltip")});
  // The ratio labels follow the orientation that the buttons show at this moment.
  fillCombo(ui_.cropRatioBox, ratioOpts(panelState().Crop.Orientation));
  // Runs only once; later fills, after a language change, keep the user's selections, because
  // fillCombo keeps each box's value.
  if (!defaultsChosen_) {
    // The Default preset's choices where they are not the first entry.
    selectComboValue(ui_.strategyBox, "enhanced");
    selectComboValue(ui_.pngCompressorBox, "advanced");
    selectComboValue(ui_.quantColorsBox, "256");
    selectComboValue(ui_.fileExistsBox, "unique_name");
    selectComboValue(ui_.resizeFilterBox, "lanczos3");
    for (QComboBox* box : {ui_.strategyBox, ui_.fileExistsBox, ui_.resizeFilterBox}) syncComboTooltip(box);
    defaultsChosen_ = true;
  }
}

void PanelControls::fillModeCombo() {
  // An empty mode box means this is the first fill, and auto_normal is taken as the current mode.
  const std::string current =
      ui_.modeBox->count() == 0 ? std::string("auto_normal") : comboValue(ui_.modeBox);
  // modeChoiceFor decides which mode to select and whether the lossless and manual entries are
  // enabled for this format.
  const guiutil::ModeChoice choice = guiutil::modeChoiceFor(comboValue(ui_.formatBox), current);
  const bool was = std::exchange(updating_, true);
  fillCombo(ui_.modeBox, modeOpts(choice));
  // choice.value replaces whatever fillCombo kept, so a mode the format no longer allows is not
  // left selected.
  selectComboValue(ui_.modeBox, choice.value);
  updating_ = was;
}

void PanelControls::retranslate() {
  const bool was = std::exchange(updating_, true);
  // Saved because fillCombos rebuilds the mode box through fillModeCombo; the earlier mode is
  // selected again afterwards if it still exists.
  const std::string mode = comboValue(ui_.modeBox);
  fillCombos();
  selectComboValue(ui_.modeBox, mode);
  for (int i = 0; i < kExtraOps; ++i) {
    static const char* ids[kExtraOps] = {"Operations.Resize", "Operations.RotateFlip", "Operations.Crop",
                                         "Operations.Quantization"};
    // The identifiers are in the same order as extras_: resize, rotate and flip, crop,
    // quantization.
    extras_[i].act->setText(i18n::qlocalize(ids[i]));
    const QString remove = i18n::qlocalize("Operations.Remove.Tooltip");
    extras_[i].remove->setToolTip(remove);
    extras_[i].remove->setAccessibleName(remove);
  }
  updating_ = was;
  applyRules();
}

// The spin box and the slider mirror each other. Each mirroring write raises updating_, so the
// other side's changed() is swallowed and one edit reports once.
void PanelControls::bindSliderSpin(QSlider* slider, QSpinBox* spin) {
  spin->setKeyboardTracking(false);
  connect(spin, &QSpinBox::valueChanged, this, [this, slider](int v) {
    const bool was = std::exchange(updating_, true);
    slider->setValue(v);
    updating_ = was;
    // Called after the flag is restored, so this reports only when no outer update is running.
    changed();
  });
  connect(slider, &QSlider::valueChanged, this, [this, slider, spin](int v) {
    const bool was = std::exchange(updating_, true);
    spin->setValue(v);
    updating_ = was;
    // A drag commits once, on release.
    if (!slider->isSliderDown()) changed();
  });
  // The release after a drag reports the final value once.
  connect(slider, &QSlider::sliderReleased, this, &PanelControls::changed);
}

void PanelControls::wire() {
  // First, so that an edit of a shown automatic value has become a manual
  // setting before the handlers below report the change.
  wireFormatEdits();
  // A user's format change rebuilds the mode list, reruns the rules, asks for a greyscale
  // suggestion when manual JPEG results, and then reports the change.
  connect(ui_.formatBox, &QComboBox::currentIndexChanged, this, [this] {
    if (updating_) return;
    fillModeCombo();
    applyRules();
    syncJPEGGreyscaleFromSelection();
    changed();
  });
  connect(ui_.strategyBox, &QComboBox::currentIndexChanged, this, [this] {
    syncComboTooltip(ui_.strategyBox);
    changed();
  });
  for (QComboBox* box :
       {ui_.modeBox, ui_.webpModeBox, ui_.pngCompressorBox, ui_.fileExistsBox, ui_.cropRatioBox}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, box] {
      // The tool tip is synced even while updating, so a selection made by the code still shows
      // the right tip; rules and reporting follow only for user changes.
      syncComboTooltip(box);
      if (updating_) return;
      applyRules();
      if (box == ui_.modeBox) syncJPEGGreyscaleFromSelection();
      changed();
    });
  }
  for (QComboBox* box : {ui_.jpegSubsampleBox, ui_.pngFilterBox, ui_.quantColorsBox, ui_.resizeFilterBox})
    connect(box, &QComboBox::currentIndexChanged, this, [this, box] {
      syncComboTooltip(box);
      changed();
    });

  bindSliderSpin(ui_.jpegQualitySlider, ui_.jpegQualitySpin);
  bindSliderSpin(ui_.webpQualitySlider, ui_.webpQualitySpin);
  bindSliderSpin(ui_.webpEffortSlider, ui_.webpEffortSpin);
  bindSliderSpin(ui_.avifQualitySlider, ui_.avifQualitySpin);
  bindSliderSpin(ui_.avifEffortSlider, ui_.avifEffortSpin);
  bindSliderSpin(ui_.quantEffortSlider, ui_.quantEffortSpin);
  // These two sliders have no spin box: the same rule applies, reporting once per drag, but with
  // no mirroring.
  for (QSlider* s : {ui_.autoEffortSlider, ui_.pngEffortSlider}) {
    connect(s, &QSlider::valueChanged, this, [this, s] {
      if (!s->isSliderDown()) changed();
    });
    connect(s, &QSlider::sliderReleased, this, &PanelControls::changed);
  }

  // These toggles change what other controls allow (AVIF lossless, backup against delete, the
  // blend colour), so the rules run before the change is reported.
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{ui_.avifLosslessCheck, ui_.fileDeleteOriginalsCheck,
                                               ui_.fileBackupOriginalsCheck, ui_.transparencyBlendRadio})
    connect(b, &QAbstractButton::toggled, this, [this] {
      if (updating_) return;
      applyRules();
      changed();
    });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           ui_.jpegProgressiveCheck,    ui_.jpegGreyscaleCheck,          ui_.gifKeepDuplicateFramesCheck,
           ui_.metaRemoveEXIFCheck,     ui_.metaRemoveXMPCheck,          ui_.metaRemoveIPTCCheck,
           ui_.metaRemoveICCCheck,      ui_.metaRemoveOtherCheck,        ui_.quantDitherCheck,
           ui_.transparencyKeepRadio,   ui_.transparencyOpaqueRadio,     ui_.animationKeepRadio,
           ui_.animationRemoveRadio,    ui_.fileReplaceOtherFormatCheck, ui_.fileKeepDateTimeCheck,
           ui_.resizeUnitPxRadio,       ui_.resizeUnitPercentRadio,      ui_.resizeKeepAspectCheck,
           ui_.resizeAllowUpscaleCheck, ui_.flipHorizontalBtn,           ui_.flipVerticalBtn})
    connect(b, &QAbstractButton::toggled, this, &PanelControls::changed);
  // The text fields report when editing finishes, not at each keystroke.
  for (QLineEdit* e : {ui_.filePrefixEdit, ui_.fileSuffixEdit})
    connect(e, &QLineEdit::editingFinished, this, &PanelControls::changed);
  for (QSpinBox* spin : {ui_.cropRatioWSpin, ui_.cropRatioHSpin, ui_.cropLeftSpin, ui_.cropTopSpin,
                         ui_.cropWidthSpin, ui_.cropHeightSpin, ui_.resizeWidthSpin, ui_.resizeHeightSpin})
    connect(spin, &QSpinBox::valueChanged, this, &PanelControls::changed);

  // Rotation: at most one of the three, none meaning no rotation.
  const QList<QToolButton*> rotations = {ui_.rotateLeftBtn, ui_.rotate180Btn, ui_.rotateRightBtn};
  // Exclusive but allowing none: an exclusive QButtonGroup would not let the checked button be
  // unchecked, so exclusion is done here by hand. The other buttons are unchecked with their
  // signals blocked, so only this button's toggle reports.
  for (QToolButton* b : rotations) {
    connect(b, &QToolButton::toggled, this, [this, b, rotations](bool on) {
      // Unchecking the checked button also reports, which gives angle 0.
      if (on)
        for (QToolButton* other : rotations)
          if (other != b) {
            const QSignalBlocker block(other);
            other->setChecked(false);
          }
      changed();
    });
  }
  // QButtonGroup is exclusive by default. A switch emits buttonToggled for both the button turned
  // off and the one turned on, so the handlers below act only on the one turned on.
  auto* cropMode = new QButtonGroup(this);
  cropMode->addButton(ui_.cropCenteredBtn);
  cropMode->addButton(ui_.cropAreaBtn);
  auto* orientation = new QButtonGroup(this);
  for (QToolButton* b : {ui_.cropOrientAutoBtn, ui_.cropOrientLandscapeBtn, ui_.cropOrientPortraitBtn})
    orientation->addButton(b);
  connect(cropMode, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (!on) return;
    syncCropControls();
    changed();
  });
  connect(orientation, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (!on) return;
    const bool was = std::exchange(updating_, true);
    // The orientation changes the ratio labels, so the ratio box is refilled quietly; fillCombo
    // keeps its selected value.
    fillCombo(ui_.cropRatioBox, ratioOpts(panelState().Crop.Orientation));
    updating_ = was;
    changed();
  });

  // The information buttons take no focus; a click shows their text.
  for (QToolButton* info : {ui_.strategyInfoBtn, ui_.autoEffortInfoBtn})
    connect(info, &QToolButton::clicked, this, [info] { showTooltipCard(info, info->toolTip()); });
  // A cancelled dialog returns an invalid colour, which changes nothing.
  connect(ui_.transparencyBGBtn, &QPushButton::clicked, this, [this] {
    const QColor c =
        QColorDialog::getColor(background_, ui_.MainWindow, {}, QColorDialog::DontUseNativeDialog);
    if (!c.isValid()) return;
    setTransparencyBackground(c);
    changed();
  });
}

// background_ is what widgetState reads; the button's style only shows it.
void PanelControls::setTransparencyBackground(const QColor& c) {
  background_ = c;
  ui_.transparencyBGBtn->setStyleSheet(colourStyle(c));
}

void PanelControls::setupOperations() {
  // Parented to the button and set as its menu, so the Add operation button opens the list of
  // operations.
  opsMenu_ = new QMenu(ui_.operationsBtn);
  ui_.operationsBtn->setMenu(opsMenu_);
  QGroupBox* panels[kExtraOps] = {ui_.resizePanel, ui_.rotateFlipPanel, ui_.cropPanel, ui_.quantizationPanel};
  const char* icons[kExtraOps] = {"resize", "rotate-right", "crop", "colors"};
  for (int i = 0; i < kExtraOps; ++i) {
    Extra& e = extras_[i];
    e.panel = panels[i];
    // The title's check box is the operation's switch; Qt disables the body
    // while it is off.
    e.panel->setCheckable(true);
    e.panel->setChecked(false);
    // The action's text stays empty here; retranslate sets it.
    e.act = opsMenu_->addAction(themedIcon(QString::fromLatin1(icons[i])), QString());
    connect(e.act, &QAction::triggered, this, [this, i] { showExtraOp(i); });
    // The remove button is a child of the panel and sits at the right of its layout.
    e.remove = new QToolButton(e.panel);
    e.remove->setText(QStringLiteral("✕"));
    e.remove->setAutoRaise(true);
    e.panel->layout()->addWidget(e.remove);
    e.panel->layout()->setAlignment(e.remove, Qt::AlignRight);
    connect(e.remove, &QToolButton::clicked, this, [this, i] { hideExtraOp(i); });
    connect(e.panel, &QGroupBox::toggled, this, [this, i](bool on) {
      // A panel checked while its operation is unavailable is unchecked again quietly; unless
      // updating, the rules still run and the toggle is still reported.
      if (on && !extraAvailable(i)) {
        const QSignalBlocker block(extras_[i].panel);
        extras_[i].panel->setChecked(false);
      }
      if (updating_) return;
      applyRules();
      changed();
    });
  }
  // The adjust-colours entry has no panel yet: listed nowhere.
}

bool PanelControls::extraAvailable(int index) const {
  // Only quantization depends on the mode and format; the other three operations are always
  // available.
  if (index != OpQuantization) return true;
  return guiutil::quantizationFormatOK(comboValue(ui_.modeBox), comboValue(ui_.formatBox));
}

void PanelControls::showExtraOp(int index) {
  // Does nothing while the settings are held or while the operation is unavailable.
  if (held_() || !extraAvailable(index)) return;
  Extra& e = extras_[index];
  e.panel->show();
  e.panel->setChecked(true);
  // Scrolls the settings column so the newly shown panel is in view.
  ui_.settingsScroll->ensureWidgetVisible(e.panel);
  applyRules();
  changed();
}

void PanelControls::hideExtraOp(int index) {
  Extra& e = extras_[index];
  // Unchecked while updating_ is raised, so the panel's own toggled handler does not report; a
  // single changed() follows the hide.
  const bool was = std::exchange(updating_, true);
  e.panel->setChecked(false);
  e.panel->hide();
  updating_ = was;
  applyRules();
  changed();
}

void PanelControls::syncExtraOps() {
  const bool free = !held_();
  bool anyHidden = false;
  for (int i = 0; i < kExtraOps; ++i) {
    Extra& e = extras_[i];
    const bool available = extraAvailable(i);
    // An operation that has become unavailable, for example after a format change, is switched off
    // quietly.
    if (!available && e.panel->isChecked()) {
      const QSignalBlocker block(e.panel);
      e.panel->setChecked(false);
    }
    // A menu action shows only while its panel is hidden, so the menu lists only operations that
    // can still be added.
    e.act->setVisible(e.panel->isHidden());
    e.act->setEnabled(free && available);
    e.panel->setEnabled(free);
    e.remove->setEnabled(free);
    anyHidden = anyHidden || e.panel->isHidden();
  }
  // The Add operation button is enabled only when the settings are free and at least one panel is
  // still hidden.
  ui_.operationsBtn->setEnabled(free && anyHidden);
}

void PanelControls::syncCropControls() {
  const guiutil::CropState crop = panelState().Crop;
  // Any mode other than area counts as centered.
  const bool centered = crop.Mode != "area";
  // Looping over the layout's items shows or hides every widget in the ratio row without naming
  // each one.
  for (int i = 0; i < ui_.cropRatioGroup->count(); ++i)
    if (QWidget* w = ui_.cropRatioGroup->itemAt(i)->widget()) w->setVisible(centered);
  ui_.cropRatioBox->setVisible(centered);
  for (QWidget* w : {static_cast<QWidget*>(ui_.cropOrientSegments)}) w->setVisible(centered);
  const bool custom = crop.Ratio == "custom";
  // The custom width and height appear only for a centered crop with the custom ratio.
  for (QWidget* w : {static_cast<QWidget*>(ui_.cropRatioWSpin), static_cast<QWidget*>(ui_.cropRatioSepLabel),
                     static_cast<QWidget*>(ui_.cropRatioHSpin)})
    w->setVisible(centered && custom);
  for (int i = 0; i < ui_.cropAreaGroup->count(); ++i)
    if (QWidget* w = ui_.cropAreaGroup->itemAt(i)->widget()) w->setVisible(!centered);
  // Orientation matters only for a fixed ratio that is not square: 1:1 looks the same either way,
  // and a custom ratio gives both of its sides.
  ui_.cropOrientSegments->setEnabled(!custom && crop.Ratio != "1:1");
}

// Shows a frame without reporting it: it switches to area mode if needed and writes only the spin
// boxes whose value differs.
void PanelControls::showCropFrame(const guiutil::CropFrame& f) {
  const bool was = std::exchange(updating_, true);
  if (!ui_.cropAreaBtn->isChecked()) {
    ui_.cropAreaBtn->setChecked(true);
    syncCropControls();
  }
  for (const auto& [spin, value] : {std::pair{ui_.cropLeftSpin, f.x}, std::pair{ui_.cropTopSpin, f.y},
                                    std::pair{ui_.cropWidthSpin, f.w}, std::pair{ui_.cropHeightSpin, f.h}})
    if (spin->value() != value) spin->setValue(value);
  updating_ = was;
}

// The same as showCropFrame, followed by one report.
void PanelControls::commitCropFrame(const guiutil::CropFrame& f) {
  showCropFrame(f);
  changed();
}

void PanelControls::syncFileHandling() {
  const bool replacing = comboValue(ui_.fileExistsBox) == "replace";
  const bool free = !held_();
  // Backing up originals applies only when replacing, so leaving replace mode clears the box
  // quietly.
  if (!replacing && ui_.fileBackupOriginalsCheck->isChecked()) {
    const QSignalBlocker block(ui_.fileBackupOriginalsCheck);
    ui_.fileBackupOriginalsCheck->setChecked(false);
  }
  // Delete and backup exclude each other: each is enabled only while the other is unchecked, and
  // backup also needs replace mode.
  ui_.fileDeleteOriginalsCheck->setEnabled(free && !ui_.fileBackupOriginalsCheck->isChecked());
  ui_.fileBackupOriginalsCheck->setEnabled(free && replacing && !ui_.fileDeleteOriginalsCheck->isChecked());
  ui_.fileReplaceOtherFormatCheck->setVisible(replacing);
  ui_.fileReplaceOtherFormatCheck->setEnabled(free && replacing);
}

void PanelControls::applyRules() {
  // The widgets as shown: the enabling follows displayed values too.
  const guiutil::PanelState s = widgetState();
  // During an automatic display, visibleFormatPanel can pick the shown format's panel instead of
  // the chosen format's panel.
  const guiutil::PanelVisibility vis = guiutil::panelVisibility(
      s.Mode, s.Format,
      guiutil::visibleFormatPanel(s.Mode, s.Format, autoFormatActive_, compareOpen_(), autoFormatShown_));
  ui_.autoPanel->setVisible(vis.autoPanel);
  ui_.jpegPanel->setVisible(vis.jpeg);
  ui_.webpPanel->setVisible(vis.webp);
  ui_.avifPanel->setVisible(vis.avif);
  ui_.pngPanel->setVisible(vis.png);
  ui_.gifPanel->setVisible(vis.gif);

  // held_ comes from the owner; while it is true, the user's controls are locked.
  const bool held = held_();
  const guiutil::Enabling en = guiutil::enablingFor(
      {s.Mode, s.Format, s.WebPMode, s.PNGCompressor, s.AVIFLossless, held, !held, s.QuantizationOn});
  // While the settings are held, the format, mode and preset choices are locked.
  setEnabled({ui_.formatBox, ui_.formatLabel, ui_.modeBox, ui_.modeLabel, ui_.presetBtn}, !held);
  setEnabled({ui_.strategyBox, ui_.strategyLabel, ui_.strategyInfoBtn}, en.strategy);
  setEnabled({ui_.autoEffortSlider, ui_.autoEffortLabel, ui_.autoEffortInfoBtn, ui_.autoEffortLowLabel,
              ui_.autoEffortBalancedLabel, ui_.autoEffortHighLabel},
             en.autoEffort);
  setEnabled({ui_.webpQualitySlider, ui_.webpQualitySpin}, en.webpQuality);
  setEnabled({ui_.avifQualitySlider, ui_.avifQualitySpin}, en.avifQuality);
  setEnabled({ui_.pngFilterBox, ui_.pngFilterLabel}, en.pngFilter);
  setEnabled({ui_.pngEffortSlider, ui_.pngEffortLabel, ui_.pngEffortLowLabel, ui_.pngEffortHighLabel},
             en.pngEffort);
  setEnabled({ui_.quantColorsBox, ui_.quantColorsLabel, ui_.quantDitherCheck, ui_.quantDitherLabel,
              ui_.quantEffortSlider, ui_.quantEffortSpin, ui_.quantEffortLabel},
             en.quantControls);
  // Whole panel bodies follow held; the finer rules above still apply to the controls inside them.
  for (QWidget* body :
       {ui_.jpegPanelBody, ui_.webpPanelBody, ui_.pngPanelBody, ui_.gifPanelBody, ui_.avifPanelBody,
        ui_.fileHandlingPanelBody, ui_.metadataPanelBody, ui_.transparencyPanelBody, ui_.animationPanelBody})
    body->setEnabled(!held);
  // The background colour applies only to blending.
  ui_.transparencyBGBtn->setEnabled(!held && s.Transparency == "blend");
  syncHandlingPanels(held);
  // These read the widgets and held_ again on their own, after the settings above have been
  // applied.
  syncFileHandling();
  syncCropControls();
  syncExtraOps();
}

void PanelControls::refresh() { applyRules(); }

// Present only while comparing. It hides file handling, may hide the metadata, transparency and
// animation panels, and limits which metadata removals can be ticked.
void PanelControls::setCompareHandling(std::optional<pipeline::CompareHandling> h) {
  compareHandling_ = std::move(h);
  applyRules();
}

void PanelControls::syncHandlingPanels(bool held) {
  const std::optional<pipeline::CompareHandling>& h = compareHandling_;
  ui_.fileHandlingPanel->setVisible(!h);
  ui_.metadataPanel->setVisible(!h || h->ShowMetadata);
  ui_.transparencyPanel->setVisible(!h || h->ShowTransparency);
  ui_.animationPanel->setVisible(!h || h->ShowAnimation);
  const imaging::MetadataPresence on =
      h ? h->EnableRemove : imaging::MetadataPresence{true, true, true, true, true};
  ui_.metaRemoveEXIFCheck->setEnabled(!held && on.EXIF);
  ui_.metaRemoveXMPCheck->setEnabled(!held && on.XMP);
  ui_.metaRemoveIPTCCheck->setEnabled(!held && on.IPTC);
  ui_.metaRemoveICCCheck->setEnabled(!held && on.ICC);
  ui_.metaRemoveOtherCheck->setEnabled(!held && on.Other);
}

void PanelControls::syncJPEGGreyscaleFromSelection() {
  // The greyscale box is suggested only in manual JPEG; in every other case nothing changes.
  if (comboValue(ui_.modeBox) != "manual" || comboValue(ui_.formatBox) != "jpeg") return;
  const std::string path = selectedPath_ ? selectedPath_() : std::string();
  const auto write = [this](bool looks) {
    const bool was = std::exchange(updating_, true);
    ui_.jpegGreyscaleCheck->setChecked(looks);
    updating_ = was;
  };
  // With no selected file, the box is cleared rather than left from an earlier file.
  if (path.empty()) {
    write(false);
    return;
  }
  // The answer may come at once, when it is remembered, or later from a worker, so the callback
  // checks again that the same file is selected and that the mode is still manual JPEG.
  grey_->request(path, [this, path, write](bool looks) {
    // Only for the row still selected, still in manual JPEG.
    const std::string now = selectedPath_ ? selectedPath_() : std::string();
    if (now == path && comboValue(ui_.modeBox) == "manual" && comboValue(ui_.formatBox) == "jpeg")
      write(looks);
  });
}

void PanelControls::changed() {
  if (updating_) return;
  Q_EMIT settingsChanged();
}

guiutil::PanelState PanelControls::panelState() const {
  guiutil::PanelState s = widgetState();
  // Shown automatic values never make the settings.
  if (autoFormatActive_) guiutil::copyFormatValues(heldFormats_, s);
  return s;
}

guiutil::PanelState PanelControls::widgetState() const {
  guiutil::PanelState s;
  s.Format = comboValue(ui_.formatBox);
  // An empty box gives the same defaults that fillModeCombo uses on its first fill.
  if (s.Format.empty()) s.Format = "auto";
  s.Mode = comboValue(ui_.modeBox);
  if (s.Mode.empty()) s.Mode = "auto_normal";
  s.Strategy = comboValue(ui_.strategyBox);
  s.AutoEffort = ui_.autoEffortSlider->value();
  s.Destination = destination_ ? destination_() : std::string();
  s.JPEGQuality = ui_.jpegQualitySpin->value();
  s.JPEGProgressive = ui_.jpegProgressiveCheck->isChecked();
  s.JPEGGreyscale = ui_.jpegGreyscaleCheck->isChecked();
  s.JPEGSubsample = comboValue(ui_.jpegSubsampleBox);
  s.PNGCompressor = comboValue(ui_.pngCompressorBox);
  s.PNGFilter = comboValue(ui_.pngFilterBox);
  s.PNGEffort = ui_.pngEffortSlider->value();
  s.WebPQuality = ui_.webpQualitySpin->value();
  s.WebPEffort = ui_.webpEffortSpin->value();
  s.WebPMode = comboValue(ui_.webpModeBox);
  s.AVIFQuality = ui_.avifQualitySpin->value();
  s.AVIFEffort = ui_.avifEffortSpin->value();
  s.AVIFLossless = ui_.avifLosslessCheck->isChecked();
  s.GIFKeepDuplicateFrames = ui_.gifKeepDuplicateFramesCheck->isChecked();
  s.RemoveEXIF = ui_.metaRemoveEXIFCheck->isChecked();
  s.RemoveXMP = ui_.metaRemoveXMPCheck->isChecked();
  s.RemoveIPTC = ui_.metaRemoveIPTCCheck->isChecked();
  s.RemoveICC = ui_.metaRemoveICCCheck->isChecked();
  s.RemoveOther = ui_.metaRemoveOtherCheck->isChecked();
  // An operation counts as on only while its panel is both shown and checked; a hidden panel keeps
  // its check state but adds nothing.
  s.QuantizationOn = !ui_.quantizationPanel->isHidden() && ui_.quantizationPanel->isChecked();
  s.QuantDither = ui_.quantDitherCheck->isChecked();
  s.QuantColors = comboValue(ui_.quantColorsBox);
  s.QuantEffort = ui_.quantEffortSpin->value();
  // Keep is the result when neither blend nor opaque is checked.
  s.Transparency = ui_.transparencyBlendRadio->isChecked()    ? "blend"
                   : ui_.transparencyOpaqueRadio->isChecked() ? "opaque"
                                                              : "keep";
  s.BackgroundR = uint8_t(background_.red());
  s.BackgroundG = uint8_t(background_.green());
  s.BackgroundB = uint8_t(background_.blue());
  s.AnimationRemove = ui_.animationRemoveRadio->isChecked();
  s.IfExists = comboValue(ui_.fileExistsBox);
  s.ReplaceOtherFormat = ui_.fileReplaceOtherFormatCheck->isChecked();
  s.DeleteOriginals = ui_.fileDeleteOriginalsCheck->isChecked();
  s.KeepDateTime = ui_.fileKeepDateTimeCheck->isChecked();
  s.BackupOriginals = ui_.fileBackupOriginalsCheck->isChecked();
  s.Prefix = ui_.filePrefixEdit->text().toStdString();
  s.Suffix = ui_.fileSuffixEdit->text().toStdString();

  s.RotateFlipOn = !ui_.rotateFlipPanel->isHidden() && ui_.rotateFlipPanel->isChecked();
  // Angles run clockwise: rotating left gives 270 and rotating right gives 90.
  s.RotateFlip.Angle = ui_.rotateLeftBtn->isChecked()    ? 270
                       : ui_.rotate180Btn->isChecked()   ? 180
                       : ui_.rotateRightBtn->isChecked() ? 90
                                                         : 0;
  s.RotateFlip.FlipH = ui_.flipHorizontalBtn->isChecked();
  s.RotateFlip.FlipV = ui_.flipVerticalBtn->isChecked();

  s.CropOn = !ui_.cropPanel->isHidden() && ui_.cropPanel->isChecked();
  s.Crop.Mode = ui_.cropAreaBtn->isChecked() ? "area" : "centered";
  s.Crop.Ratio = comboValue(ui_.cropRatioBox);
  // An empty ratio box gives 1:1.
  if (s.Crop.Ratio.empty()) s.Crop.Ratio = "1:1";
  s.Crop.Orientation = ui_.cropOrientLandscapeBtn->isChecked()  ? "landscape"
                       : ui_.cropOrientPortraitBtn->isChecked() ? "portrait"
                                                                : "auto";
  s.Crop.CustomW = ui_.cropRatioWSpin->value();
  s.Crop.CustomH = ui_.cropRatioHSpin->value();
  s.Crop.Left = ui_.cropLeftSpin->value();
  s.Crop.Top = ui_.cropTopSpin->value();
  s.Crop.Width = ui_.cropWidthSpin->value();
  s.Crop.Height = ui_.cropHeightSpin->value();

  s.ResizeOn = !ui_.resizePanel->isHidden() && ui_.resizePanel->isChecked();
  s.Resize.Width = ui_.resizeWidthSpin->value();
  s.Resize.Height = ui_.resizeHeightSpin->value();
  s.Resize.Percent = ui_.resizeUnitPercentRadio->isChecked();
  s.Resize.KeepAspect = ui_.resizeKeepAspectCheck->isChecked();
  s.Resize.AllowUpscale = ui_.resizeAllowUpscaleCheck->isChecked();
  s.Resize.Filter = comboValue(ui_.resizeFilterBox);
  return s;
}

// Writes a whole state, such as a preset, into the widgets quietly, then runs the rules once at
// the end.
void PanelControls::applyPanelState(const guiutil::PanelState& s, const guiutil::PanelsShown& shown) {
  const bool was = std::exchange(updating_, true);
  selectComboValue(ui_.formatBox, s.Format);
  // The mode list is rebuilt for the state's format before the state's mode is selected in it.
  fillModeCombo();
  selectComboValue(ui_.modeBox, s.Mode);
  selectComboValue(ui_.strategyBox, s.Strategy);
  ui_.autoEffortSlider->setValue(s.AutoEffort);
  // A preset replaces whatever the automatic display held.
  autoFormatActive_ = autoFormatHold_ = false;
  // Any automatic display ends here, so writeFormatWidgets below writes the state's own values.
  autoFormatShown_.clear();
  writeFormatWidgets(s);
  ui_.metaRemoveEXIFCheck->setChecked(s.RemoveEXIF);
  ui_.metaRemoveXMPCheck->setChecked(s.RemoveXMP);
  ui_.metaRemoveIPTCCheck->setChecked(s.RemoveIPTC);
  ui_.metaRemoveICCCheck->setChecked(s.RemoveICC);
  ui_.metaRemoveOtherCheck->setChecked(s.RemoveOther);
  ui_.quantDitherCheck->setChecked(s.QuantDither);
  selectComboValue(ui_.quantColorsBox, s.QuantColors);
  ui_.quantEffortSpin->setValue(s.QuantEffort);
  (s.Transparency == "blend"    ? ui_.transparencyBlendRadio
   : s.Transparency == "opaque" ? ui_.transparencyOpaqueRadio
                                : ui_.transparencyKeepRadio)
      ->setChecked(true);
  // Set through setTransparencyBackground, so the button repaints in the new colour.
  setTransparencyBackground(QColor(s.BackgroundR, s.BackgroundG, s.BackgroundB));
  (s.AnimationRemove ? ui_.animationRemoveRadio : ui_.animationKeepRadio)->setChecked(true);
  selectComboValue(ui_.fileExistsBox, s.IfExists);
  ui_.fileReplaceOtherFormatCheck->setChecked(s.ReplaceOtherFormat);
  ui_.fileDeleteOriginalsCheck->setChecked(s.DeleteOriginals);
  ui_.fileKeepDateTimeCheck->setChecked(s.KeepDateTime);
  ui_.fileBackupOriginalsCheck->setChecked(s.BackupOriginals);
  ui_.filePrefixEdit->setText(QString::fromStdString(s.Prefix));
  ui_.fileSuffixEdit->setText(QString::fromStdString(s.Suffix));

  ui_.rotateLeftBtn->setChecked(s.RotateFlip.Angle == 270);
  ui_.rotate180Btn->setChecked(s.RotateFlip.Angle == 180);
  ui_.rotateRightBtn->setChecked(s.RotateFlip.Angle == 90);
  ui_.flipHorizontalBtn->setChecked(s.RotateFlip.FlipH);
  ui_.flipVerticalBtn->setChecked(s.RotateFlip.FlipV);
  (s.Crop.Mode == "area" ? ui_.cropAreaBtn : ui_.cropCenteredBtn)->setChecked(true);
  (s.Crop.Orientation == "landscape"  ? ui_.cropOrientLandscapeBtn
   : s.Crop.Orientation == "portrait" ? ui_.cropOrientPortraitBtn
                                      : ui_.cropOrientAutoBtn)
      ->setChecked(true);
  // The ratio labels are refilled for the state's orientation before the state's ratio is
  // selected.
  fillCombo(ui_.cropRatioBox, ratioOpts(s.Crop.Orientation));
  selectComboValue(ui_.cropRatioBox, s.Crop.Ratio);
  ui_.cropRatioWSpin->setValue(s.Crop.CustomW);
  ui_.cropRatioHSpin->setValue(s.Crop.CustomH);
  ui_.cropLeftSpin->setValue(s.Crop.Left);
  ui_.cropTopSpin->setValue(s.Crop.Top);
  ui_.cropWidthSpin->setValue(s.Crop.Width);
  ui_.cropHeightSpin->setValue(s.Crop.Height);
  ui_.resizeWidthSpin->setValue(s.Resize.Width);
  ui_.resizeHeightSpin->setValue(s.Resize.Height);
  (s.Resize.Percent ? ui_.resizeUnitPercentRadio : ui_.resizeUnitPxRadio)->setChecked(true);
  ui_.resizeKeepAspectCheck->setChecked(s.Resize.KeepAspect);
  ui_.resizeAllowUpscaleCheck->setChecked(s.Resize.AllowUpscale);
  selectComboValue(ui_.resizeFilterBox, s.Resize.Filter);

  // A panel is shown when the caller asks for it or when its operation is on; for example,
  // shown.Crop false with CropOn true still opens the crop panel.
  const bool open[kExtraOps] = {shown.Resize || s.ResizeOn, shown.RotateFlip || s.RotateFlipOn,
                                shown.Crop || s.CropOn, shown.Quantization || s.QuantizationOn};
  const bool on[kExtraOps] = {s.ResizeOn, s.RotateFlipOn, s.CropOn, s.QuantizationOn};
  for (int i = 0; i < kExtraOps; ++i) {
    extras_[i].panel->setVisible(open[i]);
    extras_[i].panel->setChecked(on[i]);
  }
  // The tool tips are refreshed for boxes whose values were selected above.
  for (QComboBox* box : {ui_.strategyBox, ui_.fileExistsBox, ui_.resizeFilterBox, ui_.modeBox})
    syncComboTooltip(box);
  updating_ = was;
  applyRules();
}

// The visibility of the four operation panels, in the same order as extras_.
guiutil::PanelsShown PanelControls::panelsShown() const {
  return {!ui_.resizePanel->isHidden(), !ui_.rotateFlipPanel->isHidden(), !ui_.cropPanel->isHidden(),
          !ui_.quantizationPanel->isHidden()};
}

// Built from panelState, so shown automatic values never reach the settings.
pipeline::Settings PanelControls::currentSettings() const {
  return guiutil::settingsFromPanels(panelState());
}

std::vector<pipeline::Operation> PanelControls::currentOperations() const {
  return guiutil::operationsFromPanels(panelState());
}

// One item with a single variant that carries the current operations and settings.
pipeline::Item PanelControls::currentItem(int index, const std::string& source) const {
  pipeline::Item item;
  item.Index = index;
  item.Source = source;
  pipeline::Variant v;
  v.Operations = currentOperations();
  v.Settings = currentSettings();
  item.Variants.push_back(std::move(v));
  return item;
}

}  // namespace vesk::gui
