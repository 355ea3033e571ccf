// Access to the real servers that scripts/test-servers.sh starts for the tests.
//
// Each server script exports the variables that tell a test how to reach it (for example
// TRALVIK_TEST_PG_CONNECT). A test that needs a server calls TRALVIK_REQUIRE_ENV: on a
// developer's machine without that server the test is skipped, while under CI (CI=true),
// where every server is started, a missing server fails the test instead of hiding it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testenv {

// The variable's value, or an empty string when it is unset.
std::string Get(const char* name);

// True when running under CI, where a missing server is an error.
bool InCi();

// A fresh, empty directory for one test, removed when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// A test's bound on the growth of peak memory, in kB. AddressSanitizer keeps freed blocks in its
// quarantine (up to 256 MB) before they are reused, so the same work peaks higher under it.
constexpr long MemoryBoundKb(long kb) {
#if defined(__SANITIZE_ADDRESS__)
  return kb + 256 * 1024;
#else
  return kb;
#endif
}

}  // namespace testenv

#define TRALVIK_REQUIRE_ENV(var)                                                   \
  do {                                                                             \
    if (::testenv::Get(var).empty()) {                                             \
      if (::testenv::InCi()) FAIL() << var << " is not set: its server is not up"; \
      GTEST_SKIP() << var << " is not set: start scripts/test-servers.sh";         \
    }                                                                              \
  } while (0)
