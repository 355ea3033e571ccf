#include "platform/mail/MaildirDrop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/mail/FileUtil.h"
#include "platform/mail/MailError.h"

namespace mailsys {
namespace {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  // '/' and ':' would break the Maildir name; the Maildir convention replaces them.
  std::string out;
  for (char* p = name; *p; ++p) {
    if (*p == '/') out += "\\057";
    else if (*p == ':') out += "\\072";
    else out += *p;
  }
  return out;
}

void MakeDir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw MailError(ErrorKind::Config, "cannot create " + dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw MailError(ErrorKind::Config, dir.string() + " is not a directory");
}

}  // namespace

std::string ToLocalLineEnds(const std::string& crlf) {
  std::string out;
  out.reserve(crlf.size());
  for (size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') continue;
    out += crlf[i];
  }
  return out;
}

MaildirDrop::MaildirDrop(std::filesystem::path root) : m_root(std::move(root)) {
  std::error_code ec;
  std::filesystem::create_directories(m_root, ec);
  for (const char* sub : {"tmp", "new", "cur"}) MakeDir(m_root / sub);
}

void MaildirDrop::Send(const Envelope& envelope, const std::string& message) {
  if (envelope.recipients.empty()) throw MailError(ErrorKind::NoRecipient, "the message has no recipient");
  Deliver(m_root, "Return-Path: <" + envelope.from + ">\n" + ToLocalLineEnds(message));
}

std::filesystem::path MaildirDrop::Deliver(const std::filesystem::path& root, const std::string& bytes) {
  static std::atomic<unsigned long> counter{0};
  static const std::string host = HostName();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
    std::string name = std::to_string(seconds) + ".M" + std::to_string(micros) + "P" + std::to_string(::getpid()) +
                       "Q" + std::to_string(++counter) + "." + host;
    std::filesystem::path tmp = root / "tmp" / name;
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      throw MailError(ErrorKind::Io, "cannot create " + tmp.string() + ": " + std::strerror(errno));
    }
    try {
      WriteAll(fd.get(), bytes, tmp.string());
      SyncAndClose(fd, tmp.string());
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
    std::filesystem::path target = root / "new" / name;
    // link() instead of rename() refuses to replace a message that already bears the name.
    if (::link(tmp.c_str(), target.c_str()) != 0) {
      int error = errno;
      ::unlink(tmp.c_str());
      if (error == EEXIST) continue;
      throw MailError(ErrorKind::Io, "cannot deliver into " + target.string() + ": " + std::strerror(error));
    }
    ::unlink(tmp.c_str());
    return target;
  }
  throw MailError(ErrorKind::Io, "no free message name in " + root.string());
}

}  // namespace mailsys
