// The service riding out a PostgreSQL restart: the test set's server is stopped and started
// again between two cycles and in the middle of each pass, under the real service thread. The
// program keeps running, the cycle after the restart stores and sends normally, and nothing is
// stored or sent twice. Run alone: the restart cuts every connection to the server.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/mail/MaildirDrop.h"
#include "service/OutgoingFixture.h"
#include "service/ServiceThread.h"
#include "store/TableCodes.h"

namespace svctest {
namespace {

using namespace std::chrono_literals;

// Received messages take identifiers from 1000 on, apart from the queued rows' own.
#define BUILD_OR_RETURN_ON_SKIP()                                             \
  Build();                                                                    \
  if (IsSkipped() || HasFatalFailure()) return;                               \
  store->other().Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = 1000, \"ID_DET\" = 10000")

void ServerScript(const std::string& action) {
  const std::string command = "bash '" + std::string(TRALVIK_SOURCE_DIR) + "/scripts/servers/postgres.sh' " + action +
                              " '" + testenv::Get("TRALVIK_TEST_PG_STATE") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class DatabaseRestartTest : public OutgoingFixture {
 protected:
  void SetUp() override { TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_STATE"); }
  void TearDown() override {
    StopService();
    service::SetMinuteForTesting(0ms);
  }

  // Outgoing rows and incoming messages, each with its own address or subject.
  void QueueOutgoing(RawConnection& sql, int id) {
    sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (" + std::to_string(id) + ", 'Wychodząca " +
             std::to_string(id) + "', 0)");
    sql.Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (" + std::to_string(1000 + id) +
             ", " + std::to_string(id) + ", 1, '" + Address("to-" + std::to_string(id)) + "')");
  }
  std::string IncomingSubject(int n) const { return "Przychodząca " + std::to_string(n) + " " + token; }
  void DeliverIncoming(int n) {
    mailsys::MaildirDrop::Deliver(dir / "inbox", "From: someone@example.test\nTo: gateway@example.test\nSubject: " +
                                                     IncomingSubject(n) + "\n\nText " + std::to_string(n) + "\n");
  }

  // Runs the real service thread, cycle after cycle without a pause.
  void StartService() {
    params->m_nInterval = 0;
    service::SetMinuteForTesting(60ms);  // the first reconnect pause is a 60th of it
    thread = std::thread([this] { ServiceThreadProc(params.get()); });
  }
  void StopService() {
    if (!thread.joinable()) return;
    params->m_gate.Shutdown();
    thread.join();
  }

  // Waits until done() holds, at most `limit`.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }

  // What the store and the SMTP server hold in the end, read over a connection of the test's own
  // (the store's was cut by the restart): every outgoing row sent once and marked 1, every
  // incoming message stored once.
  void ExpectEachOnce(int outgoing, int incoming) {
    RawConnection sql(store->connect());
    for (int id = 1; id <= outgoing; ++id) {
      SCOPED_TRACE("outgoing row " + std::to_string(id));
      EXPECT_EQ(sql.Number("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = " + std::to_string(id)), 1);
      EXPECT_EQ(ReceivedBy(Address("to-" + std::to_string(id))).size(), 1u);
    }
    for (int n = 1; n <= incoming; ++n) {
      SCOPED_TRACE(IncomingSubject(n));
      EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 2 AND \"TEMAT\" = '" +
                           IncomingSubject(n) + "'"),
                1);
    }
  }
  bool AllDone(int outgoing, int incoming) {
    try {
      RawConnection sql(store->connect());
      return sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 1") == outgoing &&
             sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 2") >= incoming;
    } catch (const std::exception&) {
      return false;  // the server is still down
    }
  }
  int Count(const std::string& words) {
    int n = 0;
    for (const auto& failure : observer.Failures()) n += failure.find(words) != std::string::npos;
    return n;
  }

  std::thread thread;
};

TEST_P(DatabaseRestartTest, StoppedAndStartedAgainBetweenTwoCycles) {
  BUILD_OR_RETURN_ON_SKIP();
  for (int i = 1; i <= 3; ++i) QueueOutgoing(store->other(), i), DeliverIncoming(i);
  StartService();
  ASSERT_TRUE(WaitFor([&] { return AllDone(3, 3); }));

  ServerScript("stop");
  for (int i = 4; i <= 6; ++i) DeliverIncoming(i);
  // Down for several attempts to open it again, each after a longer pause.
  ASSERT_TRUE(WaitFor([&] { return Count("cannot open it again") >= 3; }));
  ServerScript("restart");
  {
    RawConnection sql(store->connect());
    for (int i = 4; i <= 6; ++i) QueueOutgoing(sql, i);
  }
  ASSERT_TRUE(WaitFor([&] { return AllDone(6, 6); }));
  StopService();
  ExpectEachOnce(6, 6);
  EXPECT_GE(Count("the connection is opened again"), 1);
}

TEST_P(DatabaseRestartTest, RestartedInTheMiddleOfEachPass) {
  BUILD_OR_RETURN_ON_SKIP();
  for (int i = 1; i <= 4; ++i) QueueOutgoing(store->other(), i), DeliverIncoming(i);
  // The second status write of the outgoing pass, then the second head row of the incoming pass,
  // each meet a server that is restarting.
  std::atomic<int> statusWrites{0}, headInserts{0};
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (sql.starts_with("UPDATE") && sql.find("SRVHEAD") != std::string::npos && ++statusWrites == 2)
      ServerScript("restart");
    if (sql.starts_with("INSERT") && sql.find("SRVHEAD") != std::string::npos && ++headInserts == 2)
      ServerScript("restart");
  });
  StartService();
  ASSERT_TRUE(WaitFor([&] { return headInserts >= 2 && AllDone(4, 4); }));
  StopService();
  db.SetBeforeExecuteForTesting({});
  ExpectEachOnce(4, 4);
  EXPECT_GE(statusWrites.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, DatabaseRestartTest, ::testing::Values(Driver::PostgreSQL), testdb::DriverParamName);

}  // namespace
}  // namespace svctest
