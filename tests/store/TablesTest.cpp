// A record set built without a connection opens the default data source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "store/CTableHead.h"
#include "support/TestStore.h"

namespace {

TEST(Tables, ARecordSetWithoutAConnectionOpensTheDefaultDataSource) {
  testdb::TestStore store(testdb::Driver::SQLite);
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (7,0)");
  testenv::ScratchDir dir;
  std::string database = store.connect().substr(store.connect().find("Database=") + 9);
  database = database.substr(0, database.find(';'));
  std::ofstream(dir / "odbc.ini") << "[Ostrenda]\nDriver = Tralvik SQLite3\nDatabase = " << database << "\n";
  const char* previous = std::getenv("ODBCINI");
  std::string saved = previous ? previous : "";
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  {
    CTableHead head(nullptr);
    ASSERT_TRUE(head.Open());
    EXPECT_EQ(head.m_ID, 7);
  }
  if (previous)
    setenv("ODBCINI", saved.c_str(), 1);
  else
    unsetenv("ODBCINI");
}

}  // namespace
