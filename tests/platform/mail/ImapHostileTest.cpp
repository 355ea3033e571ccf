// A hostile or broken IMAP server must not hold the service thread nor grow its memory: one that
// trickles a reply a byte at a time, and one that floods untagged lines, each answering the
// fetch of a message. The fetch ends by the command's deadline (the profile's time-out) with a
// clear error, and memory stays bounded. The fakes are a small Python IMAPS server on loopback
// (fake/hostile_imap.py), with the test servers' certificate.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/mail/ImapInbox.h"
#include "platform/mail/MailError.h"
#include "support/TestEnv.h"

namespace {

using mailsys::ErrorKind;
using mailsys::ImapInbox;
using mailsys::MailError;

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The fake server, running while the object lives.
class HostileServer {
 public:
  HostileServer(const std::string& mode, const std::filesystem::path& tls) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string script = std::string(TRALVIK_MAIL_FAKES) + "/hostile_imap.py";
    const std::string cert = (tls / "server.crt").string(), key = (tls / "server.key").string();
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), mode.c_str(), cert.c_str(), key.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    if (!in || std::fscanf(in, "%d", &m_port) != 1) m_port = 0;
    if (in) std::fclose(in);
  }
  ~HostileServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  int port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// An IMAPS inbox at the fake server, trusting the test set's certificate authority.
mailsys::Profile HostileProfile(const HostileServer& server, std::chrono::seconds timeout) {
  mailsys::Profile p;
  p.inbox.kind = mailsys::InboxSpec::Kind::Imaps;
  p.inbox.server = {"tralvik", "127.0.0.1", server.port()};
  p.inbox.mailbox = "INBOX";
  p.caFile = testenv::Get("TRALVIK_TEST_IMAP_CA");
  p.timeout = timeout;
  return p;
}

TEST(ImapHostileServer, ATrickleOrAFloodEndsAtTheDeadlineWithBoundedMemory) {
  TRALVIK_REQUIRE_ENV("TRALVIK_TEST_IMAP_CA");
  const std::filesystem::path tls = std::filesystem::path(testenv::Get("TRALVIK_TEST_IMAP_CA")).parent_path();
  struct Case {
    const char* mode;
    const char* words;  // what the error says
  } cases[] = {
      {"trickle", "did not complete its reply within 2 s"},
      {"flood", "within 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HostileServer server(c.mode, tls);
    ASSERT_GT(server.port(), 0) << "the fake server did not start";
    mailsys::Profile p = HostileProfile(server, std::chrono::seconds(2));
    // A reply cap far above what loopback carries in 2 s: here the deadline ends the flood.
    p.limits.maxMessageBytes = std::uint64_t{8} << 30;
    ImapInbox inbox(p, "secret");
    inbox.Connect();
    const auto refs = inbox.List(true);
    ASSERT_EQ(refs.size(), 1u);

    const long rssBefore = PeakRssKb();
    const auto start = std::chrono::steady_clock::now();
    try {
      inbox.Read(refs[0], p.limits.maxMessageBytes);
      ADD_FAILURE() << "the fetch ended without an error";
    } catch (const MailError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Unreachable) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // One deadline: a command that ran out of time is not tried again on a new connection.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    EXPECT_LT(PeakRssKb() - rssBefore, testenv::MemoryBoundKb(64 * 1024)) << "kB more at peak";
  }
}

// The same flood with a small size limit: the reply's byte cap ends it before the deadline.
TEST(ImapHostileServer, AFloodLargerThanTheReplyCapEndsAtTheCap) {
  TRALVIK_REQUIRE_ENV("TRALVIK_TEST_IMAP_CA");
  const std::filesystem::path tls = std::filesystem::path(testenv::Get("TRALVIK_TEST_IMAP_CA")).parent_path();
  HostileServer server("flood", tls);
  ASSERT_GT(server.port(), 0);
  mailsys::Profile p = HostileProfile(server, std::chrono::seconds(30));
  p.limits.maxMessageBytes = 1024;
  ImapInbox inbox(p, "secret");
  inbox.Connect();
  const auto refs = inbox.List(true);
  ASSERT_EQ(refs.size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  try {
    inbox.Read(refs[0], p.limits.maxMessageBytes);
    ADD_FAILURE() << "the fetch ended without an error";
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Protocol) << e.what();
    EXPECT_NE(std::string(e.what()).find("is larger than"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
