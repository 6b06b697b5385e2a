#pragma once
// The About dialog: the program's icon, name, tag line, version, web site and
// copyright, and a button that copies the version report to the clipboard.
// GUI thread.
#include <QDialog>

class QLabel;
class QPushButton;

namespace vesk::gui {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  // The texts in the current language.
  void retranslate();
  // Retranslates, fixes the size (at least 420 pixels wide) and runs modally.
  int exec() override;
  // Puts collectVersionInfo() on the clipboard.
  void copyVersionInfo();

  QLabel* iconLbl = nullptr;
  QLabel* nameLbl = nullptr;
  QLabel* subtitleLbl = nullptr;
  QLabel* versionLbl = nullptr;
  QLabel* webLbl = nullptr;
  QLabel* copyrightLbl = nullptr;
  QPushButton* copyBtn = nullptr;
  QPushButton* closeBtn = nullptr;

 private:
  void loadIcon();
};

}  // namespace vesk::gui
