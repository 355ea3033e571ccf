#include "X11Session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QString>


extern char** environ;

namespace xtest {

Child::Child(const std::vector<std::string>& argv, bool quiet) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The children's chatter stays out of the test's output.
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  const int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  if (m_reaped || m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  if (!WaitExit(std::chrono::seconds(5))) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

CommandResult Run(const std::string& command) {
  std::string quoted;
  for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string bounded = "timeout 20 sh -c '" + quoted + "' 2>/dev/null";
  FILE* pipe = popen(bounded.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

namespace {

int Field(const std::string& text, const char* label) {
  const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(R"(:\s*(-?\d+))"));
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
  if (!match.hasMatch()) throw std::runtime_error(std::string("no ") + label);
  return match.captured(1).toInt();
}

}  // namespace

std::optional<Geometry> WindowGeometry(long window) {
  const CommandResult info = Run("xwininfo -id " + std::to_string(window));
  if (info.status != 0) return std::nullopt;
  Geometry g;
  g.window = window;
  g.x = Field(info.out, "Absolute upper-left X");
  g.y = Field(info.out, "Absolute upper-left Y");
  g.width = Field(info.out, "Width");
  g.height = Field(info.out, "Height");
  if (info.out.find("Map State: IsViewable") == std::string::npos) return std::nullopt;
  return g;
}

std::optional<long> FindVisibleWindow(const std::string& name, int minWidth) {
  const CommandResult found = Run("xdotool search --onlyvisible --name '^" + name + "$'");
  if (found.status != 0) return std::nullopt;
  std::istringstream ids(found.out);
  for (long id; ids >> id;) {
    if (Run("xdotool getwindowname " + std::to_string(id)).out != name + "\n") continue;
    const std::optional<Geometry> g = WindowGeometry(id);
    if (g && g->width >= minWidth) return id;
  }
  return std::nullopt;
}

std::optional<Geometry> FindTrayIcon() {
  const CommandResult tree = Run("xwininfo -tree -name panel");
  if (tree.status != 0) return std::nullopt;
  // A child line reads: "     0x400007 (has no name): ()  22x22+0+0  +1000+0"
  const QRegularExpression child(QStringLiteral(R"((0x[0-9a-f]+) [^\n]*\s22x22\+)"));
  for (const QRegularExpressionMatch& match : child.globalMatch(QString::fromStdString(tree.out))) {
    const std::optional<Geometry> g = WindowGeometry(match.captured(1).toLong(nullptr, 16));
    if (g) return g;
  }
  return std::nullopt;
}

std::string ReadReadyLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  return line;
}

X11Session::X11Session() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // Xvfb picks a free display itself and writes its number to the descriptor once it is ready.
  m_xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp", "-noreset"});
  close(fds[1]);
  const std::string number = ReadReadyLine(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
}

X11Session::~X11Session() { m_xvfb.reset(); }

Trayer::Trayer()
    : m_trayer({"trayer", "--SetDockType", "true", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--height", "24"}) {
  if (!WaitFor([] { return Run("xwininfo -name panel").status == 0; }))
    throw std::runtime_error("trayer did not come up");
}

WindowManager::WindowManager() : m_openbox({"openbox"}) {
  // A window manager announces itself on the root window once it manages the screen.
  if (!WaitFor([] { return Run("xprop -root _NET_SUPPORTING_WM_CHECK").out.find("window id") != std::string::npos; }))
    throw std::runtime_error("openbox did not come up");
}

namespace {

// One panel along the bottom edge holding only the status tray (both protocols), so that the
// panel starts without asking how to set itself up.
const char kPanelChannel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=512;y=750"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

bool IsOnBus(const std::string& name) {
  return Run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
             "org.freedesktop.DBus.NameHasOwner string:" + name)
             .out.find("boolean true") != std::string::npos;
}

}  // namespace

StatusNotifierPanel::StatusNotifierPanel() {
  namespace fs = std::filesystem;
  const fs::path channels = m_dir / "config/xfce4/xfconf/xfce-perchannel-xml";
  fs::create_directories(channels);
  std::ofstream(channels / "xfce4-panel.xml") << kPanelChannel;
  fs::create_directories(m_dir / "runtime");
  fs::permissions(m_dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

  // The bus starts the panel's settings daemon on demand with the bus's own environment, so the
  // private directories are set before the bus starts. No accessibility bus: nothing here uses it.
  const std::pair<const char*, std::string> variables[] = {
      {"HOME", m_dir.path().string()},
      {"XDG_CONFIG_HOME", (m_dir / "config").string()},
      {"XDG_CACHE_HOME", (m_dir / "cache").string()},
      {"XDG_DATA_HOME", (m_dir / "data").string()},
      {"XDG_RUNTIME_DIR", (m_dir / "runtime").string()},
      {"NO_AT_BRIDGE", "1"},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
  };
  for (const auto& [name, value] : variables) {
    const char* old = std::getenv(name);
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (!value.empty()) setenv(name, value.c_str(), 1);
  }

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  m_bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                         "--print-address=" + std::to_string(fds[1])});
  close(fds[1]);
  const std::string address = ReadReadyLine(fds[0]);
  if (address.empty()) throw std::runtime_error("dbus-daemon did not start");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  m_panel.emplace(std::vector<std::string>{"xfce4-panel", "--disable-wm-check", "--sm-client-disable"});
  // The status tray registers the watcher once the panel has loaded its plugins; the first start
  // of the settings daemon and of GTK can take a while on a loaded machine.
  if (!WaitFor([] { return IsOnBus("org.kde.StatusNotifierWatcher"); }, std::chrono::seconds(60)))
    throw std::runtime_error("xfce4-panel's status tray did not come up");
  if (!WaitFor([this] { return Panel().has_value(); }, std::chrono::seconds(30)))
    throw std::runtime_error("xfce4-panel is not on the screen");
}

StatusNotifierPanel::~StatusNotifierPanel() {
  m_panel.reset();
  m_bus.reset();
  for (const SavedVariable& variable : m_saved) {
    if (variable.value) setenv(variable.name.c_str(), variable.value->c_str(), 1);
    else unsetenv(variable.name.c_str());
  }
}

std::optional<Geometry> StatusNotifierPanel::Panel() const {
  const CommandResult found = Run("xdotool search --onlyvisible --class xfce4-panel");
  std::istringstream ids(found.out);
  for (long id; ids >> id;) {
    const std::optional<Geometry> g = WindowGeometry(id);
    if (g && g->width >= 100) return g;
  }
  return std::nullopt;
}

std::optional<Geometry> StatusNotifierPanel::FindIcon(const std::filesystem::path& scratchShot) const {
  const std::optional<Geometry> panel = Panel();
  if (!panel) return std::nullopt;
  if (Run("import -window root '" + scratchShot.string() + "'").status != 0) return std::nullopt;
  const QImage shot(QString::fromStdString(scratchShot.string()));
  if (shot.isNull()) return std::nullopt;
  int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
  for (int y = panel->y; y < panel->y + panel->height && y < shot.height(); ++y) {
    for (int x = panel->x; x < panel->x + panel->width && x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 230 && c.green() > 230 && c.blue() < 60) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return std::nullopt;
  return Geometry{0, left, top, right - left + 1, bottom - top + 1};
}

void X11Session::Screenshot(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  Run("import -window root '" + file.string() + "'");
}

}  // namespace xtest
