#include "platform/mail/MaildirInbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/mail/FileUtil.h"
#include "platform/mail/MailError.h"

namespace mailsys {
namespace {

[[noreturn]] void RaiseIo(const std::string& what) {
  throw MailError(ErrorKind::Io, what + ": " + std::strerror(errno));
}

// The part of a name before its info (":2,..."), which identifies the message across renames.
std::string UniquePart(const std::string& name) { return name.substr(0, name.find(':')); }

struct Listed {
  MessageRef ref;
  std::string name;
};

void Scan(const std::filesystem::path& dir, const char* sub, bool unreadOnly, std::vector<Listed>& out) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) RaiseIo("cannot list " + dir.string());
  int dfd = ::dirfd(handle.get());
  while (dirent* entry = ::readdir(handle.get())) {
    std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (unreadOnly && std::strcmp(sub, "cur") == 0 && MaildirInbox::IsSeen(name)) continue;
    struct stat st {};
    // A message moved away by another reader between readdir and stat is simply not listed.
    if (::fstatat(dfd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({{std::string(sub) + "/" + name, static_cast<std::int64_t>(st.st_mtime), UniquePart(name)}, name});
  }
}

}  // namespace

MaildirInbox::MaildirInbox(std::filesystem::path root) : m_root(std::move(root)) {
  for (const char* sub : {"new", "cur", "tmp"}) {
    struct stat st {};
    if (::stat((m_root / sub).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw MailError(ErrorKind::Config, m_root.string() + " is not a Maildir (no " + sub + "/ directory)");
  }
}

std::vector<MessageRef> MaildirInbox::List(bool unreadOnly) {
  std::vector<Listed> listed;
  Scan(m_root / "new", "new", unreadOnly, listed);
  Scan(m_root / "cur", "cur", unreadOnly, listed);
  // Maildir names start with the delivery time, so time then name gives the delivery order.
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.ref.delivered != b.ref.delivered) return a.ref.delivered < b.ref.delivered;
    return a.name < b.name;
  });
  std::vector<MessageRef> refs;
  refs.reserve(listed.size());
  for (auto& item : listed) refs.push_back(std::move(item.ref));
  return refs;
}

RawMessage MaildirInbox::Read(const MessageRef& ref, std::uint64_t maxBytes) {
  std::filesystem::path path = m_root / ref.key;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno == ENOENT) {
    // Another reader may have moved it from new/ to cur/ or changed its flags since the listing.
    std::string unique = UniquePart(ref.key.substr(4));
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir((m_root / "cur").c_str()), ::closedir);
    while (handle && !fd) {
      dirent* entry = ::readdir(handle.get());
      if (!entry) break;
      if (UniquePart(entry->d_name) == unique) {
        path = m_root / "cur" / entry->d_name;
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      }
    }
    if (!fd) errno = ENOENT;
  }
  if (!fd) RaiseIo("cannot open message " + path.string());
  RawMessage raw;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseIo("cannot inspect message " + path.string());
  raw.delivered = st.st_mtime;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
    throw MailError(ErrorKind::TooLarge, "message " + path.string() + " has " + std::to_string(st.st_size) +
                                             " bytes, more than the limit of " + std::to_string(maxBytes));
  raw.bytes = ReadAll(fd.get(), path.string());
  if (raw.bytes.size() > maxBytes)
    throw MailError(ErrorKind::TooLarge, "message " + path.string() + " is larger than the limit of " +
                                             std::to_string(maxBytes) + " bytes");
  return raw;
}

void MaildirInbox::MarkRead(const MessageRef& ref) {
  std::string sub = ref.key.substr(0, 3);
  std::string name = ref.key.substr(4);
  if (sub == "cur" && IsSeen(name)) return;
  std::filesystem::path from = m_root / ref.key;
  std::filesystem::path to = m_root / "cur" / SeenName(name);
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != ENOENT) RaiseIo("cannot mark " + from.string() + " read");
  // Moved by another reader since the listing: find it by its unique part in cur/.
  std::string unique = UniquePart(name);
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir((m_root / "cur").c_str()), ::closedir);
  while (handle) {
    dirent* entry = ::readdir(handle.get());
    if (!entry) break;
    std::string other = entry->d_name;
    if (UniquePart(other) != unique) continue;
    if (IsSeen(other)) return;
    from = m_root / "cur" / other;
    to = m_root / "cur" / SeenName(other);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    RaiseIo("cannot mark " + from.string() + " read");
  }
  errno = ENOENT;
  RaiseIo("cannot mark " + (m_root / ref.key).string() + " read");
}

void MaildirInbox::SetAside(const MessageRef& ref, const std::string& folder) {
  // A Maildir++ folder: ".NAME" beside new/, cur/ and tmp/, a Maildir of its own.
  const std::filesystem::path target = m_root / ("." + folder);
  for (const std::filesystem::path& dir : {target, target / "new", target / "cur", target / "tmp"})
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseIo("cannot create " + dir.string());
  std::string sub = ref.key.substr(0, 3);
  std::string name = ref.key.substr(4);
  std::filesystem::path from = m_root / ref.key;
  // The same sub-directory and name: an unread message stays unread in the folder.
  if (::rename(from.c_str(), (target / sub / name).c_str()) == 0) return;
  if (errno != ENOENT) RaiseIo("cannot move " + from.string() + " into " + target.string());
  // Moved by another reader since the listing: find it by its unique part in cur/.
  std::string unique = UniquePart(name);
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir((m_root / "cur").c_str()), ::closedir);
  while (handle) {
    dirent* entry = ::readdir(handle.get());
    if (!entry) break;
    if (UniquePart(entry->d_name) != unique) continue;
    from = m_root / "cur" / entry->d_name;
    if (::rename(from.c_str(), (target / "cur" / entry->d_name).c_str()) == 0) return;
    RaiseIo("cannot move " + from.string() + " into " + target.string());
  }
  errno = ENOENT;
  RaiseIo("cannot move " + (m_root / ref.key).string() + " into " + target.string());
}

std::string MaildirInbox::SeenName(const std::string& name) {
  size_t info = name.find(":2,");
  if (info == std::string::npos) return name + ":2,S";
  std::string flags = name.substr(info + 3);
  if (flags.find('S') != std::string::npos) return name;
  flags += 'S';
  std::sort(flags.begin(), flags.end());
  return name.substr(0, info + 3) + flags;
}

bool MaildirInbox::IsSeen(const std::string& name) {
  size_t info = name.find(":2,");
  return info != std::string::npos && name.find('S', info + 3) != std::string::npos;
}

}  // namespace mailsys
