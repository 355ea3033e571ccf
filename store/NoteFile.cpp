#include "store/NoteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/RandomName.h"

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
constexpr mode_t kNoteMode = 0640;

bool Fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

bool FailErrno(std::string* why, const std::string& what) { return Fail(why, what + ": " + std::strerror(errno)); }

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

bool WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The canonical path of an existing file, every link and ".." resolved; empty when it has none.
std::string Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool Below(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The kernel's own views of processes, devices and drivers are never notes, whatever a profile
// allows: /proc/self/environ holds the gateway's secrets, /proc/self/pagemap reads for ever.
bool InPseudoFileSystem(const std::string& path) {
  for (const char* dir : {"/proc", "/sys", "/dev"})
    if (path == dir || Below(path, dir)) return true;
  return false;
}

// Empty when `resolved` may be read under the limits, else why not.
std::string RefusalFor(const std::string& resolved, const NoteReadLimits& limits) {
  if (InPseudoFileSystem(resolved)) return "lies in /proc, /sys or /dev";
  for (const std::string& dir : limits.directories) {
    const std::string real = Resolved(dir);
    if (!real.empty() && Below(resolved, real)) return "";
  }
  return "lies outside the allowed note directories";
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text, std::string* why) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Fail(why, path + ": not a file name");

  FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return FailErrno(why, "cannot open the directory " + dir);
  // Names in a shared temporary directory can be predicted: what another user planted under
  // this one (a link, a FIFO, a file of theirs) is neither written into nor replaced. A regular
  // file of our own is what an interrupted earlier attempt left, and is replaced whole.
  struct stat existing {};
  if (::fstatat(dirFd.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode)) return Fail(why, path + " exists and is not a regular file; left untouched");
    if (existing.st_uid != ::geteuid())
      return Fail(why, path + " exists and belongs to another user (uid " + std::to_string(existing.st_uid) +
                           "); left untouched");
  } else if (errno != ENOENT) {
    return FailErrno(why, "cannot inspect " + path);
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = "." + name + "." + platform::RandomHexName() + ".tmp";
    fd = ::openat(dirFd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  kNoteMode);
    if (fd < 0 && errno != EEXIST) return FailErrno(why, "cannot create a file in " + dir);
  }
  if (fd < 0) return Fail(why, "no free temporary name in " + dir);
  FileDescriptor file(fd);
  auto abandon = [&](const std::string& what) {
    const int saved = errno;
    ::unlinkat(dirFd.get(), temporary.c_str(), 0);
    errno = saved;
    return FailErrno(why, what);
  };
  // The mode is exact whatever the umask: client applications of the gateway's group read notes.
  if (::fchmod(file.get(), kNoteMode) != 0) return abandon("cannot set the mode of " + path);
  if (!WriteAll(file.get(), text)) return abandon("cannot write " + path);
  if (::fsync(file.get()) != 0) return abandon("cannot flush " + path);
  if (!file.Close()) return abandon("cannot close " + path);
  if (::renameat(dirFd.get(), temporary.c_str(), dirFd.get(), name.c_str()) != 0)
    return abandon("cannot put " + path + " in place");
  // The rename itself must reach the disk before any row names the file.
  if (::fsync(dirFd.get()) != 0) return FailErrno(why, "cannot flush the directory " + dir);
  return true;
}

bool ReadTextFile(const std::string& path, std::string& text, const NoteReadLimits& limits, std::string* why) {
  // The path comes from a row that any client may write: it is checked where it really leads.
  const std::string resolved = Resolved(path);
  if (resolved.empty()) return FailErrno(why, "cannot open " + path);
  if (std::string refusal = RefusalFor(resolved, limits); !refusal.empty())
    return Fail(why, path + " " + refusal + "; not read");
  // Only a regular file can be a note: a FIFO would block the service thread for good and a
  // device never ends. O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; it
  // changes nothing for a regular file. O_NOFOLLOW: the resolved path has no link left to follow.
  FileDescriptor file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!file.valid()) return FailErrno(why, "cannot open " + path);
  // A directory on the way may have been swapped for a link since the check: what was opened is
  // checked again, by the kernel's own name for it.
  char opened[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  const ssize_t length = ::readlink(self.c_str(), opened, sizeof opened - 1);
  if (length <= 0) return FailErrno(why, "cannot tell where " + path + " leads");
  if (std::string refusal = RefusalFor(std::string(opened, static_cast<std::size_t>(length)), limits);
      !refusal.empty())
    return Fail(why, path + " " + refusal + "; not read");
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return FailErrno(why, "cannot inspect " + path);
  if (!S_ISREG(info.st_mode)) return Fail(why, path + " is not a regular file; not read");
  const auto tooLarge = [&] {
    return Fail(why, path + " is larger than the note size limit of " + std::to_string(limits.maxSize) +
                         " bytes; not read");
  };
  if (static_cast<std::uint64_t>(info.st_size) > limits.maxSize) return tooLarge();

  std::string read;
  std::uint64_t total = 0;
  char block[kBlock];
  for (;;) {
    const ssize_t n = ReadBlock(file.get(), block, kBlock);
    if (n < 0) {
      const int saved = errno;
      text = std::move(read);
      errno = saved;
      return FailErrno(why, "cannot read " + path);
    }
    // A file that grows while it is read is held to the same limit.
    total += static_cast<std::uint64_t>(n);
    if (total > limits.maxSize) return tooLarge();
    // Each block's text ends at its first zero byte; the rest of that block is dropped.
    read.append(block, ::strnlen(block, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  text = std::move(read);
  if (!file.Close()) return FailErrno(why, "cannot close " + path);
  return true;
}
