#pragma once
// Small builders shared by the parts of the main window's tree. GUI thread.
#include <QBoxLayout>
#include <QGroupBox>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "gui/mainwindow/main_window_ui.h"

namespace vesk::gui::tree {

// Names a widget or layout and hands it back, so creation and naming stay on
// one line and the object name cannot drift from the field it is stored in.
template <class T>
T* named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A child layout added to parent and named.
template <class L>
L* addLayout(QBoxLayout* parent, const char* name) {
  auto* layout = named(new L(), name);
  parent->addLayout(layout);
  return layout;
}

inline QLabel* label(QWidget* parent, const char* name, Qt::Alignment align = {}) {
  auto* l = named(new QLabel(parent), name);
  if (align) l->setAlignment(align);
  return l;
}

inline QCheckBox* check(QWidget* parent, const char* name, bool checked = false) {
  auto* c = named(new QCheckBox(parent), name);
  c->setChecked(checked);
  return c;
}

inline QRadioButton* radio(QWidget* parent, const char* name, bool checked = false) {
  auto* r = named(new QRadioButton(parent), name);
  r->setChecked(checked);
  return r;
}

// A form row whose label is the field's buddy: its mnemonic focuses the
// field and screen readers announce the label as the field's name.
inline void formRow(QFormLayout* form, QLabel* lbl, QWidget* field) {
  form->addRow(lbl, field);
  lbl->setBuddy(field);
}

void setMargins(QLayout* layout, int margin, int spacing);

// One settings panel: a flat group box with its "<name>Layout" holding the
// "<name>Body" widget, appended to the scroll column.
struct Panel {
  QGroupBox* box;
  QVBoxLayout* layout;
  QWidget* body;
};
Panel addPanel(MainWindowUi& ui, const char* name);

// A horizontal slider with its range and value; a spin box beside a slider
// mirrors it and stays narrow.
QSlider* makeSlider(QWidget* parent, const char* name, int lo, int hi, int value);
QSpinBox* makeSpin(QWidget* parent, const char* name, int lo, int hi, int value, int maxWidth = 64);

// The settings column's scroll content: one panel per setting group, then
// the spacer. ui.settingsScrollContent and its layout must exist.
void buildSettingsPanels(MainWindowUi& ui);
void buildOperationPanels(MainWindowUi& ui);

}  // namespace vesk::gui::tree
