#pragma once
// Restores the main window where the user left it, on a screen that still
// exists and with its whole frame visible, and saves its normal geometry and
// the file list's column widths when it closes or the application quits.
// GUI thread only.
#include <QObject>
#include <optional>
#include <vector>

#include "guiutil/window_placement.h"

class QMainWindow;
class QScreen;
class QTableWidget;
class QWidget;

namespace vesk::gui {

guiutil::screenArea screenAreaOf(const QScreen* screen);
// The primary screen's available area first, then every other screen's.
std::vector<guiutil::screenArea> screenAreas();
std::optional<guiutil::frameInsets> reportedFrameInsets(const QWidget* window);
guiutil::frameInsets windowFrameInsets(const QWidget* window);

class WindowPlacementTracker : public QObject {
 public:
  WindowPlacementTracker(QMainWindow* window, QTableWidget* table);

  // Before the window shows: column widths, the minimum size and the saved
  // placement (maximised state included).
  void applyInitialWindowLayout();
  bool restoreMaximized() const { return restoreMaximized_; }
  const guiutil::windowPlacement& normalPlacement() const { return normal_; }

  // Moves and resizes are remembered; a close and the application's quit
  // save the placement.
  void installWindowPlacementTracking();
  void rememberNormalGeometry();
  // After the window is shown normally: its frame on a screen.
  void ensureFrameOnScreen();
  void persistWindowPlacement();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;

  QMainWindow* window_;
  QTableWidget* table_;
  guiutil::windowPlacement normal_;
  bool restoreMaximized_ = false;
};

}  // namespace vesk::gui
