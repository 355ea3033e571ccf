#include "MailTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mailtest {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Fixture(const std::string& name) { return ReadFile(std::filesystem::path(TRALVIK_MAIL_FIXTURES) / name); }

void WriteFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  ::chmod(path.c_str(), mode);
}

void MakeMaildir(const std::filesystem::path& root) {
  for (const char* sub : {"tmp", "new", "cur"}) std::filesystem::create_directories(root / sub);
}

UtcZone::UtcZone() {
  const char* old = std::getenv("TZ");
  m_had = old != nullptr;
  if (old) m_old = old;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

UtcZone::~UtcZone() {
  if (m_had) ::setenv("TZ", m_old.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TempDirOverride::TempDirOverride(const std::filesystem::path& dir) {
  const char* old = std::getenv("TEMP");
  m_had = old != nullptr;
  if (old) m_old = old;
  ::setenv("TEMP", dir.c_str(), 1);
}

TempDirOverride::~TempDirOverride() {
  if (m_had) ::setenv("TEMP", m_old.c_str(), 1);
  else ::unsetenv("TEMP");
}

}  // namespace mailtest
