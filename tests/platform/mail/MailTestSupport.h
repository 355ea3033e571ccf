// Helpers shared by the mail system's tests: fixtures, files, profiles and a local time zone.
#pragma once

#include <filesystem>
#include <string>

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

}  // namespace mailtest
