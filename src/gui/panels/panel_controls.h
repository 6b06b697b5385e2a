#pragma once
// The settings panels' behaviour: filling the combos from the catalogs,
// which panels and controls show and are enabled for the chosen format and
// mode, slider and spin box pairs, the operations menu and its panels, and
// reading everything into the job's Settings, operations and Item.
// GUI thread only.
#include <QColor>
#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/mainwindow/main_window_ui.h"
#include "gui/panels/greyscale_suggestion.h"
#include "guiutil/crop_geometry.h"
#include "guiutil/panel_preset.h"
#include "guiutil/panel_values.h"
#include "pipeline/model.h"
#include "pipeline/preview_settings.h"

class QMenu;
class QToolButton;

namespace vesk::gui {

class PanelControls : public QObject {
  Q_OBJECT
 public:
  // Fills and wires the panels of `ui`. `destination` gives the folder the
  // destination row resolves to; `held` whether a batch or the compare pane
  // holds the controls.
  PanelControls(MainWindowUi& ui, std::function<std::string()> destination, std::function<bool()> held);

  // The widgets' values as plain records.
  guiutil::PanelState panelState() const;
  pipeline::Settings currentSettings() const;
  std::vector<pipeline::Operation> currentOperations() const;
  pipeline::Item currentItem(int index, const std::string& source) const;

  // Writes every panel from `s` (Destination aside) and opens the operation
  // panels `shown` names; reports no change.
  void applyPanelState(const guiutil::PanelState& s, const guiutil::PanelsShown& shown);
  guiutil::PanelsShown panelsShown() const;

  // Where the selected row's path comes from ("" when none).
  void setSelectedPathSource(std::function<std::string()> source) { selectedPath_ = std::move(source); }
  // In manual JPEG mode the greyscale check follows whether the selected
  // file looks greyscale (tested off the GUI thread; no selection: off).
  void syncJPEGGreyscaleFromSelection();

  // Combo labels in the current language; every selection is kept.
  void retranslate();
  // Visibility and enabling again (the held state changed).
  void refresh();

  // The optional operations: resize, rotate and flip, crop, quantisation.
  enum ExtraOp { OpResize = 0, OpRotateFlip = 1, OpCrop = 2, OpQuantization = 3, kExtraOps = 4 };
  void showExtraOp(int index);
  void hideExtraOp(int index);
  QMenu* operationsMenu() const { return opsMenu_; }
  QColor transparencyBackground() const { return background_; }
  void setTransparencyBackground(const QColor& c);

  // The compare view's crop frame written into the crop panel: "area" mode
  // with its left, top, width and height. Shown while it is dragged,
  // without reporting a change; committed when the drag ends, reported as
  // one change.
  void showCropFrame(const guiutil::CropFrame& f);
  void commitCropFrame(const guiutil::CropFrame& f);

  // In compare mode the file-handling panel hides and the metadata,
  // transparency and animation panels and the metadata checks follow what the
  // compared source has and the output can carry; nothing: every panel.
  void setCompareHandling(std::optional<pipeline::CompareHandling> h);

  // The automatic-format display. While the compare pane is open in an
  // automatic mode, the settings a preview's encoder applied are shown in
  // that format's panel; the user's own values of the five formats are held
  // aside meanwhile and still make the settings. Editing a shown control
  // turns the display into manual settings of that format, edits kept.
  void setComparePaneOpen(std::function<bool()> open) { compareOpen_ = std::move(open); }
  void showAutoFormatSettings(const imaging::AppliedEncode& applied);
  // Leaves the display; with `restore` the held values return to the widgets.
  void dismissAutoFormatPreview(bool restore);
  bool autoFormatActive() const { return autoFormatActive_; }
  const std::string& autoFormatShown() const { return autoFormatShown_; }

 Q_SIGNALS:
  // A user changed a setting (not the program writing widgets).
  void settingsChanged();

 private:
  struct Extra {
    QGroupBox* panel = nullptr;
    QAction* act = nullptr;
    QToolButton* remove = nullptr;
  };

  // The widgets as they read, without the held values of the display.
  guiutil::PanelState widgetState() const;
  // Writes the five formats' widgets from `s` (under `updating_`).
  void writeFormatWidgets(const guiutil::PanelState& s);
  void wireFormatEdits();
  void commitAutoFormatEdit(const std::string& format);

  void fillCombos();
  void fillModeCombo();
  void wire();
  void bindSliderSpin(QSlider* slider, QSpinBox* spin);
  void setupOperations();
  void applyRules();
  void syncExtraOps();
  void syncCropControls();
  void syncFileHandling();
  void syncHandlingPanels(bool held);
  void changed();
  bool extraAvailable(int index) const;

  MainWindowUi& ui_;
  std::function<std::string()> destination_;
  std::function<bool()> held_;
  QMenu* opsMenu_ = nullptr;
  Extra extras_[kExtraOps];
  QColor background_{255, 255, 255};
  // Set while the program writes widgets: their change handlers do nothing.
  std::function<std::string()> selectedPath_;
  GreyscaleSuggestion* grey_ = nullptr;
  bool updating_ = false;
  bool defaultsChosen_ = false;

  std::function<bool()> compareOpen_ = [] { return false; };
  std::optional<pipeline::CompareHandling> compareHandling_;
  bool autoFormatActive_ = false, autoFormatHold_ = false;
  std::string autoFormatShown_;
  guiutil::PanelState heldFormats_;  // the five formats' values only
};

}  // namespace vesk::gui
