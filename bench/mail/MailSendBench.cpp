// Sends N messages through SMTP on one connection to postfix's smtp-sink on loopback, beside
// postfix's smtp-source sending the same message N times on one session to the same sink in the
// same run. Prints both rates and their ratio (target: ours at least half of smtp-source's).
//   mail_send_bench [COUNT]   default 2000
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mail/ComposedMessage.h"
#include "platform/mail/SmtpRoute.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const char* sinkPath = "/usr/sbin/smtp-sink";
  const char* sourcePath = "/usr/sbin/smtp-source";
  if (::access(sinkPath, X_OK) != 0 || ::access(sourcePath, X_OK) != 0) {
    std::printf("mail_send_bench: postfix's smtp-sink and smtp-source are not installed\n");
    return 1;
  }
  int port = FreePort();
  std::string where = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> sinkArgs = {sinkPath};
  if (::geteuid() == 0) sinkArgs.insert(sinkArgs.end(), {"-u", "nobody"});  // it refuses root otherwise
  sinkArgs.insert(sinkArgs.end(), {where, "256"});
  pid_t sink = Spawn(sinkArgs);
  for (int i = 0; i < 200 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (sink < 0 || !Accepts(port)) {
    std::printf("mail_send_bench: smtp-sink did not start\n");
    return 1;
  }

  mailsys::ComposedMessage composed;
  composed.subject = "Zamówienie – próba wydajności";
  composed.noteText = "Dzień dobry,\nproszę o realizację zamówienia nr 12345.\n\nPozdrawiam\n";
  composed.recipients = {{"odbiorca@example.com", "", 1}};
  auto built = mailsys::BuildMessage("bench@example.com", composed);
  std::string file = (std::filesystem::temp_directory_path() / ("tralvik-send-bench-" + std::to_string(::getpid()))).string();
  std::ofstream(file, std::ios::binary) << mailsys::ToLocalLineEnds(built.bytes);

  // Baseline: smtp-source, one session, the same message COUNT times.
  auto start = Clock::now();
  pid_t source = Spawn({sourcePath, "-m", std::to_string(count), "-s", "1", "-f", "bench@example.com", "-t",
                        "odbiorca@example.com", "-F", file, where});
  int status = 0;
  ::waitpid(source, &status, 0);
  double baseline = std::chrono::duration<double>(Clock::now() - start).count();

  mailsys::Profile profile;
  profile.outgoing.kind = mailsys::OutgoingSpec::Kind::Smtp;
  profile.outgoing.server.host = "127.0.0.1";
  profile.outgoing.server.port = port;
  profile.from = "bench@example.com";
  mailsys::SmtpRoute route(profile, "");
  start = Clock::now();
  for (int i = 0; i < count; ++i) route.Send(built.envelope, built.bytes);
  double ours = std::chrono::duration<double>(Clock::now() - start).count();

  ::kill(sink, SIGTERM);
  ::waitpid(sink, nullptr, 0);
  std::filesystem::remove(file);
  std::printf("mail_send_bench: %d messages of %zu bytes to smtp-sink on loopback\n", count, built.bytes.size());
  std::printf("  ours (SmtpRoute, libcurl):    %.0f messages/s on %ld connection(s)\n", count / ours,
              route.connectionsOpened());
  std::printf("  baseline (postfix smtp-source, 1 session): %.0f messages/s%s\n", count / baseline,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (smtp-source failed)");
  std::printf("  ratio ours / smtp-source:     %.2f (target: at least 0.50)\n", baseline / ours);
  return 0;
}
