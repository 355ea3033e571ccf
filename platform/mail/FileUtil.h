// Small owners and helpers for POSIX file descriptors used by the mail system.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

namespace mailsys {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // A close error on a descriptor only read from is of no interest; writers use SyncAndClose.
  void Reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// The whole content of an open file; raises MailError(Io) naming `what` on a read error.
std::string ReadAll(int fd, const std::string& what);
// Writes all of `data`; raises MailError(Io) naming `what`.
void WriteAll(int fd, std::string_view data, const std::string& what);
// fsync and close, raising MailError(Io) when either fails (a write may only fail at close).
void SyncAndClose(UniqueFd& fd, const std::string& what);

}  // namespace mailsys
