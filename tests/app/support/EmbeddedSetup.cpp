#include "support/EmbeddedSetup.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace apptest {
namespace fs = std::filesystem;

EmbeddedSetup::EmbeddedSetup()
    : m_saved([] {
        std::vector<SavedVariable> saved;
        for (const char* name : {"ODBCINI", "TRALVIK_PROFILE", "TEMP"}) {
          const char* value = std::getenv(name);
          saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        return saved;
      }()) {
  const fs::path schema = fs::path(TRALVIK_SOURCE_DIR) / "store/schema/sqlite.sql";
  const std::string create = "sqlite3 -bail '" + Store().string() + "' < '" + schema.string() + "' >/dev/null";
  if (std::system(create.c_str()) != 0) throw std::runtime_error("cannot create " + Store().string());

  std::ofstream(OdbcIni()) << "[Ostrenda]\n"
                           << "Driver      = Tralvik SQLite3\n"
                           << "Database    = " << Store().string() << "\n"
                           << "JournalMode = WAL\nSyncPragma  = NORMAL\nTimeout     = 15000\n";
  std::ofstream(m_dir / "empty-odbc.ini") << "";
  for (const char* box : {"mail/inbox", "mail/outgoing"})
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(m_dir / box / sub);
  fs::create_directories(m_dir / "temp");
  std::ofstream(Profile()) << "inbox = maildir:" << (m_dir / "mail/inbox").string() << "\n"
                           << "outgoing = maildir:" << (m_dir / "mail/outgoing").string() << "\n"
                           << "from = tralvik@localhost\n";
  Use();
}

EmbeddedSetup::~EmbeddedSetup() {
  for (const SavedVariable& variable : m_saved) {
    if (variable.value) setenv(variable.name, variable.value->c_str(), 1);
    else unsetenv(variable.name);
  }
}

void EmbeddedSetup::Use() const {
  setenv("ODBCINI", OdbcIni().c_str(), 1);
  setenv("TRALVIK_PROFILE", Profile().c_str(), 1);
  setenv("TEMP", (m_dir / "temp").c_str(), 1);
}

void EmbeddedSetup::BreakDataSource() const {
  setenv("ODBCINI", (m_dir / "empty-odbc.ini").c_str(), 1);
}

void EmbeddedSetup::BreakProfile() const {
  setenv("TRALVIK_PROFILE", (m_dir / "no-such-profile.ini").c_str(), 1);
}

}  // namespace apptest
