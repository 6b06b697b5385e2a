/*
 * Connects screen, application-state and font-change notifications to repaintTopLevelWindows,
 * which calls update() on each visible top-level window. Screens present at install are watched at
 * once, and screens added later are watched from the screenAdded handler.
 */
#include "gui/chrome/repaint_hooks.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace vesk::gui {

namespace {

void watchScreen(QScreen* s) {
  // qApp as the context object ties these connections to the application's lifetime.
  QObject::connect(s, &QScreen::geometryChanged, qApp, [] { repaintTopLevelWindows(); });
  QObject::connect(s, &QScreen::availableGeometryChanged, qApp, [] { repaintTopLevelWindows(); });
  QObject::connect(s, &QScreen::logicalDotsPerInchChanged, qApp, [] { repaintTopLevelWindows(); });
  QObject::connect(s, &QScreen::physicalDotsPerInchChanged, qApp, [] { repaintTopLevelWindows(); });
}

class FontWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationFontChange) repaintTopLevelWindows();
    // Never consumes the event, so the application still handles the font change itself.
    return false;
  }
};

}  // namespace

void repaintTopLevelWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->update();
}

void installRepaintHooks(QApplication* app) {
  for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
  QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* s) {
    watchScreen(s);
    repaintTopLevelWindows();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, app, [] { repaintTopLevelWindows(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { repaintTopLevelWindows(); });
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) repaintTopLevelWindows();
  });
  // Parented to the app, so the filter is deleted with it.
  app->installEventFilter(new FontWatch(app));
}

}  // namespace vesk::gui
