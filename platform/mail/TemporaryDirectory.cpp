#include "platform/mail/TemporaryDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace mailsys {
namespace {

bool Set(const char* value) { return value && *value; }

std::string HomeOfThisUser() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

// mkdir -p with `parentMode` for the missing parents and `mode` for the directory itself.
void MakeDirectories(const std::filesystem::path& dir, mode_t parentMode, mode_t mode) {
  std::filesystem::path partial;
  for (auto it = dir.begin(); it != dir.end(); ++it) {
    partial /= *it;
    const bool last = std::next(it) == dir.end();
    if (::mkdir(partial.c_str(), last ? mode : parentMode) == 0 && last) ::chmod(partial.c_str(), mode);
  }
}

}  // namespace

std::filesystem::path TemporaryDirectoryFrom(const char* temp, const char* tmpdir, const char* stateHome,
                                             const char* home) {
  if (Set(temp)) return temp;
  if (Set(tmpdir)) return tmpdir;
  std::filesystem::path base;
  if (Set(stateHome) && stateHome[0] == '/') base = stateHome;
  else base = std::filesystem::path(Set(home) ? home : HomeOfThisUser()) / ".local" / "state";
  const std::filesystem::path dir = (base / "tralvik").lexically_normal();
  MakeDirectories(dir, 0700, 0750);
  return dir;
}

std::filesystem::path TemporaryDirectory() {
  return TemporaryDirectoryFrom(std::getenv("TEMP"), std::getenv("TMPDIR"), std::getenv("XDG_STATE_HOME"),
                                std::getenv("HOME"));
}

}  // namespace mailsys
