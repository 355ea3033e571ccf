// What a cycle costs and needs of the store, whatever the store holds and however its tables were
// made: a cycle reads the same rows from a store with thousands of old messages as from an empty
// one; tables made without quotes on PostgreSQL (kept in lower case) serve every pass and the
// identifier allocation; a failure at any insert of a message leaves no row of it at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "IncomingHarness.h"

namespace fs = std::filesystem;

namespace {

using namespace incoming;

class StoreShapeTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    harness = std::make_unique<Harness>(Where{GetParam(), InboxKind::Maildir});
    INCOMING_START(*harness);
  }
  bool Postgres() const { return GetParam() == StoreKind::PostgreSQL; }
  CDatabase& Db() { return *harness->ctx().params.m_pDatabase; }

  // `count` received messages with four detail rows each, written by SQL, not by the service.
  void AddOldMessages(int count) {
    const std::string n = std::to_string(count);
    const std::string heads = "SELECT 100000 + i, 'stara wiadomość', 2 FROM ";
    const std::string dets = "SELECT 500000 + i, 100000 + (i + 3) / 4, i % 4, 'stary@example.com' FROM ";
    auto& sql = harness->Sql();
    if (Postgres()) {
      sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") " + heads + "generate_series(1, " + n + ") i");
      sql.Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"TYP\",\"FNAME\") " + dets + "generate_series(1, " +
               std::to_string(count * 4) + ") i");
      sql.Exec("ANALYZE");
    } else {
      const std::string numbers = "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ";
      sql.Exec(numbers + n + ") INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") " + heads + "s");
      sql.Exec(numbers + std::to_string(count * 4) + ") INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"TYP\",\"FNAME\") " +
               dets + "s");
    }
    sql.Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = 200000, \"ID_DET\" = 900000");
  }

  // One queued message for the outgoing pass and one unread one for the incoming pass. The
  // client's identifiers stay clear of those the counters hand out.
  void QueueOneAndDeliverOne(int queued) {
    auto& sql = harness->Sql();
    const std::string id = std::to_string(90000 + queued);
    sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\",\"TEMAT\",\"STATUS\") VALUES (" + id + ", 'Do klienta', 0)");
    sql.Exec("INSERT INTO \"SRVDET\" (\"ID\",\"ID_HEAD\",\"TYP\",\"FNAME\") VALUES (" + id + ", " + id +
             ", 1, 'klient@example.com')");
    testmail::Message m;
    m.to = {"biuro@example.com"};
    m.subject = "Od klienta";
    harness->Deliver(m);
  }

  long OutgoingFiles() const {
    long n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(harness->notes.parent_path() / "outgoing" / "new")) ++n;
    return n;
  }

  std::unique_ptr<Harness> harness;
};

// The statements and the rows a cycle reads are the same for an empty store and for one that
// holds thousands of old messages: nothing is read per stored message.
TEST_P(StoreShapeTest, ACycleReadsTheSameRowsFromAFullStoreAsFromAnEmptyOne) {
  struct Cost {
    int statements = 0;
    long rows = 0;
  };
  auto cycle = [&](int queuedId) {
    Cost cost;
    QueueOneAndDeliverOne(queuedId);
    Db().SetBeforeExecuteForTesting([&](const std::string&) { ++cost.statements; });
    Db().SetFetchCounterForTesting(&cost.rows);
    RunOutgoingPass(harness->ctx());
    const CycleSummary stored = harness->Pass();
    Db().SetBeforeExecuteForTesting({});
    Db().SetFetchCounterForTesting(nullptr);
    EXPECT_EQ(stored.stored, 1);
    return cost;
  };
  // Every table is looked up once per connection: the first cycle pays that, not the second.
  cycle(1);
  const Cost empty = cycle(2);
  AddOldMessages(5000);
  const Cost full = cycle(3);
  EXPECT_EQ(full.statements, empty.statements);
  EXPECT_EQ(full.rows, empty.rows);
  EXPECT_LE(full.rows, 10);  // the queued head, its detail, the counter row
  EXPECT_EQ(OutgoingFiles(), 3);
  EXPECT_TRUE(harness->observer.failures.empty()) << harness->observer.failures[0];
}

// Tables made the ordinary way, without quotes: PostgreSQL keeps them and their columns in lower
// case. The gateway finds them for both passes and for the counters.
TEST_P(StoreShapeTest, TablesMadeWithoutQuotesServeEveryPassAndTheCounters) {
  auto& sql = harness->Sql();
  for (const char* table : {"SRVHEAD", "SRVDET", "MAXY"}) sql.Exec("DROP TABLE \"" + std::string(table) + "\"");
  sql.Exec("CREATE TABLE SRVHEAD (ID double precision NOT NULL PRIMARY KEY, TEMAT varchar(255), "
           "TYP varchar(255), STATUS double precision, DATA varchar(255))");
  sql.Exec("CREATE INDEX SRVHEAD_STATUS ON SRVHEAD (STATUS)");
  sql.Exec("CREATE TABLE SRVDET (ID double precision NOT NULL PRIMARY KEY, ID_HEAD double precision, "
           "TYP double precision, FNAME varchar(255))");
  sql.Exec("CREATE TABLE MAXY (ID double precision NOT NULL PRIMARY KEY, ID_HEAD double precision, "
           "ID_DET double precision)");
  sql.Exec("INSERT INTO MAXY (ID, ID_HEAD, ID_DET) VALUES (1, 100, 100)");
  sql.Exec("INSERT INTO SRVHEAD (ID, TEMAT, STATUS) VALUES (1, 'Do klienta', 0)");
  sql.Exec("INSERT INTO SRVDET (ID, ID_HEAD, TYP, FNAME) VALUES (1, 1, 1, 'klient@example.com')");
  testmail::Message m;
  m.to = {"biuro@example.com"};
  m.subject = "Od klienta";
  harness->Deliver(m);

  RunOutgoingPass(harness->ctx());
  EXPECT_EQ(harness->Pass().stored, 1);

  EXPECT_TRUE(harness->observer.failures.empty()) << harness->observer.failures[0];
  EXPECT_EQ(harness->Number("SELECT STATUS FROM SRVHEAD WHERE ID = 1"), 1);
  EXPECT_EQ(OutgoingFiles(), 1);
  EXPECT_EQ(harness->Number("SELECT STATUS FROM SRVHEAD WHERE ID = 101"), 2);
  EXPECT_EQ(harness->Number("SELECT COUNT(*) FROM SRVDET WHERE ID_HEAD = 101"), 3);
  EXPECT_EQ(harness->Number("SELECT ID_HEAD * 1000 + ID_DET FROM MAXY"), 101 * 1000 + 103);
}

// A failure at each insert of a message in turn (the note-file, originator, recipient and
// attachment rows, then the head row): none of that message's rows stays, and the next cycle
// stores it whole.
TEST_P(StoreShapeTest, AFailureAtAnyInsertLeavesNoRowOfTheMessageAndTheNextCycleStoresItWhole) {
  constexpr int kInserts = 5;
  for (int failing = 0; failing < kInserts; ++failing) {
    SCOPED_TRACE(failing);
    testmail::Message m;
    m.to = {"biuro@example.com"};
    m.subject = "Wiadomość " + std::to_string(failing);
    m.attachmentName = "plik.bin";
    m.attachmentBytes = "bajty";
    harness->Deliver(m);
    const long long headsBefore = harness->Number("SELECT COUNT(*) FROM \"SRVHEAD\"");
    const long long detailsBefore = harness->Number("SELECT COUNT(*) FROM \"SRVDET\"");

    int inserts = 0;
    Db().SetBeforeExecuteForTesting([&](const std::string& sql) {
      if (sql.rfind("INSERT", 0) == 0 && inserts++ == failing)
        throw CDBException(-1, "HY000", 0, "injected fault");
    });
    const CycleSummary failed = harness->Pass();
    Db().SetBeforeExecuteForTesting({});
    EXPECT_EQ(failed.storeFailures, 1);
    EXPECT_EQ(harness->Number("SELECT COUNT(*) FROM \"SRVHEAD\""), headsBefore);
    EXPECT_EQ(harness->Number("SELECT COUNT(*) FROM \"SRVDET\""), detailsBefore);
    EXPECT_EQ(harness->Unread(), 1);

    EXPECT_EQ(harness->Pass().stored, 1);
    EXPECT_EQ(harness->Number("SELECT COUNT(*) FROM \"SRVDET\""), detailsBefore + kInserts - 1);
    EXPECT_EQ(harness->Unread(), 0);
  }
  const auto subjects = CheckEveryHeadIsWhole(harness->Sql());
  EXPECT_EQ(subjects.size(), static_cast<size_t>(kInserts));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreShapeTest, ::testing::Values(StoreKind::SQLite, StoreKind::PostgreSQL),
                         [](const auto& info) { return info.param == StoreKind::SQLite ? "SQLite" : "PostgreSQL"; });

}  // namespace
