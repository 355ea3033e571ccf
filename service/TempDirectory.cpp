#include "service/TempDirectory.h"

#include <cstdlib>

#include "platform/mail/TemporaryDirectory.h"
#include "res/Strings.h"

namespace service {

std::string TempDirectoryFrom(const char* temp, const char* tmpdir, const char* stateHome, const char* home) {
  return mailsys::TemporaryDirectoryFrom(temp, tmpdir, stateHome, home).string() + "/";
}

std::string TempDirectory() {
  const std::string name = res::LoadString(res::IDS_TEMP_VARIABLE);
  return TempDirectoryFrom(std::getenv(name.c_str()), std::getenv("TMPDIR"), std::getenv("XDG_STATE_HOME"),
                           std::getenv("HOME"));
}

}  // namespace service
