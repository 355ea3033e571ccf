#include "service/support/PrivateSmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/TestEnv.h"

extern char** environ;

namespace svctest {
namespace {

// A loopback port that nothing uses at the moment.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrivateSmtpServer::PrivateSmtpServer(const std::filesystem::path& dir)
    : m_dir(dir), m_received(dir / "received"), m_plainPort(FreePort()), m_tlsPort(FreePort()),
      m_starttlsPort(FreePort()) {
  std::filesystem::create_directories(m_received);
  std::ofstream(m_dir / "password") << "unused\n";
}

PrivateSmtpServer::~PrivateSmtpServer() { Stop(); }

void PrivateSmtpServer::Start() {
  if (m_pid > 0) return;
  // The certificate of the test set's server serves this one too.
  const std::filesystem::path tls = std::filesystem::path(testenv::Get("TRALVIK_TEST_SMTP_CA")).parent_path();
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(TRALVIK_SOURCE_DIR) + "/scripts/servers/smtp_server.py",
                                   "--received", m_received.string(),
                                   "--cert", (tls / "server.crt").string(),
                                   "--key", (tls / "server.key").string(),
                                   "--user", "tralvik",
                                   "--password-file", (m_dir / "password").string(),
                                   "--starttls-port", std::to_string(m_starttlsPort),
                                   "--tls-port", std::to_string(m_tlsPort),
                                   "--plain-port", std::to_string(m_plainPort)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    m_pid = -1;
    throw std::runtime_error("cannot start the private SMTP server");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Listening(m_plainPort) || !Listening(m_starttlsPort) || !Listening(m_tlsPort)) {
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      throw std::runtime_error("the private SMTP server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void PrivateSmtpServer::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
}

}  // namespace svctest
