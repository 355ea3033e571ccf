#include "app/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace {

// The name Qt asks the session bus about before it makes its D-Bus tray item.
bool IsWatcherRegistered() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

class DesktopTrayHost : public TrayHost {
 public:
  bool IsStatusNotifierHost() const override {
    // Only xcb has the XEmbed icon; elsewhere every icon Qt makes is a StatusNotifierItem.
    return QGuiApplication::platformName() != QLatin1String("xcb") || IsWatcherRegistered();
  }

  bool IsAvailable(bool statusNotifierIcon) const override {
    // Qt's own answer would count an XEmbed tray for an icon already made as a D-Bus item,
    // which no XEmbed tray can show.
    return statusNotifierIcon ? IsWatcherRegistered() : QSystemTrayIcon::isSystemTrayAvailable();
  }
};

const DesktopTrayHost g_desktop;
const TrayHost* g_testHost = nullptr;

}  // namespace

const TrayHost& CurrentTrayHost() { return g_testHost ? *g_testHost : g_desktop; }

void SetTrayHostForTesting(const TrayHost* host) { g_testHost = host; }
