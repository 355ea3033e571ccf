// A test SMTP server of one test's own (scripts/servers/smtp_server.py, the server of the test
// set), which the test may stop and start again to show a mail server that goes away: the
// shared server must stay up for the other tests. Plain SMTP on a fixed loopback port that
// stays the same across restarts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace svctest {

class PrivateSmtpServer {
 public:
  // Chooses the ports and the received directory under dir; does not start yet.
  explicit PrivateSmtpServer(const std::filesystem::path& dir);
  ~PrivateSmtpServer();
  PrivateSmtpServer(const PrivateSmtpServer&) = delete;
  PrivateSmtpServer& operator=(const PrivateSmtpServer&) = delete;

  // Starts the server and waits until it takes connections; raises when it does not.
  void Start();
  // Ends it and waits for its exit; from then on nothing listens on the port.
  void Stop();

  int port() const { return m_plainPort; }
  const std::filesystem::path& received() const { return m_received; }

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_received;
  int m_plainPort = 0, m_tlsPort = 0, m_starttlsPort = 0;
  pid_t m_pid = -1;
};

}  // namespace svctest
