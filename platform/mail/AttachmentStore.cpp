#include "platform/mail/AttachmentStore.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/RandomName.h"
#include "platform/mail/Gmime.h"
#include "platform/mail/MailError.h"
#include "platform/mail/TemporaryDirectory.h"

namespace mailsys {
namespace {

// A stored path is a text column of at most 255 bytes; the sender's part of the name gets what
// the directory and the generated part leave of that, but never less than this.
constexpr size_t kColumnBytes = 255;
constexpr size_t kMinNameBytes = 24;
constexpr mode_t kDirectoryMode = 0750;
constexpr mode_t kFileMode = 0640;

// Control characters, and format characters: direction overrides and isolates, zero-width
// characters, soft hyphens. Either kind can make a name show something else than it is.
std::string WithoutInvisibleCharacters(const std::string& valid) {
  std::string out;
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const GUnicodeType type = g_unichar_type(c);
    if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT || c == 0x2028 || c == 0x2029) continue;
    out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
  }
  return out;
}

[[noreturn]] void RaiseIo(const std::string& what) {
  throw MailError(ErrorKind::Io, what + ": " + std::strerror(errno));
}

}  // namespace

std::filesystem::path AttachmentStore::Directory() {
  std::filesystem::path dir = TemporaryDirectory() / "tralvik-attachments";
  if (::mkdir(dir.c_str(), kDirectoryMode) != 0 && errno != EEXIST) RaiseIo("cannot create " + dir.string());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) RaiseIo("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EPERM;
    RaiseIo(dir.string() + " is not a directory of this user that only this user may write (owner uid " +
            std::to_string(st.st_uid) + ")");
  }
  // Made by an earlier version 0700, or cut by the umask: the group reads attachments as it reads
  // note files.
  if ((st.st_mode & 07777) != kDirectoryMode && ::chmod(dir.c_str(), kDirectoryMode) != 0)
    RaiseIo("cannot set the mode of " + dir.string());
  return dir;
}

std::pair<UniqueFd, std::filesystem::path> AttachmentStore::Create(std::string_view suggestedName) {
  std::filesystem::path dir = Directory();
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd) RaiseIo("cannot open " + dir.string());
  constexpr size_t kGenerated = sizeof("YYYYMMDD-HHMMSS-") - 1 + 12 + 1;  // stamp, random hex, '-'
  size_t used = dir.string().size() + 1 + kGenerated;
  size_t budget = used + kMinNameBytes < kColumnBytes ? kColumnBytes - used : kMinNameBytes;
  std::string safe = SafeName(suggestedName, "attachment", std::min<size_t>(budget, 100));
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(stamp) + "-" + platform::RandomHexName() + "-" + safe;
    UniqueFd fd(::openat(dirFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         kFileMode));
    if (fd) {
      if (::fchmod(fd.get(), kFileMode) != 0) {
        ::unlinkat(dirFd.get(), name.c_str(), 0);
        RaiseIo("cannot set the mode of " + (dir / name).string());
      }
      return {std::move(fd), dir / name};
    }
    if (errno != EEXIST) RaiseIo("cannot create an attachment file in " + dir.string());
  }
  errno = EEXIST;
  RaiseIo("no free attachment name in " + dir.string());
}

std::string AttachmentStore::SafeName(std::string_view suggested, std::string_view fallback, size_t maxBytes) {
  size_t cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested)
    if (c != '\0') name += c;
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    GCharPtr valid(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    name = valid.get();
  }
  name = WithoutInvisibleCharacters(name);
  size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? "" : name.substr(first);
  if (name.size() > maxBytes) {
    // Cut at a character boundary, keeping the extension when it is short.
    size_t dot = name.rfind('.');
    std::string ext =
        dot != std::string::npos && name.size() - dot <= 10 && name.size() - dot < maxBytes ? name.substr(dot) : "";
    size_t keep = maxBytes - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep) + ext;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? std::string(fallback) : name;
}

}  // namespace mailsys
