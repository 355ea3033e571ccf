#include "X11Session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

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

X11Session::X11Session() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // Xvfb picks a free display itself and writes its number to the descriptor once it is ready.
  m_xvfb.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp", "-noreset"});
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);

  m_trayer.emplace(std::vector<std::string>{"trayer", "--SetDockType", "true", "--edge", "top", "--align",
                                            "right", "--widthtype", "request", "--height", "24"});
  if (!WaitFor([] { return Run("xwininfo -name panel").status == 0; }))
    throw std::runtime_error("trayer did not come up");
}

X11Session::~X11Session() {
  m_trayer.reset();
  m_xvfb.reset();
}

void X11Session::Screenshot(const std::filesystem::path& file) const {
  std::filesystem::create_directories(file.parent_path());
  Run("import -window root '" + file.string() + "'");
}

}  // namespace xtest
