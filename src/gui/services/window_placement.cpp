/*
 * Restores and saves the main window's geometry and the file list's column widths through the
 * preferences file. applyInitialWindowLayout fits the saved placement to the screens' available
 * areas and the frame insets. The event filter keeps normal_ in step with moves and resizes made
 * while the window is neither maximised nor full screen. A close or the application's quit writes
 * it back. When the platform name starts with "wayland", positions are neither set nor saved: only
 * sizes apply and the stored position is kept.
 */
#include "gui/services/window_placement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>
#include <QWindow>

#include "gui/prefs/prefs_file.h"
#include "guiutil/file_row_order.h"

namespace vesk::gui {

namespace {

using guiutil::windowPlacement;

// Wayland lets a client neither place its windows nor learn where they are.
bool positionsUnknown() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

windowPlacement rectParts(const QRect& r) { return {r.x(), r.y(), r.width(), r.height(), false, true}; }

// This order must match the widths array in applyColumnWidths and the fields read in
// columnWidthsOf; changing one means changing all three.
constexpr int kSavedColumns[] = {guiutil::ColPath, guiutil::ColSize, guiutil::ColStatus,
                                 guiutil::ColOutputSize, guiutil::ColSaved};

void applyColumnWidths(QTableWidget* table, const guiutil::fileListColumnWidths& c) {
  // A null table or invalid saved widths leave every column as the table laid it out.
  if (!table || !c.Valid) return;
  const int widths[] = {c.Path, c.Size, c.Status, c.OutputSize, c.Saved};
  // Each width is checked on its own, so a zero or negative saved width leaves only that column
  // unchanged.
  for (size_t i = 0; i < std::size(kSavedColumns); ++i)
    if (widths[i] > 0) table->setColumnWidth(kSavedColumns[i], widths[i]);
}

guiutil::fileListColumnWidths columnWidthsOf(const QTableWidget* table) {
  guiutil::fileListColumnWidths c;
  if (!table) return c;
  c.Path = table->columnWidth(guiutil::ColPath);
  c.Size = table->columnWidth(guiutil::ColSize);
  c.Status = table->columnWidth(guiutil::ColStatus);
  c.OutputSize = table->columnWidth(guiutil::ColOutputSize);
  c.Saved = table->columnWidth(guiutil::ColSaved);
  // Valid only when all five widths are positive; one column at zero width marks the whole set
  // invalid.
  c.Valid = c.Path > 0 && c.Size > 0 && c.Status > 0 && c.OutputSize > 0 && c.Saved > 0;
  return c;
}

}  // namespace

guiutil::screenArea screenAreaOf(const QScreen* screen) {
  // A null screen gives a default-constructed area.
  if (!screen) return {};
  const QRect r = screen->availableGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

std::vector<guiutil::screenArea> screenAreas() {
  std::vector<guiutil::screenArea> areas;
  const guiutil::screenArea primary = screenAreaOf(QGuiApplication::primaryScreen());
  // The primary comes first, and only when it has a positive size.
  if (primary.W > 0 && primary.H > 0) areas.push_back(primary);
  for (const QScreen* s : QGuiApplication::screens()) {
    const guiutil::screenArea a = screenAreaOf(s);
    // Only a screen equal to the first entry is skipped, so the primary is not listed twice; other
    // screens are kept even with an empty area. When the primary was left out, nothing is skipped.
    if (!areas.empty() && a == areas.front()) continue;
    areas.push_back(a);
  }
  return areas;
}

std::optional<guiutil::frameInsets> reportedFrameInsets(const QWidget* window) {
  if (!window) return std::nullopt;
  std::optional<guiutil::frameInsets> native;
  // Without a native window there is no platform margin reading, and native stays empty.
  if (const QWindow* handle = window->windowHandle()) {
    const QMargins m = handle->frameMargins();
    native = guiutil::frameInsets{m.left(), m.top(), m.right(), m.bottom()};
  }
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  // Insets from the gap between the frame and client rectangles: e.g. frame left 100 and client
  // left 108 give a left inset of 8.
  const guiutil::frameInsets diff{client.left() - frame.left(), client.top() - frame.top(),
                                  frame.right() - client.right(), frame.bottom() - client.bottom()};
  return guiutil::believableFrameInsets(native, diff);
}

guiutil::frameInsets windowFrameInsets(const QWidget* window) {
  return guiutil::windowFrameInsets(reportedFrameInsets(window));
}

WindowPlacementTracker::WindowPlacementTracker(QMainWindow* window, QTableWidget* table)
    : QObject(window), window_(window), table_(table) {}

void WindowPlacementTracker::applyInitialWindowLayout() {
  const guiutil::prefs p = loadPrefs();
  applyColumnWidths(table_, p.Columns);
  const auto areas = screenAreas();
  const guiutil::frameInsets insets = windowFrameInsets(window_);
  const guiutil::clientSize minimum = guiutil::minimumSizeForScreens(areas, insets);
  // The minimum size is set before the placement is applied, so the geometry set below cannot make
  // the window smaller than it.
  window_->setMinimumSize(minimum.W, minimum.H);
  windowPlacement placement = guiutil::resolveWindowPlacement(p.Window, areas, insets);
  // There are three cases. With screens known and positions allowed, the full geometry is set.
  // When only a size is known, just the size is set. With no resolved size, the built-in default
  // size is used.
  if (!areas.empty() && placement.Width > 0 && placement.Height > 0 && !positionsUnknown()) {
    window_->setGeometry(placement.X, placement.Y, placement.Width, placement.Height);
  } else if (placement.Width > 0 && placement.Height > 0) {
    window_->resize(placement.Width, placement.Height);
  } else {
    window_->resize(guiutil::kDefaultClientWidth, guiutil::kDefaultClientHeight);
  }
  // Maximised is added to the current state flags rather than replacing them.
  if (placement.Maximized) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
  // normal_ starts as the resolved placement, so a window that never moves still has one to save.
  normal_ = placement;
  restoreMaximized_ = placement.Maximized;
}

void WindowPlacementTracker::installWindowPlacementTracking() {
  window_->installEventFilter(this);
  // aboutToQuit also saves, for a quit during which the window receives no Close event.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacementTracker::persistWindowPlacement);
}

bool WindowPlacementTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        rememberNormalGeometry();
        break;
      case QEvent::Close:
        persistWindowPlacement();
        break;
      default:
        break;
    }
  }
  // No event is consumed: the base filter's answer is returned, so the window still handles every
  // move, resize and close.
  return QObject::eventFilter(watched, event);
}

void WindowPlacementTracker::rememberNormalGeometry() {
  // Geometry while maximised or full screen is not the normal geometry, so normal_ keeps the last
  // normal one.
  if (window_->isMaximized() || window_->isFullScreen()) return;
  const QRect g = window_->geometry();
  if (g.width() <= 0 || g.height() <= 0) return;
  normal_ = rectParts(g);
}

void WindowPlacementTracker::ensureFrameOnScreen() {
  if (window_->isMaximized() || window_->isFullScreen()) return;
  const auto areas = screenAreas();
  if (areas.empty()) return;
  const guiutil::frameInsets insets = windowFrameInsets(window_);
  const guiutil::clientSize minimum = guiutil::minimumSizeForScreens(areas, insets);
  window_->setMinimumSize(minimum.W, minimum.H);
  const windowPlacement current = rectParts(window_->geometry());
  // On Wayland, or when the frame already fits a screen, the window is not moved, and its geometry
  // becomes normal_.
  if (positionsUnknown() || guiutil::clientFrameFits(current, insets, areas)) {
    normal_ = current;
    return;
  }
  const windowPlacement resolved = guiutil::resolveWindowPlacement(current, areas, insets);
  // When resolving gives no size, the window and normal_ stay as they are.
  if (resolved.Width <= 0 || resolved.Height <= 0) return;
  window_->setGeometry(resolved.X, resolved.Y, resolved.Width, resolved.Height);
  normal_ = resolved;
  normal_.Maximized = false;
}

void WindowPlacementTracker::persistWindowPlacement() {
  // A hidden window writes nothing. Close and aboutToQuit both call this, and each call made while
  // the window is visible writes again.
  if (!window_->isVisible()) return;
  guiutil::windowState s;
  s.maximized = window_->isMaximized();
  s.fullScreen = window_->isFullScreen();
  s.normal = normal_;
  s.restored = rectParts(window_->normalGeometry());
  s.current = rectParts(window_->geometry());
  windowPlacement p = guiutil::captureWindowPlacement(s);
  // The captured placement is clamped to the current screens before it is written.
  p = guiutil::clampWindowToScreen(p, screenAreas(), windowFrameInsets(window_));
  if (positionsUnknown()) {
    // The position read back is meaningless: keep the stored one.
    const guiutil::windowPlacement stored = loadPrefs().Window;
    // With no valid stored placement, the position falls back to 0,0.
    p.X = stored.Valid ? stored.X : 0;
    p.Y = stored.Valid ? stored.Y : 0;
  }
  saveWindowPlacement(p);
  // The widths are written even when columnWidthsOf marks them invalid; applyColumnWidths then
  // ignores them on the next start.
  saveFileListColumnWidths(columnWidthsOf(table_));
}

}  // namespace vesk::gui
