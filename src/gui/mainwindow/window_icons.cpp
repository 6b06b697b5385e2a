/*
 * Assigns icons from the themed set to the main window's actions and buttons. Each widget is
 * paired with an icon name in a table, and one loop per table sets the icons. applyWindowIcons
 * sets every icon once and ends by giving the Optimize button its idle icon through
 * setOptimizeButtonIcon. Callers use setOptimizeButtonIcon again to switch between the idle and
 * running icons.
 */
#include "gui/mainwindow/window_icons.h"

#include <utility>

#include "gui/chrome/icons.h"

namespace vesk::gui {

void applyWindowIcons(MainWindowUi& ui) {
  // Each pair holds the action and the icon name in Latin-1, which fromLatin1 turns into the
  // QString that themedIcon takes.
  const std::pair<QAction*, const char*> actions[] = {
      {ui.actionAdd, "photo-plus"},
      {ui.actionAddFolder, "folder-plus"},
      {ui.actionAddFolderRecursive, "folder-tree"},
      {ui.actionRemove, "circle-minus"},
      {ui.actionClear, "trash"},
      {ui.actionAppSettings, "settings"},
      {ui.actionHelp, "help"},
      {ui.actionBack, "arrow-left"},
  };
  for (const auto& [action, name] : actions) action->setIcon(themedIcon(QString::fromLatin1(name)));

  const std::pair<QAbstractButton*, const char*> buttons[] = {
      {ui.operationsBtn, "adjustments"},
      {ui.previewBtn, "eye"},
      {ui.saveBtn, "device-floppy"},
      {ui.rotateLeftBtn, "rotate-left"},
      {ui.rotate180Btn, "rotate-180"},
      {ui.rotateRightBtn, "rotate-right"},
      {ui.flipHorizontalBtn, "flip-horizontal"},
      {ui.flipVerticalBtn, "flip-vertical"},
      {ui.cropCenteredBtn, "crop-centered"},
      {ui.cropAreaBtn, "crop-area"},
      {ui.cropOrientAutoBtn, "orient-auto"},
      {ui.cropOrientLandscapeBtn, "orient-landscape"},
      {ui.cropOrientPortraitBtn, "orient-portrait"},
  };
  for (const auto& [button, name] : buttons) button->setIcon(themedIcon(QString::fromLatin1(name)));
  // Only the preview button gets a fixed 24 by 24 icon size; the others keep the size their style
  // gives them.
  ui.previewBtn->setIconSize(QSize(24, 24));
  setOptimizeButtonIcon(ui, false);
}

void setOptimizeButtonIcon(MainWindowUi& ui, bool running) {
  ui.optimizeBtn->setIcon(themedIcon(running ? QStringLiteral("x") : QStringLiteral("bolt")));
}

}  // namespace vesk::gui
