#include "support/TestEnv.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testenv {

std::string Get(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool InCi() { return Get("CI") == "true"; }

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tralvik-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  // A leftover directory must not fail a test that has already passed or failed.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace testenv
