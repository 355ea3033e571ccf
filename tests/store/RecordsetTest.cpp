// The record sets' behaviour, each case written once and run on both drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <set>

#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"
#include "support/TestStore.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

class Recordset : public testing::TestWithParam<Driver> {
 protected:
  // Heads: 1 and 2 queued, 3 sent, 4 with no status at all.
  static void QueueHeads(TestStore& store) {
    store.other().Exec(
        "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES "
        "(1,'first',0),(2,'second',0),(3,'sent',1),(4,'no status',NULL)");
  }
  static std::unique_ptr<CDatabase> Connect(TestStore& store) {
    auto db = std::make_unique<CDatabase>();
    EXPECT_TRUE(db->OpenEx(store.connect(), CDatabase::noOdbcDialog));
    return db;
  }
  // The IDs of every row from the current one to the end.
  static std::set<int> Ids(CTableHead& head) {
    std::set<int> ids;
    for (; !head.IsEOF(); head.MoveNext()) ids.insert(DoubleToInt32(head.m_ID));
    return ids;
  }
  static void OpenQueued(CTableHead& head) {
    head.m_strFilter = "STATUS = ?";
    head.m_THIS_STATUS = 0;
    ASSERT_TRUE(head.Open());
  }
  // Statements with every run of blanks made one, so that a test states which statements went
  // out and what they name, not how they are spaced.
  static std::string Spaced(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
      if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static int Count(const std::string& trace, const std::string& prefix) {
    int n = 0;
    for (size_t at = 0; (at = trace.find(prefix, at)) != std::string::npos; ++at)
      if (at == 0 || trace[at - 1] == '\n') ++n;
    return n;
  }
};

TEST_P(Recordset, QueuedHeadsAreSelectedByStatusNeverANullOne) {
  STORE_OR_SKIP(store, GetParam());
  QueueHeads(store);
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  EXPECT_FALSE(head.IsBOF());
  EXPECT_EQ(Ids(head), (std::set<int>{1, 2}));
  EXPECT_TRUE(head.IsEOF());
  EXPECT_THROW(head.MoveNext(), CDBException);  // already at end
}

TEST_P(Recordset, AnEmptySelectionIsAtBeginningAndAtEndAtOnce) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,1),(2,NULL)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  EXPECT_TRUE(head.IsBOF());
  EXPECT_TRUE(head.IsEOF());
  EXPECT_THROW(head.MoveFirst(), CDBException);
  EXPECT_THROW(head.MoveNext(), CDBException);
  EXPECT_THROW(head.Edit(), CDBException);
}

TEST_P(Recordset, RequeryRunsAgainWithTheNewParameter) {
  STORE_OR_SKIP(store, GetParam());
  QueueHeads(store);
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  head.m_THIS_STATUS = 1;
  ASSERT_TRUE(head.Requery());
  EXPECT_EQ(Ids(head), (std::set<int>{3}));
  head.m_THIS_STATUS = 7;
  ASSERT_TRUE(head.Requery());
  EXPECT_TRUE(head.IsBOF() && head.IsEOF());
  // A changed filter opens anew.
  head.m_strFilter = "STATUS IS NULL";
  ASSERT_TRUE(head.Requery());
  EXPECT_EQ(Ids(head), (std::set<int>{4}));
}

TEST_P(Recordset, TheParameterIsBoundEvenWhenTheFilterHasNoMarker) {
  STORE_OR_SKIP(store, GetParam());
  QueueHeads(store);
  auto db = Connect(store);
  CTableHead head(db.get());
  std::string trace;
  head.SetTraceForTesting(&trace);
  head.m_strFilter = "";
  ASSERT_TRUE(head.Open());
  // The whole table: its keys alone, then the first row by its key.
  EXPECT_EQ(Spaced(trace),
            "SELECT \"ID\" FROM \"SRVHEAD\"\n"
            "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" WHERE \"ID\"=?\n");
  EXPECT_EQ(Spaced(head.GetSQL()), "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\"");
  EXPECT_EQ(Ids(head), (std::set<int>{1, 2, 3, 4}));
  CTableDet det(db.get());
  ASSERT_TRUE(det.Open());
  EXPECT_TRUE(det.IsBOF() && det.IsEOF());
}

TEST_P(Recordset, ARowAddedByAnotherWriterAfterTheOpenIsNotSeen) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (2,0)");
  EXPECT_EQ(Ids(head), (std::set<int>{1}));
  ASSERT_TRUE(head.Requery());
  EXPECT_EQ(Ids(head), (std::set<int>{1, 2}));
}

TEST_P(Recordset, ARowDeletedByAnotherWriterAfterTheOpenReadsAsDeleted) {
  STORE_OR_SKIP(store, GetParam());
  QueueHeads(store);
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  int other = DoubleToInt32(head.m_ID) == 1 ? 2 : 1;
  store.other().Exec("DELETE FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(other));
  EXPECT_FALSE(head.IsDeleted());
  head.MoveNext();
  EXPECT_FALSE(head.IsEOF());
  EXPECT_TRUE(head.IsDeleted());
  EXPECT_THROW(head.Edit(), CDBException);  // no current record
  head.MoveNext();
  EXPECT_TRUE(head.IsEOF());
  EXPECT_FALSE(head.IsDeleted());
}

TEST_P(Recordset, AnUpdateOfARowChangedByAnotherWriterFailsAndKeepsTheirValues) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (1,'mine',0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  store.other().Exec("UPDATE \"SRVHEAD\" SET \"TEMAT\" = 'theirs', \"STATUS\" = 3 WHERE \"ID\" = 1");
  head.Edit();
  head.m_STATUS = 1;
  try {
    head.Update();
    FAIL() << "the update overwrote another writer's change";
  } catch (const CDBException& e) {
    EXPECT_EQ(e.m_strSqlState, "01001");
  }
  auto row = store.other().Rows("SELECT \"TEMAT\", \"STATUS\" FROM \"SRVHEAD\"");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "theirs");
  EXPECT_EQ(std::stod(*row[0][1]), 3);
  // After a fresh read the change goes through.
  ASSERT_TRUE(head.Refresh());
  EXPECT_EQ(head.m_TEMAT, "theirs");
  head.Edit();
  head.m_STATUS = 1;
  EXPECT_TRUE(head.Update());
  EXPECT_EQ(std::stod(*store.other().Value("SELECT \"STATUS\" FROM \"SRVHEAD\"")), 1);
}

TEST_P(Recordset, AnUpdateOfARowDeletedSinceItWasReadFails) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  head.Edit();
  store.other().Exec("DELETE FROM \"SRVHEAD\"");
  head.m_STATUS = 1;
  EXPECT_THROW(head.Update(), CDBException);
  EXPECT_EQ(store.other().Value("SELECT COUNT(*) FROM \"SRVHEAD\""), "0");
  EXPECT_FALSE(head.Refresh());
  EXPECT_TRUE(head.IsDeleted());
}

TEST_P(Recordset, ASecondUpdateAfterAFailedOneSendsTheSameChange) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (1,'subject',0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  std::string trace;
  head.SetTraceForTesting(&trace);
  head.Edit();
  head.m_STATUS = 4;
  store.other().Exec("UPDATE \"SRVHEAD\" SET \"TEMAT\" = 'busy'");
  EXPECT_THROW(head.Update(), CDBException);
  store.other().Exec("UPDATE \"SRVHEAD\" SET \"TEMAT\" = 'subject'");
  EXPECT_TRUE(head.Update());  // still in edit mode with the value assigned
  ASSERT_EQ(Count(trace, "UPDATE"), 2);
  size_t first = trace.find("UPDATE");
  std::string statement = trace.substr(first, trace.find('\n', first) - first);
  EXPECT_NE(trace.find(statement, first + 1), std::string::npos);
  EXPECT_EQ(std::stod(*store.other().Value("SELECT \"STATUS\" FROM \"SRVHEAD\"")), 4);
  EXPECT_THROW(head.Update(), CDBException);  // the edit ended with the update that went through
}

TEST_P(Recordset, SettingAValueItAlreadyHoldsSendsNothingAndReturnsFalse) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  std::string trace;
  head.SetTraceForTesting(&trace);
  head.Edit();
  head.m_STATUS = 0;
  head.m_TEMAT = "";  // NULL read as empty, assigned empty: unchanged
  EXPECT_FALSE(head.Update());
  EXPECT_EQ(trace, "");
}

TEST_P(Recordset, AnEditWritesOnlyTheChangedColumnsAndNullsForEmptyTexts) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec(
      "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\") VALUES (1,'s','t',0,'d')");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  std::string trace;
  head.SetTraceForTesting(&trace);
  head.Edit();
  head.m_TEMAT = "";
  head.m_DATA = "2024/01/02 03:04";
  EXPECT_TRUE(head.Update());
  EXPECT_NE(Spaced(trace).find("SET \"TEMAT\"=?,\"DATA\"=? WHERE"), std::string::npos) << trace;
  auto row = store.other().Rows("SELECT \"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\"");
  EXPECT_EQ(row[0][0], std::nullopt);
  EXPECT_EQ(row[0][1], "t");
  EXPECT_EQ(row[0][3], "2024/01/02 03:04");
  // The written values are the old values of the next edit.
  head.Edit();
  head.m_STATUS = 1;
  EXPECT_TRUE(head.Update());
}

TEST_P(Recordset, AnInsertLeavesEmptyTextsAndUnassignedNumbersToTheTable) {
  STORE_OR_SKIP(store, GetParam());
  auto db = Connect(store);
  CTableHead head(db.get());
  CTableDet det(db.get());
  ASSERT_TRUE(head.Open());
  ASSERT_TRUE(det.Open());
  std::string trace;
  head.SetTraceForTesting(&trace);
  EXPECT_TRUE(head.AddRow(10, 2, "", "", ""));
  EXPECT_TRUE(head.AddRow(11, 2, "temat", "2024/05/06 07:08", "IPM.Note"));
  EXPECT_TRUE(det.AddRow(20, 10, 4, ""));
  EXPECT_EQ(Spaced(trace),
            "INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (?,?)\n"
            "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\") VALUES (?,?,?,?,?)\n");
  auto rows = store.other().Rows("SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" ORDER BY \"ID\"");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], std::nullopt);
  EXPECT_EQ(rows[0][2], std::nullopt);
  EXPECT_EQ(rows[0][4], std::nullopt);
  EXPECT_EQ(rows[1][1], "temat");
  EXPECT_EQ(rows[1][2], "IPM.Note");
  EXPECT_EQ(rows[1][4], "2024/05/06 07:08");
  EXPECT_EQ(store.other().Value("SELECT COUNT(*) FROM \"SRVDET\" WHERE \"FNAME\" IS NULL AND \"TYP\" = 4"), "1");

  // Nothing assigned: nothing sent.
  trace.clear();
  head.AddNew();
  EXPECT_FALSE(head.Update());
  EXPECT_EQ(trace, "");
}

TEST_P(Recordset, AFailedInsertStaysInInsertModeAndRaises) {
  STORE_OR_SKIP(store, GetParam());
  auto db = Connect(store);
  CTableDet det(db.get());
  ASSERT_TRUE(det.Open());
  det.AddRow(1, 1, 1, "a@example.com");
  EXPECT_THROW(det.AddRow(1, 1, 1, "b@example.com"), CDBException);  // duplicate key
  det.m_ID = 2;
  EXPECT_TRUE(det.Update());
  EXPECT_EQ(store.other().Value("SELECT \"FNAME\" FROM \"SRVDET\" WHERE \"ID\" = 2"), "b@example.com");
}

TEST_P(Recordset, NullsReadAsTheMarkerAndEmptyText) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\") VALUES (5)");
  auto db = Connect(store);
  CTableDet det(db.get());
  ASSERT_TRUE(det.Open());
  EXPECT_EQ(det.m_ID, 5);
  EXPECT_EQ(det.m_ID_HEAD, AFX_RFX_DOUBLE_PSEUDO_NULL);
  EXPECT_EQ(det.m_TYP, AFX_RFX_DOUBLE_PSEUDO_NULL);
  EXPECT_EQ(DoubleToInt32(det.m_TYP), 0);
  EXPECT_EQ(det.m_FNAME, "");
}

// 255 characters may take 1,020 bytes of UTF-8; PostgreSQL's varchar(255) accepts them all.
TEST_P(Recordset, TextsAreReadWholeUpTo255CharactersOfFourBytesAndNoLonger) {
  STORE_OR_SKIP(store, GetParam());
  if (GetParam() == Driver::PostgreSQL)
    store.other().Exec("ALTER TABLE \"SRVDET\" ALTER COLUMN \"FNAME\" TYPE text");
  std::string exact;
  for (int i = 0; i < 255; ++i) exact += "\xF0\x9F\x93\xA7";  // 1,020 bytes of UTF-8
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"FNAME\") VALUES (1,1,'" + exact + "')");
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"FNAME\") VALUES (2,2,'" + exact + "y')");
  auto db = Connect(store);
  CTableDet det(db.get());
  det.m_strFilter = "ID_HEAD = ?";
  det.m_THIS_ID_HEAD = 1;
  ASSERT_TRUE(det.Open());
  EXPECT_EQ(det.m_FNAME, exact);
  det.m_THIS_ID_HEAD = 2;
  try {
    det.Requery();
    FAIL() << "a 1,021-byte text was read";
  } catch (const CDBException& e) {
    EXPECT_EQ(e.m_strSqlState, "01004");
  }
  EXPECT_TRUE(det.IsOpen());  // on that row, as a move to it leaves the record set
  det.MoveNext();
  EXPECT_TRUE(det.IsEOF());
  det.m_THIS_ID_HEAD = 1;
  ASSERT_TRUE(det.Open());
  EXPECT_EQ(det.m_FNAME, exact);
}

// A first row that cannot be read raises from the open as a move to it raises: the record set
// stays open on it, and the next move goes past it. Whether that row came with the keys (a
// filter), was read by its key (a whole table) or by a requery.
TEST_P(Recordset, AnUnreadableFirstRowRaisesFromTheOpenAndIsPassedOver) {
  STORE_OR_SKIP(store, GetParam());
  if (GetParam() == Driver::PostgreSQL)
    store.other().Exec("ALTER TABLE \"SRVDET\" ALTER COLUMN \"FNAME\" TYPE text");
  const std::string tooLong(1021, 'x');
  // In key order, which is also the order of insertion: the unreadable row comes first.
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"FNAME\") VALUES (1,2,'" + tooLong +
                     "'),(2,2,'after'),(3,1,'other')");
  enum class How { filteredOpen, wholeTableOpen, requery };
  for (How how : {How::filteredOpen, How::wholeTableOpen, How::requery}) {
    SCOPED_TRACE(static_cast<int>(how));
    auto db = Connect(store);
    CTableDet det(db.get());
    det.m_strFilter = how == How::wholeTableOpen ? "" : "ID_HEAD = ?";
    det.m_THIS_ID_HEAD = how == How::requery ? 1 : 2;
    try {
      if (how == How::requery) {
        ASSERT_TRUE(det.Open());
        EXPECT_EQ(det.m_FNAME, "other");
        det.m_THIS_ID_HEAD = 2;
        det.Requery();
      } else {
        det.Open();
      }
      ADD_FAILURE() << "a 1,021-byte text was read";
    } catch (const CDBException& e) {
      EXPECT_EQ(e.m_strSqlState, "01004");
    }
    ASSERT_TRUE(det.IsOpen());
    EXPECT_FALSE(det.IsBOF());
    EXPECT_FALSE(det.IsEOF());
    EXPECT_FALSE(det.IsDeleted());
    EXPECT_THROW(det.Edit(), CDBException);  // no current row to edit
    EXPECT_THROW(det.MoveFirst(), CDBException);  // read again, still too long
    det.MoveNext();
    EXPECT_EQ(det.m_ID, 2);
    EXPECT_EQ(det.m_FNAME, "after");
    det.MoveNext();
    if (how == How::wholeTableOpen) {
      EXPECT_EQ(det.m_FNAME, "other");
      det.MoveNext();
    }
    EXPECT_TRUE(det.IsEOF());
  }

  // A statement that fails leaves the record set closed, never with part of a keyset.
  auto db = Connect(store);
  CTableDet det(db.get());
  det.m_strFilter = "NO_SUCH_COLUMN = ?";
  EXPECT_THROW(det.Open(), CDBException);
  EXPECT_FALSE(det.IsOpen());
}

TEST_P(Recordset, FractionsAreComparedByTheirTextSoThereIsNoFalseConflict) {
  STORE_OR_SKIP(store, GetParam());
  // 0.1 + 0.2 has 17 significant digits; SQLite's driver gives 15 of them back.
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1, 0.1 + 0.2), (2, 0)");
  store.other().Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = 2.5");
  auto db = Connect(store);
  CTableHead head(db.get());
  head.m_strFilter = "ID = ?";
  head.m_THIS_STATUS = 1;
  ASSERT_TRUE(head.Open());
  head.Edit();
  head.m_TEMAT = "fraction";
  EXPECT_TRUE(head.Update());
  CTableMaxy maxy(db.get());
  ASSERT_TRUE(maxy.Open());
  EXPECT_EQ(maxy.m_ID_HEAD, 2.5);
  maxy.Edit();
  maxy.m_ID_HEAD = 7.25;
  EXPECT_TRUE(maxy.Update());
  maxy.Edit();  // the written fraction is the old value now
  maxy.m_ID_DET = 1;
  EXPECT_TRUE(maxy.Update());
  EXPECT_EQ(std::stod(*store.other().Value("SELECT \"ID_HEAD\" FROM \"MAXY\"")), 7.25);
}

TEST_P(Recordset, UnderACommaLocaleFractionsReadAndCompareTheSame) {
  STORE_OR_SKIP(store, GetParam());
  // The window sets the user's locale; on a Polish desktop psqlODBC writes "1,7" for 1.7.
  testenv::ScratchDir locales;
  std::string make = "localedef -i pl_PL -f UTF-8 " + (locales / "pl_PL.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    if (testenv::InCi()) FAIL() << "localedef could not make pl_PL.UTF-8 (package locales)";
    GTEST_SKIP() << "localedef could not make pl_PL.UTF-8";
  }
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"TYP\",\"FNAME\") VALUES (1, 5, 1.7, 'a')");
  struct PolishLocale {
    explicit PolishLocale(const std::string& path) {
      setenv("LOCPATH", path.c_str(), 1);
      ok = std::setlocale(LC_ALL, "pl_PL.UTF-8") != nullptr;
    }
    ~PolishLocale() {
      std::setlocale(LC_ALL, "C");
      unsetenv("LOCPATH");
    }
    bool ok = false;
  } polish(locales.path().string());
  ASSERT_TRUE(polish.ok);
  auto db = Connect(store);
  CTableDet det(db.get());
  det.m_strFilter = "ID_HEAD = ?";
  det.m_THIS_ID_HEAD = 5;
  ASSERT_TRUE(det.Open());
  EXPECT_EQ(det.m_TYP, 1.7);
  EXPECT_EQ(DoubleToInt32(det.m_TYP), 1);
  det.Edit();
  det.m_FNAME = "b";
  EXPECT_TRUE(det.Update());  // the old 1.7 compared as the server writes it
  EXPECT_EQ(store.other().Value("SELECT \"FNAME\" FROM \"SRVDET\""), "b");
}

TEST_P(Recordset, TablesWithoutAPrimaryKeyBehaveTheSame) {
  STORE_OR_SKIP(store, GetParam());
  store.DropPrimaryKeys();
  QueueHeads(store);
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  EXPECT_EQ(Ids(head), (std::set<int>{1, 2}));
  ASSERT_TRUE(head.Requery());
  int first = DoubleToInt32(head.m_ID);
  int second = 3 - first;
  head.Edit();
  head.m_STATUS = 1;
  EXPECT_TRUE(head.Update());
  store.other().Exec("DELETE FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(second));
  head.MoveNext();
  EXPECT_TRUE(head.IsDeleted());
  EXPECT_EQ(store.other().Value("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(first)).value_or("")[0], '1');

  // A conflicting writer is still caught.
  ASSERT_TRUE(head.Requery());
  head.m_THIS_STATUS = 1;
  ASSERT_TRUE(head.Requery());
  head.Edit();
  store.other().Exec("UPDATE \"SRVHEAD\" SET \"TEMAT\" = 'theirs'");
  head.m_STATUS = 4;
  EXPECT_THROW(head.Update(), CDBException);
  EXPECT_EQ(store.other().Value("SELECT \"TEMAT\" FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(first)), "theirs");

  CTableHead inserter(db.get());
  ASSERT_TRUE(inserter.Open());
  EXPECT_TRUE(inserter.AddRow(9, 2, "x", "", ""));
}

TEST_P(Recordset, BracketsBecomeTheQuoteCharacterOutsideLiteralsOnly) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (1,'[x]',0),(2,'[y]',0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  head.m_strFilter = "[TEMAT] = '[x]' AND STATUS = ?";
  head.m_THIS_STATUS = 0;
  ASSERT_TRUE(head.Open());
  EXPECT_EQ(Spaced(head.GetSQL()),
            "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" "
            "WHERE \"TEMAT\" = '[x]' AND \"STATUS\" = ?");
  EXPECT_EQ(Ids(head), (std::set<int>{1}));
}

TEST_P(Recordset, TheStatementsOfOpenUpdateAndInsert) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (1,'s',0),(2,'t',0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  std::string trace;
  head.SetTraceForTesting(&trace);
  OpenQueued(head);
  head.MoveFirst();  // the row the open has just read is not read again
  head.Edit();
  head.m_STATUS = 1;
  head.Update();
  head.MoveNext();  // every further row is read again by its key
  head.AddRow(3, 2, "t", "", "");
  EXPECT_EQ(Spaced(head.GetSQL()), "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" WHERE \"STATUS\" = ?");
  EXPECT_EQ(Spaced(trace),
            "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" WHERE \"STATUS\" = ?\n"
            "UPDATE \"SRVHEAD\" SET \"STATUS\"=? WHERE \"ID\"=? AND \"TEMAT\"=? AND \"TYP\" IS NULL AND "
            "\"STATUS\"=? AND \"DATA\" IS NULL\n"
            "SELECT \"ID\",\"TEMAT\",\"TYP\",\"STATUS\",\"DATA\" FROM \"SRVHEAD\" WHERE \"ID\"=?\n"
            "INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (?,?,?)\n");
}

TEST_P(Recordset, ASourceWithoutAQuoteCharacterReceivesBlanks) {
  STORE_OR_SKIP(store, GetParam());
  // Unquoted names fold: PostgreSQL needs its own lower-case table for this source.
  if (GetParam() == Driver::PostgreSQL)
    store.other().Exec("CREATE TABLE SRVHEAD (ID double precision PRIMARY KEY, TEMAT varchar(255), "
                       "TYP varchar(255), STATUS double precision, DATA varchar(255))");
  store.other().Exec("INSERT INTO SRVHEAD (ID, TEMAT, STATUS) VALUES (1, '[x]', 0)");
  auto db = Connect(store);
  db->SetIdentifierQuoteCharForTesting('\0');
  CTableHead head(db.get());
  std::string trace;
  head.SetTraceForTesting(&trace);
  head.m_strFilter = "TEMAT = '[x]' AND [STATUS] = ?";
  ASSERT_TRUE(head.Open());
  // Brackets in a literal stay; every other one became a blank, so no name is quoted (the names
  // are spelt as the table keeps them, lower case on PostgreSQL).
  EXPECT_EQ(Lower(Spaced(head.GetSQL())),
            "select id , temat , typ , status , data from srvhead where temat = '[x]' and status = ?");
  head.Edit();
  head.m_STATUS = 1;
  EXPECT_TRUE(head.Update());
  EXPECT_EQ(trace.find('"'), std::string::npos) << trace;
  EXPECT_NE(Lower(Spaced(trace)).find("update srvhead set status =? where id =?"), std::string::npos) << trace;
  EXPECT_EQ(std::stod(*store.other().Value("SELECT STATUS FROM SRVHEAD")), 1);
}

TEST_P(Recordset, EditAndUpdateNeedACurrentRowAndUpdateNeedsAnEdit) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  EXPECT_THROW(head.Update(), CDBException);
  head.Edit();
  head.m_STATUS = 9;
  head.CancelUpdate();
  EXPECT_EQ(head.m_STATUS, 0);
  EXPECT_THROW(head.Update(), CDBException);
  head.MoveNext();
  ASSERT_TRUE(head.IsEOF());
  EXPECT_THROW(head.Edit(), CDBException);
}

TEST_P(Recordset, ClosingTheConnectionClosesItsRecordSets) {
  STORE_OR_SKIP(store, GetParam());
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  auto db = Connect(store);
  CTableHead head(db.get());
  OpenQueued(head);
  db->Close();
  EXPECT_FALSE(head.IsOpen());
  EXPECT_THROW(head.Open(), CDBException);
  ASSERT_TRUE(db->OpenEx(store.connect(), CDatabase::noOdbcDialog));
  ASSERT_TRUE(head.Open());
  EXPECT_EQ(head.m_ID, 1);
  // Opening an open record set starts it afresh.
  ASSERT_TRUE(head.Open());
  EXPECT_FALSE(head.IsEOF());
}

INSTANTIATE_TEST_SUITE_P(Drivers, Recordset, testing::ValuesIn(testdb::AllDrivers()),
                         testdb::DriverParamName);

}  // namespace

namespace {

// SQLite fails a second writer once the busy time-out has passed; that is a refused update like
// any other, and the edit stays for another try.
TEST(RecordsetSQLite, ALockHeldPastTheBusyTimeOutIsARefusedUpdate) {
  TestStore store(Driver::SQLite);
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"STATUS\") VALUES (1,0)");
  std::string connect = store.connect();
  connect.replace(connect.find("Timeout=15000"), 13, "Timeout=200");
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(connect, CDatabase::noOdbcDialog));
  CTableHead head(&db);
  head.m_strFilter = "STATUS = ?";
  ASSERT_TRUE(head.Open());
  head.Edit();
  head.m_STATUS = 1;
  store.other().Exec("BEGIN IMMEDIATE");
  EXPECT_THROW(head.Update(), CDBException);
  store.other().Exec("ROLLBACK");
  EXPECT_TRUE(head.Update());
  EXPECT_EQ(std::stod(*store.other().Value("SELECT \"STATUS\" FROM \"SRVHEAD\"")), 1);
}

}  // namespace
