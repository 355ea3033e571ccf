/*
 * Hands a message to a sendmail-style program. Send runs the program with the envelope sender and
 * recipients as arguments and feeds the message to its standard input through a socket pair. It
 * then waits for the program to exit, and writing and waiting share one deadline of m_timeout. The
 * exit status decides the outcome: 0 with the whole message written returns, while 75, a signal or
 * the deadline raise Unreachable. Any other status raises MessageRefused.
 */
#include "platform/mail/SendmailRoute.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/mail/FileUtil.h"
#include "platform/mail/MailError.h"

// Passed to posix_spawn so the program inherits this process's environment.
extern char** environ;

namespace mailsys {
namespace {

using Clock = std::chrono::steady_clock;

// sysexits.h's EX_TEMPFAIL: the program cannot take mail now (its queue or its relay is down).
constexpr int kExTempFail = 75;

// Writes everything or gives up at the deadline (a program that stops reading).
bool WriteUntil(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // The wait is capped at one second so the deadline is checked again each round. Example: with
    // 2500 ms left, poll waits at most 1000 ms.
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    // MSG_DONTWAIT keeps a partial send from blocking past the deadline; the accepted bytes are
    // then dropped from `data`.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;  // EPIPE: the program ended early; its exit status tells why
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

SendmailRoute::SendmailRoute(std::filesystem::path program, std::chrono::seconds timeout)
    : m_program(std::move(program)), m_timeout(timeout) {}

void SendmailRoute::Send(const Envelope& envelope, const std::string& message) {
  if (envelope.recipients.empty()) throw MailError(ErrorKind::NoRecipient, "the message has no recipient");
  // "-oi" keeps a lone "." line from ending the input early, and "--" keeps recipients that start
  // with '-' from being read as options.
  std::vector<std::string> args = {m_program.string(), "-oi", "-f", envelope.from, "--"};
  args.insert(args.end(), envelope.recipients.begin(), envelope.recipients.end());
  std::vector<char*> argv;
  // argv points into `args`, which must stay alive until posix_spawn returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // A socket pair rather than a pipe: sending with MSG_NOSIGNAL to a program that died early
  // gives EPIPE instead of a SIGPIPE that would end this process.
  int fds[2];
  // SOCK_CLOEXEC keeps both ends out of the program except the read end, which dup2 places on its
  // standard input.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw MailError(ErrorKind::Io, std::string("socketpair: ") + std::strerror(errno));
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw MailError(ErrorKind::Io, "cannot run " + m_program.string() + ": " + std::strerror(rc));
  // With the parent's copy of the read end closed, a program that dies leaves no reader, so
  // sending fails at once instead of waiting.
  readEnd.Reset();

  auto deadline = Clock::now() + m_timeout;
  bool written = WriteUntil(writeEnd.get(), ToLocalLineEnds(message), deadline);
  // Closing the write end gives the program end of input so that it can finish.
  writeEnd.Reset();

  int status = 0;
  // Polls every 5 ms without blocking until the program exits or the shared deadline passes. At
  // the deadline the program is killed and reaped before the error is raised.
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw MailError(ErrorKind::Io, std::string("waitpid: ") + std::strerror(errno));
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw MailError(ErrorKind::Unreachable, m_program.string() + " did not finish in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit of 0 after an incomplete write falls through to MessageRefused, which then reports
  // exit status 0.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && written) return;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExTempFail)
    throw MailError(ErrorKind::Unreachable, m_program.string() + " cannot take messages now (exit status 75)");
  if (!WIFEXITED(status))
    throw MailError(ErrorKind::Unreachable, m_program.string() + " ended on signal " +
                                                std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
  throw MailError(ErrorKind::MessageRefused, m_program.string() + " did not take the message (exit status " +
                                                 std::to_string(WEXITSTATUS(status)) + ")");
}

}  // namespace mailsys
