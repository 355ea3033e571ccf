// Identifier allocation from the MAXY row, each case on both drivers.
#include "store/AllocateIds.h"

#include <gtest/gtest.h>

#include "support/TestStore.h"
#include "platform/tone/RecordingToneDevice.h"
#include "store/CTableMaxy.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

class AllocateIdsTest : public testing::TestWithParam<Driver> {
 protected:
  static std::pair<double, double> Counters(TestStore& store) {
    auto row = store.other().Rows("SELECT \"ID_HEAD\", \"ID_DET\" FROM \"MAXY\"");
    if (row.empty() || !row[0][0] || !row[0][1]) return {-1, -1};
    return {std::stod(*row[0][0]), std::stod(*row[0][1])};
  }
  static void SetCounters(TestStore& store, double head, double det) {
    store.other().Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = " + std::to_string(head) + ", \"ID_DET\" = " +
                       std::to_string(det));
  }
  // Makes every update of MAXY fail, as a user without the right to write it would see.
  static void RefuseUpdates(TestStore& store) {
    if (store.driver() == Driver::SQLite) {
      store.other().Exec(
          "CREATE TRIGGER \"MAXY_REFUSE\" BEFORE UPDATE ON \"MAXY\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
      store.other().Exec(
          "CREATE FUNCTION maxy_refuse() RETURNS trigger LANGUAGE plpgsql AS "
          "'BEGIN RAISE EXCEPTION ''refused''; END'");
      store.other().Exec(
          "CREATE TRIGGER maxy_refuse BEFORE UPDATE ON \"MAXY\" FOR EACH ROW EXECUTE FUNCTION maxy_refuse()");
    }
  }
  RecordingToneDevice m_tones;
};

TEST_P(AllocateIdsTest, ReservesBlocksFromTheCounters) {
  struct Case {
    double head, det;
    int heads, dets;
    int firstHead, firstDet;
    double afterHead, afterDet;
    const char* what;
  } cases[] = {
      {100, 500, 1, 4, 101, 501, 101, 504, "one head and four details"},
      {0, 0, 1, 2, 1, 1, 1, 2, "fresh counters"},
      {7, 9, 0, 0, 8, 10, 7, 9, "nothing asked: nothing written, the counters plus 1 returned"},
      {41.9, 60, 3, 0, 42, 61, 44.9, 60, "a fraction truncates; the addition is made on the stored double"},
  };
  STORE_OR_SKIP(store, GetParam());
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
  CTableMaxy maxy(&db);
  for (const Case& c : cases) {
    SetCounters(store, c.head, c.det);
    std::string trace;
    maxy.SetTraceForTesting(&trace);
    int heads = c.heads, dets = c.dets;
    AllocateIds(maxy, heads, dets);
    EXPECT_EQ(heads, c.firstHead) << c.what;
    EXPECT_EQ(dets, c.firstDet) << c.what;
    EXPECT_EQ(Counters(store), std::make_pair(c.afterHead, c.afterDet)) << c.what;
    EXPECT_EQ(trace.find("UPDATE") != std::string::npos, c.heads != 0 || c.dets != 0) << c.what;
    EXPECT_FALSE(maxy.IsOpen()) << c.what;
  }
  EXPECT_TRUE(m_tones.Tones().empty());
}

TEST_P(AllocateIdsTest, AnotherWriterBetweenTheReadAndTheUpdateCostsOneToneAndOneMoreAttempt) {
  STORE_OR_SKIP(store, GetParam());
  SetCounters(store, 100, 500);
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
  bool raced = false;
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (raced || sql.rfind("UPDATE", 0) != 0) return;
    raced = true;
    store.other().Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = \"ID_HEAD\" + 10, \"ID_DET\" = \"ID_DET\" + 20");
  });
  CTableMaxy maxy(&db);
  int heads = 1, dets = 4;
  AllocateIds(maxy, heads, dets);
  EXPECT_EQ(heads, 111);
  EXPECT_EQ(dets, 521);
  EXPECT_EQ(Counters(store), std::make_pair(111.0, 524.0));
  EXPECT_EQ(m_tones.Tones(), (std::vector<RecordedTone>{{900, 50}}));
  EXPECT_FALSE(maxy.IsOpen());
}

TEST_P(AllocateIdsTest, AnEmptyMaxyFailsWithNothingWritten) {
  STORE_OR_SKIP(store, GetParam(), {.withMaxyRow = false});
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
  CTableMaxy maxy(&db);
  int heads = 1, dets = 2;
  EXPECT_THROW(AllocateIds(maxy, heads, dets), CDBException);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(dets, 2);
  EXPECT_FALSE(maxy.IsOpen());
  EXPECT_EQ(store.other().Value("SELECT COUNT(*) FROM \"MAXY\""), "0");
  EXPECT_TRUE(m_tones.Tones().empty());
}

TEST_P(AllocateIdsTest, ANullCounterFailsInsteadOfStartingFromZero) {
  STORE_OR_SKIP(store, GetParam());
  for (const char* column : {"ID_HEAD", "ID_DET"}) {
    SetCounters(store, 5, 6);
    store.other().Exec(std::string("UPDATE \"MAXY\" SET \"") + column + "\" = NULL");
    CDatabase db;
    ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
    CTableMaxy maxy(&db);
    int heads = 1, dets = 2;
    try {
      AllocateIds(maxy, heads, dets);
      FAIL() << "identifiers handed out from a NULL " << column;
    } catch (const CDBException& e) {
      EXPECT_EQ(e.m_strSqlState, "22002");
    }
    EXPECT_FALSE(maxy.IsOpen());
    EXPECT_EQ(store.other().Value(std::string("SELECT COUNT(*) FROM \"MAXY\" WHERE \"") + column + "\" IS NULL"), "1");
  }
}

TEST_P(AllocateIdsTest, AnUpdateRefusedForGoodEndsAfterBoundedAttemptsAndAtOnceOnStop) {
  STORE_OR_SKIP(store, GetParam());
  SetCounters(store, 1, 1);
  RefuseUpdates(store);
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
  CTableMaxy maxy(&db);

  std::atomic<bool> stop{true};
  int heads = 1, dets = 1;
  EXPECT_THROW(AllocateIds(maxy, heads, dets, &stop), CDBException);
  EXPECT_EQ(m_tones.Count(900), 1u);
  EXPECT_FALSE(maxy.IsOpen());

  m_tones.Clear();
  stop = false;
  std::string trace;
  maxy.SetTraceForTesting(&trace);
  EXPECT_THROW(AllocateIds(maxy, heads, dets, &stop), CDBException);
  size_t updates = 0;
  for (size_t at = 0; (at = trace.find("\nUPDATE", at)) != std::string::npos; ++at) ++updates;
  EXPECT_GT(updates, 1u);
  EXPECT_EQ(m_tones.Count(900), updates);  // a tone per refused update, each one retried
  EXPECT_FALSE(maxy.IsOpen());
  EXPECT_EQ(Counters(store), std::make_pair(1.0, 1.0));
  EXPECT_EQ(heads, 1);
}

TEST_P(AllocateIdsTest, CountersAtTheEndOfTheIdentifierRangeFailRatherThanWrap) {
  STORE_OR_SKIP(store, GetParam());
  SetCounters(store, 2147483646.0, 10);
  CDatabase db;
  ASSERT_TRUE(db.OpenEx(store.connect(), CDatabase::noOdbcDialog));
  CTableMaxy maxy(&db);
  int heads = 1, dets = 1;
  AllocateIds(maxy, heads, dets);  // the last identifier there is
  EXPECT_EQ(heads, 2147483647);
  heads = 1;
  try {
    AllocateIds(maxy, heads, dets);
    FAIL() << "identifier " << heads << " handed out past the 32-bit range";
  } catch (const CDBException& e) {
    EXPECT_EQ(e.m_strSqlState, "22003");
  }
  EXPECT_EQ(Counters(store), std::make_pair(2147483647.0, 11.0));
  EXPECT_FALSE(maxy.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Drivers, AllocateIdsTest, testing::ValuesIn(testdb::AllDrivers()),
                         testdb::DriverParamName);

}  // namespace
