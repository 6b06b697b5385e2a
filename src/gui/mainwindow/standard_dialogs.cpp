// The window's modal dialogs as the user sees them.
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "gui/mainwindow/app_window.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::optional<bool> askIncludeSubfolders(QWidget* parent, const std::vector<std::string>& folders) {
  // The texts show no number: they only tell one folder from several. Some
  // languages' "one" also covers 21, 31, …, so the real count would pick the
  // one-folder wording (and its Name) for 21 folders.
  const std::int64_t count = folders.size() == 1 ? 1 : 2;
  i18n::Data data;
  if (folders.size() == 1)
    data.emplace("Name", QFile::decodeName(QByteArray::fromStdString(
                             std::filesystem::path(folders.front()).filename().string())));
  QMessageBox box(QMessageBox::Question, i18n::qlocalize("Dialog.DropFolder.Title"),
                  i18n::qTn("Dialog.DropFolder.Body", count, data), QMessageBox::NoButton, parent);
  QPushButton* only = box.addButton(i18n::qTn("Dialog.DropFolder.FolderOnly", count), QMessageBox::NoRole);
  QPushButton* all =
      box.addButton(i18n::qlocalize("Dialog.DropFolder.IncludeSubfolders"), QMessageBox::YesRole);
  box.setDefaultButton(only);
  box.exec();
  if (box.clickedButton() == only) return false;
  if (box.clickedButton() == all) return true;
  return std::nullopt;
}

// Deleting or overwriting originals without a backup: only the red
// confirm button goes ahead; Abort is the default, and Escape or closing
// count as Abort.
bool confirmDestructiveFileHandling(QWidget* parent) {
  QMessageBox box(QMessageBox::Warning, i18n::qlocalize("Dialog.DestructiveConfirmTitle"),
                  i18n::qlocalize("Dialog.DestructiveConfirmBody"), QMessageBox::NoButton, parent);
  QPushButton* confirm = box.addButton(i18n::qlocalize("Dialog.DestructiveConfirm"), QMessageBox::AcceptRole);
  confirm->setStyleSheet(QStringLiteral(
      "QPushButton { background: #c62828; color: white; font-weight: bold; border: 1px solid #8e0000;"
      " border-radius: 6px; padding: 6px 14px; } QPushButton:hover { background: #d32f2f; }"
      " QPushButton:pressed { background: #b71c1c; }"));
  QPushButton* abort = box.addButton(i18n::qlocalize("Dialog.DestructiveAbort"), QMessageBox::RejectRole);
  box.setDefaultButton(abort);
  box.setEscapeButton(abort);
  box.exec();
  return box.clickedButton() == confirm;
}

}  // namespace

WindowDialogs standardDialogs(QWidget* parent) {
  WindowDialogs d;
  d.openImages = [parent](const QString& title, const QString& start, const QString& filter) {
    std::vector<std::string> out;
    for (const QString& f : QFileDialog::getOpenFileNames(parent, title, start, filter))
      out.push_back(pathBytes(f));
    return out;
  };
  d.chooseFolder = [parent](const QString& title, const QString& start) {
    const QString dir = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    return dir.isEmpty() ? std::string() : pathBytes(dir);
  };
  d.askIncludeSubfolders = [parent](const std::vector<std::string>& folders) {
    return askIncludeSubfolders(parent, folders);
  };
  d.warn = [parent](const QString& title, const QString& text) { QMessageBox::warning(parent, title, text); };
  d.confirmDestructive = [parent] { return confirmDestructiveFileHandling(parent); };
  d.summary = [parent](const optimizeSummary& s) { showOptimizeSummary(parent, s); };
  d.saveFile = [parent](const QString& title, const std::string& suggested, const QString& filter,
                        const QString& defaultSuffix) {
    QFileDialog dialog(parent, title, QString::fromStdString(suggested), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Neither Qt's nor the desktop's dialog adds the extension by itself.
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(QString::fromStdString(suggested));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return pathBytes(dialog.selectedFiles().front());
  };
  return d;
}

}  // namespace vesk::gui
