// A private X display for the real-window tests: Xvfb with Debian's trayer as a real XEmbed tray,
// plus the few X tools a user's actions are made with (xdotool, xwininfo, import).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace xtest {

// A child process, killed (SIGTERM, then SIGKILL) and reaped when the object goes.
class Child {
 public:
  // quiet: the child's output goes to /dev/null instead of the test's own.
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
  // Starts Xvfb on a free display and trayer on it, and sets DISPLAY for this process and its
  // children. Throws when either does not come up.
  X11Session();
  ~X11Session();

  const std::string& Display() const { return m_display; }
  // Saves a screenshot of the whole screen.
  void Screenshot(const std::filesystem::path& file) const;

 private:
  std::optional<Child> m_xvfb;
  std::optional<Child> m_trayer;
  std::string m_display;
};

}  // namespace xtest
