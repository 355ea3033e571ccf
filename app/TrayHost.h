// What the desktop offers the control window's tray icon, asked when the window hides.
//
// Linux desktops show tray icons in two ways. An XEmbed tray docks an X window of the program and
// hands it the mouse as it is, single and double clicks apart. A StatusNotifierItem host (KDE
// Plasma, XFCE's status tray, GNOME with the AppIndicator extension, most Wayland panels) draws
// the icon itself and only tells the program that the user activated it, which Qt reports as
// Trigger and never as a double click. Qt chooses between them when it creates a QSystemTrayIcon:
// the D-Bus item when a StatusNotifierWatcher is registered on the session bus, else the XEmbed
// icon (which exists on xcb only). A desktop may have neither (stock GNOME).
//
// GUI thread only.
#pragma once

class TrayHost {
 public:
  virtual ~TrayHost() = default;

  // Whether a QSystemTrayIcon created at this moment is a StatusNotifierItem: Qt's own test,
  // asked right before the icon is created, so that both answers come from the same moment.
  virtual bool IsStatusNotifierHost() const = 0;

  // Whether an icon of that kind, made earlier, can be shown at this moment: a watcher for a
  // StatusNotifierItem, a tray for an XEmbed icon.
  virtual bool IsAvailable(bool statusNotifierIcon) const = 0;
};

// The desktop's host, or the one a test put in its place.
const TrayHost& CurrentTrayHost();
// Puts a host in the desktop's place; null gives the desktop's back.
void SetTrayHostForTesting(const TrayHost* host);
