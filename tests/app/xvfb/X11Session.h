// A private X display for the real-window tests, and the desktops a test puts on it: Debian's
// trayer as a real XEmbed tray, xfce4-panel's status tray as a real StatusNotifierItem host in a
// D-Bus session of its own, or only a window manager (openbox) and no tray at all. Plus the few
// X tools a user's actions are made with (xdotool, xwininfo, import).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace xtest {

// A child process, killed (SIGTERM, then SIGKILL) and reaped when the object goes.
class Child {
 public:
  // quiet: the child's output goes to /dev/null instead of the test's own.
  // The child inherits every descriptor not marked close-on-exec (a pipe it reports on).
  explicit Child(const std::vector<std::string>& argv, bool quiet = true);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  // The exit status once the process has ended within the timeout; -1 for a signal.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

// Output and exit status of a shell command, bounded in time by timeout(1).
struct CommandResult {
  int status;
  std::string out;
};
CommandResult Run(const std::string& command);

struct Geometry {
  long window = 0;
  int x = 0, y = 0, width = 0, height = 0;  // absolute position on the screen
};
// xwininfo's view of a window.
std::optional<Geometry> WindowGeometry(long window);
// The first visible window of exactly this name (xdotool's own search ignores case) and at least
// this wide (Qt names its helper windows, the tray icon's among them, after the program).
std::optional<long> FindVisibleWindow(const std::string& name, int minWidth = 100);
// The icon docked in the tray: a 22x22 window inside trayer's "panel".
std::optional<Geometry> FindTrayIcon();
// The first line a child writes to the pipe it was given, once it is ready (Xvfb's display
// number, dbus-daemon's address). Empty when the child closed the pipe without a line.
std::string ReadReadyLine(int fd);

// Polls until the condition holds or the time is up.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    Run("sleep 0.1");
  }
  return true;
}

class X11Session {
 public:
  // Starts Xvfb on a free display and sets DISPLAY for this process and its children. Throws
  // when it does not come up.
  X11Session();
  ~X11Session();

  const std::string& Display() const { return m_display; }
  // Saves a screenshot of the whole screen.
  void Screenshot(const std::filesystem::path& file) const;

 private:
  std::optional<Child> m_xvfb;
  std::string m_display;
};

// trayer, docked at the top right: an XEmbed tray. Throws when it does not come up.
class Trayer {
 public:
  Trayer();

 private:
  Child m_trayer;
};

// openbox and nothing else: a window manager that minimises and restores windows, and no tray.
class WindowManager {
 public:
  WindowManager();

 private:
  Child m_openbox;
};

// xfce4-panel along the bottom of the screen with its status tray only, in a D-Bus session of its
// own whose address this process and its children get (DBUS_SESSION_BUS_ADDRESS) while it lives.
// Its configuration and every other file it writes stay in a scratch directory. Throws when the
// bus, the panel or its StatusNotifierWatcher does not come up.
class StatusNotifierPanel {
 public:
  StatusNotifierPanel();
  ~StatusNotifierPanel();
  StatusNotifierPanel(const StatusNotifierPanel&) = delete;
  StatusNotifierPanel& operator=(const StatusNotifierPanel&) = delete;

  // The panel window on the screen.
  std::optional<Geometry> Panel() const;
  // The program's icon as the panel draws it (the panel draws it itself: no X window of the
  // program holds it), found in a screenshot of the panel by the yellow of its front square.
  std::optional<Geometry> FindIcon(const std::filesystem::path& scratchShot) const;

 private:
  struct SavedVariable {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<SavedVariable> m_saved;
  testenv::ScratchDir m_dir;
  std::optional<Child> m_bus;
  std::optional<Child> m_panel;
};

}  // namespace xtest
