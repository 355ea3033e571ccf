// An embedded-default-like set-up in a scratch directory: an SQLite message store with its ODBC
// data source "Ostrenda" and a mail profile on two local Maildirs. Never the user's own: the
// driver manager and the mail system are pointed at it through ODBCINI and TRALVIK_PROFILE.
// The driver manager keeps what it read of a data source for 20 seconds, keyed by the data
// source's name and not by the file ODBCINI names, and offers no way to drop it: a second set-up
// in the same process would be handed the first one's store. Each test therefore runs in a
// process of its own, as ctest runs them; a filter that runs several in one process is not safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace apptest {

class EmbeddedSetup {
 public:
  EmbeddedSetup();
  ~EmbeddedSetup();
  EmbeddedSetup(const EmbeddedSetup&) = delete;
  EmbeddedSetup& operator=(const EmbeddedSetup&) = delete;

  const std::filesystem::path& Dir() const { return m_dir.path(); }
  std::filesystem::path OdbcIni() const { return m_dir / "odbc.ini"; }
  std::filesystem::path Profile() const { return m_dir / "profile.ini"; }
  std::filesystem::path Store() const { return m_dir / "ostrenda.db"; }

  // Points the program at this set-up (ODBCINI, TRALVIK_PROFILE, TEMP), or at a data source
  // file without Ostrenda and at a missing profile.
  void Use() const;
  void BreakDataSource() const;
  void BreakProfile() const;

 private:
  // The variables as they were, put back when the set-up goes (TEMP also steers where the next
  // scratch directory is made).
  struct SavedVariable {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<SavedVariable> m_saved;
  testenv::ScratchDir m_dir;
};

}  // namespace apptest
