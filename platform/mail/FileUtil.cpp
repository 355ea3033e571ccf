#include "platform/mail/FileUtil.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/mail/MailError.h"

namespace mailsys {

std::string ReadAll(int fd, const std::string& what) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw MailError(ErrorKind::Io, "cannot read " + what + ": " + std::strerror(errno));
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

void WriteAll(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw MailError(ErrorKind::Io, "cannot write " + what + ": " + std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void SyncAndClose(UniqueFd& fd, const std::string& what) {
  if (::fsync(fd.get()) != 0) throw MailError(ErrorKind::Io, "cannot sync " + what + ": " + std::strerror(errno));
  if (::close(fd.Release()) != 0)
    throw MailError(ErrorKind::Io, "cannot close " + what + ": " + std::strerror(errno));
}

}  // namespace mailsys
