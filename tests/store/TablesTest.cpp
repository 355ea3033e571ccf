// The three record-set classes as built, and one built without a connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"
#include "support/TestStore.h"

namespace {

TEST(Tables, ConstructedWithZerosCountsAndDefaults) {
  CDatabase db;
  CTableHead head(&db);
  CTableDet det(&db);
  CTableMaxy maxy(&db);
  EXPECT_EQ(head.m_ID, 0);
  EXPECT_EQ(head.m_STATUS, 0);
  EXPECT_EQ(head.m_THIS_STATUS, 0);
  EXPECT_EQ(head.m_TEMAT + head.m_TYP + head.m_DATA, "");
  EXPECT_EQ(det.m_ID + det.m_ID_HEAD + det.m_TYP + det.m_THIS_ID_HEAD, 0);
  EXPECT_EQ(det.m_FNAME, "");
  EXPECT_EQ(maxy.m_ID + maxy.m_ID_HEAD + maxy.m_ID_DET, 0);
  EXPECT_EQ(head.m_nFields, 5);
  EXPECT_EQ(det.m_nFields, 4);
  EXPECT_EQ(maxy.m_nFields, 3);
  EXPECT_EQ(head.m_nParams, 1);
  EXPECT_EQ(det.m_nParams, 1);
  EXPECT_EQ(maxy.m_nParams, 0);
  for (CRecordset* rs : {static_cast<CRecordset*>(&head), static_cast<CRecordset*>(&det), static_cast<CRecordset*>(&maxy)}) {
    EXPECT_EQ(rs->m_nDefaultType, CRecordset::dynaset);
    EXPECT_FALSE(rs->IsOpen());
  }
  EXPECT_EQ(head.GetDefaultSQL(), "[SRVHEAD]");
  EXPECT_EQ(det.GetDefaultSQL(), "[SRVDET]");
  EXPECT_EQ(maxy.GetDefaultSQL(), "[MAXY]");
  for (std::string connect : {head.GetDefaultConnect(), det.GetDefaultConnect(), maxy.GetDefaultConnect()})
    EXPECT_EQ(connect, "ODBC;DSN=Ostrenda");
}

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
