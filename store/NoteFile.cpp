#include "store/NoteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Owns one file descriptor. Each note file is open only for the duration of one call; no lock
// is taken, so client programs may read or write it meanwhile.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    // Only reached on a path that already failed; a second error has nothing to add.
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes now and says whether the close succeeded (a delayed write error shows up here).
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

constexpr std::size_t kBlock = 512;

// Fills buf up to its size unless the file ends first; the count read, or -1 on an error.
ssize_t ReadBlock(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text) {
  // Received note files lie in a shared temporary directory under names that anyone can
  // predict; a symbolic link planted under such a name must not make us overwrite its target.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file.valid()) return false;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return file.Close();
}

bool ReadTextFile(const std::string& path, std::string& text) {
  // The path comes from a row that any client may write. Only a regular file can be a note:
  // a FIFO would block the service thread for good and a device such as /dev/zero never ends,
  // so anything else counts as a file that cannot be opened. O_NONBLOCK keeps the open itself
  // from waiting for a FIFO's writer; it changes nothing for a regular file.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return false;
  struct stat info{};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  text.clear();
  char block[kBlock];
  for (;;) {
    const ssize_t n = ReadBlock(file.get(), block, kBlock);
    if (n < 0) return false;
    // Each block's text ends at its first zero byte; the rest of that block is dropped.
    text.append(block, ::strnlen(block, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  return file.Close();
}
