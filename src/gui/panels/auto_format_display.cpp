// The automatic-format display: what a preview's encoder chose, shown in
// that format's panel while the user's own values are held aside.
#include <QAbstractButton>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <utility>

#include "gui/panels/combo_fill.h"
#include "gui/panels/panel_controls.h"

namespace vesk::gui {

// Writes every format's encode values from s into the widgets while updating_ is raised, so no
// handler treats these writes as user edits. The earlier flag is restored rather than cleared, so
// a caller that is already inside an update stays inside it.
void PanelControls::writeFormatWidgets(const guiutil::PanelState& s) {
  const bool was = std::exchange(updating_, true);
  // Spin boxes drive their sliders; the PNG effort slider stands alone.
  ui_.jpegQualitySpin->setValue(s.JPEGQuality);
  // Set directly as well, so the slider matches even when the spin box already held the value and
  // emitted no signal.
  ui_.jpegQualitySlider->setValue(s.JPEGQuality);
  ui_.jpegProgressiveCheck->setChecked(s.JPEGProgressive);
  ui_.jpegGreyscaleCheck->setChecked(s.JPEGGreyscale);
  selectComboValue(ui_.jpegSubsampleBox, s.JPEGSubsample);
  selectComboValue(ui_.pngCompressorBox, s.PNGCompressor);
  selectComboValue(ui_.pngFilterBox, s.PNGFilter);
  // The PNG effort slider has no spin box, so it is written on its own.
  ui_.pngEffortSlider->setValue(s.PNGEffort);
  ui_.webpQualitySpin->setValue(s.WebPQuality);
  ui_.webpQualitySlider->setValue(s.WebPQuality);
  ui_.webpEffortSpin->setValue(s.WebPEffort);
  ui_.webpEffortSlider->setValue(s.WebPEffort);
  selectComboValue(ui_.webpModeBox, s.WebPMode);
  ui_.avifQualitySpin->setValue(s.AVIFQuality);
  ui_.avifQualitySlider->setValue(s.AVIFQuality);
  ui_.avifEffortSpin->setValue(s.AVIFEffort);
  ui_.avifEffortSlider->setValue(s.AVIFEffort);
  ui_.avifLosslessCheck->setChecked(s.AVIFLossless);
  ui_.gifKeepDuplicateFramesCheck->setChecked(s.GIFKeepDuplicateFrames);
  // Refreshes each box's tool tip from the entry that is now selected.
  for (QComboBox* box : {ui_.jpegSubsampleBox, ui_.pngCompressorBox, ui_.pngFilterBox, ui_.webpModeBox})
    syncComboTooltip(box);
  updating_ = was;
}

void PanelControls::wireFormatEdits() {
  // edited builds a handler bound to one format name. The handler does nothing while updating_ is
  // raised, so only user edits can adopt a shown value.
  const auto edited = [this](const char* format) {
    return [this, format] {
      if (!updating_) commitAutoFormatEdit(format);
    };
  };
  const auto spin = [&](QSpinBox* box, const char* format) {
    connect(box, &QSpinBox::valueChanged, this, edited(format));
  };
  const auto slider = [&](QSlider* s, const char* format) {
    // A drag is one edit, on release.
    connect(s, &QSlider::valueChanged, this, [this, s, format] {
      // While the slider is being dragged, value changes are skipped; the sliderReleased
      // connection below commits the drag once, when the slider is released.
      if (!updating_ && !s->isSliderDown()) commitAutoFormatEdit(format);
    });
    connect(s, &QSlider::sliderReleased, this, edited(format));
  };
  const auto combo = [&](QComboBox* box, const char* format) {
    connect(box, &QComboBox::currentIndexChanged, this, edited(format));
  };
  const auto check = [&](QAbstractButton* b, const char* format) {
    connect(b, &QAbstractButton::toggled, this, edited(format));
  };
  // The format names here must match the Format of the applied encode, because
  // commitAutoFormatEdit compares the two strings.
  spin(ui_.jpegQualitySpin, "jpeg");
  slider(ui_.jpegQualitySlider, "jpeg");
  check(ui_.jpegProgressiveCheck, "jpeg");
  check(ui_.jpegGreyscaleCheck, "jpeg");
  combo(ui_.jpegSubsampleBox, "jpeg");
  for (QSpinBox* b : {ui_.webpQualitySpin, ui_.webpEffortSpin}) spin(b, "webp");
  for (QSlider* s : {ui_.webpQualitySlider, ui_.webpEffortSlider}) slider(s, "webp");
  combo(ui_.webpModeBox, "webp");
  for (QSpinBox* b : {ui_.avifQualitySpin, ui_.avifEffortSpin}) spin(b, "avif");
  for (QSlider* s : {ui_.avifQualitySlider, ui_.avifEffortSlider}) slider(s, "avif");
  check(ui_.avifLosslessCheck, "avif");
  combo(ui_.pngCompressorBox, "png");
  combo(ui_.pngFilterBox, "png");
  slider(ui_.pngEffortSlider, "png");
  check(ui_.gifKeepDuplicateFramesCheck, "gif");

  // Choosing another format or mode leaves the display with the user's own
  // values back in place.
  for (QComboBox* box : {ui_.formatBox, ui_.modeBox})
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      // Passing true puts the user's held values back into the widgets. These handlers are
      // connected before the main format and mode handlers, so they run first.
      if (!updating_) dismissAutoFormatPreview(true);
    });
}

void PanelControls::showAutoFormatSettings(const imaging::AppliedEncode& applied) {
  // Nothing is shown unless the compare view is open and an automatic mode is chosen.
  if (!compareOpen_() || comboValue(ui_.modeBox) == "manual") return;
  // Every other format's widgets show the user's own values again.
  guiutil::PanelState shown = autoFormatHold_ ? heldFormats_ : widgetState();
  // showAppliedFormat writes the applied format's values into shown; when it returns false,
  // nothing is changed and no hold begins.
  if (!guiutil::showAppliedFormat(applied, shown)) return;
  if (!autoFormatHold_) {
    // The user's values are saved only on the first display; later displays keep that same copy
    // until a commit or a dismissal.
    heldFormats_ = widgetState();
    autoFormatHold_ = true;
  }
  autoFormatShown_ = applied.Format;
  autoFormatActive_ = true;
  writeFormatWidgets(shown);
  applyRules();
}

void PanelControls::commitAutoFormatEdit(const std::string& format) {
  // Only an edit in the format now on display counts; edits to any other format's widgets are
  // ignored here.
  if (!autoFormatActive_ || format != autoFormatShown_) return;
  // An edit adopts the shown automatic values as manual settings. For example, if the preview
  // chose WebP at quality 80 and the user moves it to 81, the held copy is dropped, the format box
  // switches to WebP and the mode switches to manual.
  autoFormatActive_ = autoFormatHold_ = false;
  autoFormatShown_.clear();
  const bool was = std::exchange(updating_, true);
  selectComboValue(ui_.formatBox, format);
  // The mode list is rebuilt first, because its entries depend on the format that was just
  // selected; manual is selected after that.
  fillModeCombo();
  selectComboValue(ui_.modeBox, "manual");
  syncComboTooltip(ui_.modeBox);
  updating_ = was;
  applyRules();
}

void PanelControls::dismissAutoFormatPreview(bool restore) {
  // When nothing is held, nothing is restored and the rules are not run again.
  if (!autoFormatHold_) return;
  autoFormatActive_ = autoFormatHold_ = false;
  autoFormatShown_.clear();
  // With restore false, the widgets keep what they show now; the held copy and the display flags
  // are dropped either way.
  if (restore) writeFormatWidgets(heldFormats_);
  applyRules();
}

}  // namespace vesk::gui
