/*
 * Helpers for combo boxes whose entries store a value string as item data under a translated or
 * fixed label. fillCombo rebuilds a box and keeps the old value through comboValue and
 * selectComboValue; syncComboTooltip copies the current entry's tool tip onto the box.
 */
#include "gui/panels/combo_fill.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

#include "i18n/i18n.h"

namespace vesk::gui {

void fillCombo(QComboBox* box, const std::vector<ComboOpt>& opts) {
  // With signals blocked, the clear and the refill fire no index-change handlers.
  const QSignalBlocker block(box);
  const std::string keep = comboValue(box);
  box->clear();
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  for (const ComboOpt& o : opts) {
    const QString label = o.labelId.empty() ? QString::fromStdString(o.label) : i18n::qlocalize(o.labelId);
    box->addItem(label, QString::fromStdString(o.value));
    const int i = box->count() - 1;
    if (!o.tooltipId.empty()) box->setItemData(i, i18n::qlocalize(o.tooltipId), Qt::ToolTipRole);
    if (model && !o.enabled) model->item(i)->setEnabled(false);
  }
  // If no value was selected or it is gone, the first entry is chosen, or none when the box is
  // empty.
  if (keep.empty() || !selectComboValue(box, keep)) box->setCurrentIndex(box->count() > 0 ? 0 : -1);
  syncComboTooltip(box);
}

std::string comboValue(const QComboBox* box) { return box->currentData().toString().toStdString(); }

bool selectComboValue(QComboBox* box, const std::string& value) {
  const int i = box->findData(QString::fromStdString(value));
  if (i < 0) return false;
  box->setCurrentIndex(i);
  return true;
}

void syncComboTooltip(QComboBox* box) { box->setToolTip(box->currentData(Qt::ToolTipRole).toString()); }

}  // namespace vesk::gui
