#pragma once
// Combo boxes whose entries are catalog labels over stored values.
// GUI thread only.
#include <QComboBox>
#include <QString>
#include <string>
#include <vector>

namespace vesk::gui {

// One entry: a catalog label (or a fixed label when labelId is empty), the
// stored value, and an optional catalog tool tip.
struct ComboOpt {
  std::string labelId;
  std::string label;
  std::string value;
  std::string tooltipId;
  bool enabled = true;
};

// Rebuilds `box` from `opts`, signals blocked. The current value stays
// selected when it still exists; otherwise the first entry.
void fillCombo(QComboBox* box, const std::vector<ComboOpt>& opts);
// The current entry's stored value ("" when none).
std::string comboValue(const QComboBox* box);
// Selects the entry storing `value`; false when there is none.
bool selectComboValue(QComboBox* box, const std::string& value);
// Shows the current entry's tool tip on the box itself.
void syncComboTooltip(QComboBox* box);

}  // namespace vesk::gui
