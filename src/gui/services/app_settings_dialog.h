#pragma once
// The application-wide choices: interface language, theme and automatic
// update checks. Every change takes effect and is saved at once; the dialog
// has only a Close button. Created once per main window and filled again on
// every opening. GUI thread only.
#include <QObject>
#include <functional>
#include <string>

#include "guiutil/theme_choice.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace vesk::gui {

class AppSettingsDialog : public QObject {
 public:
  AppSettingsDialog(QWidget* parent, std::function<void(const std::string& tag)> onLocale,
                    std::function<void(const guiutil::Theme&)> onTheme);
  ~AppSettingsDialog() override;

  // Fills the controls from the current state and shows the dialog modally.
  void exec();
  void retranslate();

  QDialog* dialog() const { return dialog_; }
  QComboBox* languageBox() const { return langBox_; }
  QComboBox* themeBox() const { return themeBox_; }
  QCheckBox* checkUpdatesBox() const { return checkUpdates_; }

 private:
  void fillLanguages();
  void fillThemes();
  void fillCheckUpdates();
  void languageChosen(int index);
  void themeChosen(int index);
  void checkUpdatesToggled(bool on);

  QDialog* dialog_;
  QFormLayout* form_ = nullptr;
  QLabel* langLbl_ = nullptr;
  QComboBox* langBox_ = nullptr;
  QLabel* themeLbl_ = nullptr;
  QComboBox* themeBox_ = nullptr;
  QCheckBox* checkUpdates_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
  std::function<void(const std::string&)> onLocale_;
  std::function<void(const guiutil::Theme&)> onTheme_;
  bool updating_ = false;
};

}  // namespace vesk::gui
