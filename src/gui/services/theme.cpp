#include "gui/services/theme.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QMutex>
#include <atomic>
#include <string>

#include "gui/chrome/chrome_style.h"

namespace vesk::gui {

namespace {

std::atomic<bool> applying{false};
std::atomic<bool> darkSystem{false};
// The portal's answer wins over palettes once it has given one.
std::atomic<unsigned> portalScheme{0};

QMutex themeMu;
guiutil::Theme runTheme{guiutil::kThemeSystem};
std::function<void()> restyleHook;

struct rgb {
  int r, g, b;
};

struct roleColours {
  QPalette::ColorRole role;
  rgb light, dark;
};

constexpr roleColours kRoles[] = {
    {QPalette::Window, {239, 239, 239}, {53, 53, 53}},
    {QPalette::WindowText, {0, 0, 0}, {255, 255, 255}},
    {QPalette::Base, {255, 255, 255}, {35, 35, 35}},
    {QPalette::AlternateBase, {247, 247, 247}, {53, 53, 53}},
    {QPalette::ToolTipBase, {255, 255, 255}, {42, 45, 49}},
    {QPalette::ToolTipText, {26, 29, 33}, {243, 244, 246}},
    {QPalette::Text, {0, 0, 0}, {255, 255, 255}},
    {QPalette::Button, {239, 239, 239}, {53, 53, 53}},
    {QPalette::ButtonText, {0, 0, 0}, {255, 255, 255}},
    {QPalette::BrightText, {255, 0, 0}, {255, 0, 0}},
    {QPalette::Link, {0, 0, 255}, {42, 130, 218}},
    {QPalette::Highlight, {48, 140, 198}, {42, 130, 218}},
    {QPalette::HighlightedText, {255, 255, 255}, {255, 255, 255}},
    {QPalette::PlaceholderText, {128, 128, 128}, {160, 160, 160}},
};

constexpr roleColours kDisabledRoles[] = {
    {QPalette::WindowText, {120, 120, 120}, {127, 127, 127}},
    {QPalette::Text, {120, 120, 120}, {127, 127, 127}},
    {QPalette::ButtonText, {120, 120, 120}, {127, 127, 127}},
    {QPalette::Highlight, {145, 145, 145}, {80, 80, 80}},
    {QPalette::HighlightedText, {255, 255, 255}, {127, 127, 127}},
};

QPalette paletteOf(bool dark) {
  QPalette p;
  const auto colour = [dark](const roleColours& rc) {
    const rgb c = dark ? rc.dark : rc.light;
    return QColor(c.r, c.g, c.b);
  };
  for (const roleColours& rc : kRoles) p.setColor(rc.role, colour(rc));
  for (const roleColours& rc : kDisabledRoles) p.setColor(QPalette::Disabled, rc.role, colour(rc));
  return p;
}

bool systemLooksDark() {
  const unsigned scheme = portalScheme.load();
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return darkSystem.load();
}

unsigned schemeOf(QVariant v) {
  // The portal wraps the value in one or two variants.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>(); ++i) v = qvariant_cast<QDBusVariant>(v).variant();
  bool ok = false;
  const unsigned scheme = v.toUInt(&ok);
  return ok && scheme <= 2 ? scheme : 0;
}

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

// Palette changes the system makes while we are not applying a theme, and
// the portal's colour-scheme signal.
class ThemeGuard : public QObject {
  Q_OBJECT
 public:
  explicit ThemeGuard(QApplication* app) : QObject(app) {
    app->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                QString::fromLatin1(kPortalSettings), QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                       QString::fromLatin1(kPortalSettings), QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // Asynchronous: a portal that is slow to start never delays the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
      const QDBusPendingReply<QVariant> reply = *w;
      if (!reply.isError()) setDesktopColorScheme(schemeOf(reply.value()));
      w->deleteLater();
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !applying.load()) {
      rememberOSAppearance(QApplication::palette());
      applyTheme(currentTheme());
    }
    return QObject::eventFilter(watched, event);
  }

 private Q_SLOTS:
  void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme))
      setDesktopColorScheme(schemeOf(value.variant()));
  }
};

}  // namespace

QPalette lightPalette() { return paletteOf(false); }
QPalette darkPalette() { return paletteOf(true); }

void rememberOSAppearance(const QPalette& palette) {
  darkSystem.store(palette.color(QPalette::Active, QPalette::Window).lightness() < 128);
}

void captureSystemAppearance() { rememberOSAppearance(QApplication::palette()); }

void setDesktopColorScheme(unsigned scheme) {
  portalScheme.store(scheme <= 2 ? scheme : 0);
  applyTheme(currentTheme());
}

void installThemeGuard(QApplication* app) {
  static ThemeGuard* guard = nullptr;
  if (!guard) guard = new ThemeGuard(app);
}

guiutil::Theme currentTheme() {
  QMutexLocker lock(&themeMu);
  return runTheme;
}

void applyTheme(std::string_view theme) {
  const guiutil::Theme parsed = guiutil::ParseTheme(theme);
  struct applyingScope {
    applyingScope() { applying.store(true); }
    ~applyingScope() { applying.store(false); }
  } scope;
  {
    QMutexLocker lock(&themeMu);
    runTheme = parsed;
  }
  if (!dynamic_cast<ChromeStyle*>(QApplication::style())) QApplication::setStyle(new ChromeStyle);
  QApplication::setPalette(guiutil::themeIsDark(parsed, systemLooksDark()) ? darkPalette() : lightPalette());
  if (restyleHook) restyleHook();
}

bool uiLooksDark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

void setThemeRestyleHook(std::function<void()> hook) { restyleHook = std::move(hook); }

}  // namespace vesk::gui

#include "theme.moc"
