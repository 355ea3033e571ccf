#include "MailTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>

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

SilentServer::SilentServer() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot open a silent listener");
  m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (m_fd >= 0) ::close(m_fd);
}

std::vector<ReceivedMail> ReceivedWith(const std::filesystem::path& dir, const std::string& marker) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<ReceivedMail> mails;
  for (const auto& file : files) {
    ReceivedMail mail;
    mail.bytes = ReadFile(file);
    if (mail.bytes.find(marker) == std::string::npos) continue;
    std::istringstream env(ReadFile(std::filesystem::path(file).replace_extension(".env")));
    std::string line;
    while (std::getline(env, line)) {
      auto colon = line.find(": ");
      std::string key = line.substr(0, colon), value = colon == std::string::npos ? "" : line.substr(colon + 2);
      if (key == "from") mail.from = value;
      else if (key == "rcpt") mail.rcpt.push_back(value);
      else if (key == "conn") mail.connection = std::stoi(value);
      else if (key == "tls") mail.tls = value == "1";
      else if (key == "auth") mail.auth = value;
    }
    mails.push_back(std::move(mail));
  }
  return mails;
}

std::filesystem::path WriteProfile(const std::filesystem::path& dir, const std::string& lines) {
  auto path = dir / "profile.ini";
  WriteFile(path, lines);
  return path;
}

std::string UniqueTag() {
  static std::atomic<int> counter{0};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return "t" + std::to_string(::getpid()) + "x" + std::to_string(counter++) + "x" +
         std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 100000000);
}

}  // namespace mailtest
