#include "service/TempDirectory.h"

#include <cstdlib>

#include "res/Strings.h"

namespace service {

std::string TempDirectoryFrom(const char* temp, const char* tmpdir) {
  if (temp && *temp) return std::string(temp) + "/";
  if (tmpdir && *tmpdir) return std::string(tmpdir) + "/";
  return "/tmp/";
}

std::string TempDirectory() {
  const std::string name = res::LoadString(res::IDS_TEMP_VARIABLE);
  return TempDirectoryFrom(std::getenv(name.c_str()), std::getenv("TMPDIR"));
}

}  // namespace service
