// Transactions on the record-set layer: rows written inside one are seen by other writers only
// once committed, and only all together; a rolled-back one, or one left without a commit, leaves
// none of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/odbc/Transaction.h"
#include "store/CTableDet.h"
#include "support/TestStore.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

class Transactions : public testing::TestWithParam<Driver> {
 protected:
  static long long Rows(TestStore& store) { return store.other().Number("SELECT COUNT(*) FROM \"SRVDET\""); }
  // The store's detail table opened to append, as the incoming pass opens it.
  void OpenDetails(TestStore& store) {
    ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
    ASSERT_TRUE(det.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly));
  }

  CDatabase db;
  CTableDet det{&db};
};

TEST_P(Transactions, RowsAreSeenByOthersOnlyOnceCommittedAndAllTogether) {
  STORE_OR_SKIP(store, GetParam());
  OpenDetails(store);
  if (HasFatalFailure()) return;
  {
    Transaction transaction(db);
    det.AddRow(1, 1, 4, "/notes/1.tvk");
    det.AddRow(2, 1, 1, "biuro@example.com");
    EXPECT_EQ(Rows(store), 0);
    transaction.Commit();
  }
  EXPECT_EQ(Rows(store), 2);

  // Back in autocommit: a row written now is seen at once.
  det.AddRow(3, 2, 1, "handel@example.com");
  EXPECT_EQ(Rows(store), 3);
}

TEST_P(Transactions, ARolledBackTransactionOrOneLeftUncommittedLeavesNoRow) {
  STORE_OR_SKIP(store, GetParam());
  OpenDetails(store);
  if (HasFatalFailure()) return;
  db.BeginTrans();
  det.AddRow(1, 1, 4, "/notes/1.tvk");
  db.Rollback();
  {
    Transaction transaction(db);
    det.AddRow(2, 1, 4, "/notes/2.tvk");
  }
  EXPECT_EQ(Rows(store), 0);
  EXPECT_THROW(db.CommitTrans(), CDBException);  // none is open any more
}

INSTANTIATE_TEST_SUITE_P(Drivers, Transactions, testing::ValuesIn(testdb::AllDrivers()), testdb::DriverParamName);

// psqlODBC would wrap each statement inside a transaction in a savepoint of its own, so that a
// failed statement undoes only itself; the layer asks it to end the whole transaction instead
// (its callers roll back after any failure), unless the connect string chooses for itself. What
// shows which one holds: a row written before a failed statement is still there to commit.
TEST(TransactionsPostgreSQL, AFailedStatementEndsTheWholeTransactionUnlessTheConnectStringChooses) {
  struct Case {
    const char* name;
    std::string connectSuffix;
    bool reopen;
    bool earlierRowCommitted;
  };
  const Case cases[] = {
      {"the layer's choice", "", false, false},
      {"the layer's choice, after Reopen", "", true, false},
      {"the connect string's statement-level rollback", ";Protocol=7.4-2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STORE_OR_SKIP(store, Driver::PostgreSQL);
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(store.connect() + c.connectSuffix, CDatabase::noOdbcDialog));
    if (c.reopen) {
      ASSERT_TRUE(db.Reopen());
    }
    CTableDet det(&db);
    ASSERT_TRUE(det.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly));
    db.BeginTrans();
    det.AddRow(1, 1, 4, "/notes/1.tvk");
    EXPECT_THROW(det.AddRow(1, 1, 1, "biuro@example.com"), CDBException);  // the same key again
    det.CancelUpdate();
    db.CommitTrans();
    EXPECT_EQ(store.other().Number("SELECT COUNT(*) FROM \"SRVDET\""), c.earlierRowCommitted ? 1 : 0);
  }
}

}  // namespace
