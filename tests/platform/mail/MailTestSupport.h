// Helpers shared by the mail system's tests: fixtures, files, profiles and a local time zone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/mail/Profile.h"

namespace mailtest {

// The bytes of tests/platform/mail/fixtures/NAME.
std::string Fixture(const std::string& name);
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0644);
// An empty Maildir (tmp/, new/, cur/) at `root`.
void MakeMaildir(const std::filesystem::path& root);
// Fixes the local time zone to UTC for the life of the object, so that dates are comparable.
class UtcZone {
 public:
  UtcZone();
  ~UtcZone();

 private:
  std::string m_old;
  bool m_had;
};
// Points TEMP at `dir` for the life of the object.
class TempDirOverride {
 public:
  explicit TempDirOverride(const std::filesystem::path& dir);
  ~TempDirOverride();

 private:
  std::string m_old;
  bool m_had;
};

// A TCP listener on 127.0.0.1 that completes connections but never says a word: a server that
// stopped answering.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// The messages that the test SMTP server kept whose bytes hold `marker`, oldest first. Tests run
// in parallel against the same server, so each one looks only for its own unique marker.
struct ReceivedMail {
  std::string bytes;
  std::string from;
  std::vector<std::string> rcpt;
  int connection = 0;
  bool tls = false;
  std::string auth;
};
std::vector<ReceivedMail> ReceivedWith(const std::filesystem::path& dir, const std::string& marker);

// A profile file in `dir` with the given lines; returns its path.
std::filesystem::path WriteProfile(const std::filesystem::path& dir, const std::string& lines);

// A unique text for subjects and mailbox names in tests that share a server.
std::string UniqueTag();

}  // namespace mailtest
