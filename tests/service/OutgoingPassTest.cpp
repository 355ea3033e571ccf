// The outgoing pass against a real store and a real SMTP server: what the server received and
// what the rows' STATUS became.
#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "service/OutgoingFixture.h"
#include "service/ServiceThread.h"
#include "store/TableCodes.h"

namespace svctest {
namespace {

using namespace std::chrono_literals;

#define BUILD_OR_RETURN(...)                    \
  Build(__VA_ARGS__);                           \
  if (IsSkipped() || HasFatalFailure()) return

struct Detail {
  double typ;
  std::string fname = {};  // an address, or a note file name under notes/ (see noteText)
  std::optional<std::string> noteText = std::nullopt;  // written to the note file; nullopt: no file
};

struct HeadCase {
  const char* what;  // the fault the row catches
  std::string subject;
  std::vector<Detail> details;
  std::string status;  // STATUS after the pass
  bool sent;
  std::vector<std::string> to = {}, cc = {}, bcc = {};  // expected recipients when sent (Address() names)
  std::string body = {};                                // expected note text when sent (LF line ends)
};

class OutgoingPassTest : public OutgoingFixture {};

// One queue, one pass: each row is a case of the pass, and each row is checked on its own.
TEST_P(OutgoingPassTest, SendsEveryQueuedMessageOnceAndMarksIt) {
  BUILD_OR_RETURN();
  const std::string crlf = "First line\r\nSecond line\r\n";
  const std::string polish = "Zażółć gęślą jaźń\r\nDruga linia\r\n";
  const std::vector<HeadCase> cases = {
      {"plain message: To, Cc and Bcc in the envelope, Bcc in no header", "Zwykła wiadomość",
       {{1, "to"}, {2, "cc"}, {3, "bcc"}, {4, "n1.txt", crlf}}, "1", true, {"to"}, {"cc"}, {"bcc"},
       "First line\nSecond line\n"},
      {"no detail rows: neither composed nor changed", "Bez szczegółów", {}, "0", false},
      {"only copy and blind-copy recipients: not sent, stays queued", "Tylko kopie",
       {{2, "cc"}, {3, "bcc"}, {4, "n3.txt", crlf}}, "0", false},
      {"TYP 1.7 counts as a primary recipient (truncation toward zero)", "Typ ułamkowy",
       {{1.7, "to"}, {4, "n4.txt", polish}}, "1", true, {"to"}, {}, {}, "Zażółć gęślą jaźń\nDruga linia\n"},
      {"two note rows: the one read last counts", "Dwie notatki",
       {{1, "to"}, {4, "n5a.txt", std::string("first note\r\n")}, {4, "n5b.txt", std::string("second note\r\n")}}, "1",
       true, {"to"}, {}, {}, "second note\n"},
      {"a note file that does not exist: not sent with an empty text, stays queued for another attempt", "Brak pliku",
       {{1, "to"}, {4, "missing.txt"}}, "0", false},
      {"no note row: no note text", "Bez notatki", {{1, "to"}}, "1", true, {"to"}, {}, {}, ""},
      {"originator, attachment, 6 and negative codes are passed over", "Załączniki",
       {{0, "orig"}, {1, "to"}, {5, "/etc/hostname"}, {6, "six"}, {-1, "minus"}, {4, "n8.txt", crlf}}, "1", true,
       {"to"}, {}, {}, "First line\nSecond line\n"},
      {"a refused recipient marks the row 4", "Odrzucony", {{1, "refuse"}, {4, "n9.txt", crlf}}, "4", false},
      {"the row after a refused one is still sent", "Po odrzuconym", {{1, "to"}, {2, "cc"}}, "1", true, {"to"}, {"cc"},
       {}, ""},
      {"two primary recipients", "Dwóch odbiorców", {{1, "to"}, {1, "to2"}}, "1", true, {"to", "to2"}, {}, {}, ""},
  };

  // Each row gets its own addresses: who-<row>-<token>@example.test.
  auto addr = [&](std::size_t row, const std::string& who) { return Address(who + "-" + std::to_string(row)); };
  int detailId = 1000;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    store->QueueHead(id, cases[i].subject);
    for (const Detail& d : cases[i].details) {
      std::string fname = d.fname;
      if (DoubleToInt32(d.typ) == TYP_NOTE_FILE) fname = d.noteText ? Note(d.fname, *d.noteText) : (dir / d.fname).string();
      else if (d.typ > -2 && d.typ < 4) fname = addr(i, d.fname);
      store->AddDetail(detailId++, id, d.typ, fname);
    }
  }
  // Rows that are not queued are never selected.
  store->QueueHead(100, "Wysłana już", STATUS_SENT);
  store->AddDetail(5000, 100, 1, addr(100, "to"));
  store->QueueHead(101, "Nieudana", STATUS_FAILED);
  store->AddDetail(5001, 101, 1, addr(101, "to"));

  RunOutgoingPass(*ctx);

  EXPECT_FALSE(ctx->head.IsOpen());
  EXPECT_FALSE(ctx->det.IsOpen());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HeadCase& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(store->Status(static_cast<int>(i) + 1), c.status);
    std::vector<ReceivedMail> mails;
    for (auto& m : Received())
      if (std::any_of(m.envelopeRecipients.begin(), m.envelopeRecipients.end(),
                      [&](const std::string& r) { return r.find("-" + std::to_string(i) + "-") != std::string::npos; }))
        mails.push_back(m);
    if (!c.sent) {
      EXPECT_TRUE(mails.empty());
      continue;
    }
    ASSERT_EQ(mails.size(), 1u);
    const ReceivedMail& m = mails[0];
    std::vector<std::string> envelope, to, cc;
    for (const auto& w : c.to) envelope.push_back(addr(i, w)), to.push_back(addr(i, w));
    for (const auto& w : c.cc) envelope.push_back(addr(i, w)), cc.push_back(addr(i, w));
    for (const auto& w : c.bcc) envelope.push_back(addr(i, w));
    auto sorted = [](std::vector<std::string> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(m.envelopeRecipients), sorted(envelope));
    EXPECT_EQ(m.to, to);
    EXPECT_EQ(m.cc, cc);
    EXPECT_EQ(m.HasHeader("Cc"), !cc.empty());
    EXPECT_FALSE(m.HasHeader("Bcc"));
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.noteText, c.body);
    EXPECT_EQ(m.envelopeFrom, "gateway-" + token + "@tralvik.test");
  }
  // Plain ASCII text travels as it was written, CRLF line ends included.
  const auto plain = ReceivedBy(addr(0, "to"));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].rawBody.substr(0, crlf.size()), crlf);

  EXPECT_EQ(store->Status(100), "1");
  EXPECT_EQ(store->Status(101), "4");
  EXPECT_TRUE(ReceivedBy(addr(100, "to")).empty());
  EXPECT_TRUE(ReceivedBy(addr(101, "to")).empty());
  EXPECT_EQ(ctx->summary.sent, 7);
  EXPECT_EQ(ctx->summary.failed, 1);
  EXPECT_EQ(tones.Count(800), 0u);

  // A second pass finds nothing new to send: the rows left at 0 are examined again, unsent.
  RunOutgoingPass(*ctx);
  EXPECT_EQ(Received().size(), 7u);
}

TEST_P(OutgoingPassTest, EmptyQueueOpensAndClosesAndSendsNothing) {
  BUILD_OR_RETURN();
  RunOutgoingPass(*ctx);
  EXPECT_FALSE(ctx->head.IsOpen());
  EXPECT_FALSE(ctx->det.IsOpen());
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(observer.Failures().empty());
  EXPECT_EQ(ctx->summary.sent + ctx->summary.failed, 0);
}

// A stop request that arrives while a message is being composed and sent: that message still
// goes out and its status is written; no further row is handled. The request is made from the
// store's statement hook as the pass writes the first message's status.
TEST_P(OutgoingPassTest, StopDuringAMessageFinishesItAndHandlesNoMore) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Pierwsza");
  store->AddDetail(10, 1, 1, Address("first"));
  store->AddDetail(11, 1, 4, Note("first.txt", "the first message\r\n"));
  store->QueueHead(2, "Druga");
  store->AddDetail(20, 2, 1, Address("second"));
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    // Head 1's status, written after that head's stop test.
    if (sql.rfind("UPDATE", 0) == 0 && sql.find("SRVHEAD") != std::string::npos) params->m_bStop = true;
  });
  RunOutgoingPass(*ctx);
  db.SetBeforeExecuteForTesting({});

  EXPECT_TRUE(params->m_bStop);
  EXPECT_EQ(store->Status(1), "1");
  EXPECT_EQ(store->Status(2), "0");
  const auto first = ReceivedBy(Address("first"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].noteText, "the first message\n");
  EXPECT_TRUE(ReceivedBy(Address("second")).empty());
  EXPECT_FALSE(ctx->head.IsOpen());
}

// Another writer changes the row between the pass's read and its status write: the write is
// refused, the row is read again and the status is written onto what that writer left.
TEST_P(OutgoingPassTest, StatusWriteRefusedByAConcurrentChangeIsWrittenOntoIt) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Zmieniana");
  store->AddDetail(10, 1, 1, Address("to"));
  store->QueueHead(2, "Następna");
  store->AddDetail(20, 2, 1, Address("next"));
  bool changed = false;
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (changed || sql.rfind("UPDATE", 0) != 0) return;
    changed = true;
    store->other().Exec("UPDATE \"SRVHEAD\" SET \"TEMAT\" = 'zmienione przez klienta' WHERE \"ID\" = 1");
  });
  RunOutgoingPass(*ctx);
  db.SetBeforeExecuteForTesting({});

  EXPECT_TRUE(changed);
  EXPECT_EQ(store->Status(1), "1");
  const auto rows = store->other().Rows("SELECT \"TEMAT\" FROM \"SRVHEAD\" WHERE \"ID\" = 1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].value_or(""), "zmienione przez klienta");
  EXPECT_EQ(tones.Count(800), 1u);  // one refused write, one tone
  EXPECT_EQ(ReceivedBy(Address("to")).size(), 1u);
  EXPECT_EQ(store->Status(2), "1");
  EXPECT_EQ(ReceivedBy(Address("next")).size(), 1u);
  EXPECT_TRUE(ctx->outgoing.unwrittenStatus.empty());
}

// The row is deleted between the send and the status write: there is nothing left to mark, and
// the pass does not retry without end.
TEST_P(OutgoingPassTest, RowDeletedBeforeTheStatusWriteIsLeftAlone) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Usuwana");
  store->AddDetail(10, 1, 1, Address("to"));
  bool deleted = false;
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (deleted || sql.rfind("UPDATE", 0) != 0) return;
    deleted = true;
    store->other().Exec("DELETE FROM \"SRVHEAD\" WHERE \"ID\" = 1");
  });
  RunOutgoingPass(*ctx);
  db.SetBeforeExecuteForTesting({});
  EXPECT_TRUE(deleted);
  EXPECT_EQ(store->Status(1), "gone");
  EXPECT_EQ(ReceivedBy(Address("to")).size(), 1u);
  EXPECT_TRUE(ctx->outgoing.unwrittenStatus.empty());
}

// Another writer holds the tables for a while: each refused write sounds the tone, and the
// status is written once the store accepts it again. On PostgreSQL the write waits for the lock
// instead of being refused.
TEST_P(OutgoingPassTest, StatusWrittenOnceTheStoreAcceptsItAgain) {
  BUILD_OR_RETURN(100);
  store->QueueHead(1, "Zablokowana");
  store->AddDetail(10, 1, 1, Address("to"));
  RawConnection locker(store->connect());
  bool locked = false;
  std::thread release;
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (locked || sql.rfind("UPDATE", 0) != 0) return;
    locked = true;
    if (GetParam() == Driver::SQLite) {
      locker.Exec("BEGIN IMMEDIATE");
      release = std::thread([&] {
        std::this_thread::sleep_for(600ms);
        locker.Exec("COMMIT");
      });
    } else {
      locker.Exec("BEGIN");
      locker.Exec("LOCK TABLE \"SRVHEAD\" IN ACCESS EXCLUSIVE MODE");
      release = std::thread([&] {
        std::this_thread::sleep_for(600ms);
        locker.Exec("COMMIT");
      });
    }
  });
  const auto start = std::chrono::steady_clock::now();
  RunOutgoingPass(*ctx);
  db.SetBeforeExecuteForTesting({});
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(store->Status(1), "1");
  EXPECT_EQ(ReceivedBy(Address("to")).size(), 1u);
  if (GetParam() == Driver::SQLite) {
    EXPECT_GE(tones.Count(800), 1u);
  }
  EXPECT_TRUE(ctx->outgoing.unwrittenStatus.empty());
}

// When the detail record set cannot be opened the head one, already open, is closed again, and
// nothing is sent or changed.
TEST_P(OutgoingPassTest, DetailsThatCannotBeOpenedCloseTheHeadsToo) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Bez tabeli szczegółów");
  store->other().Exec("DROP TABLE \"SRVDET\"");
  RunOutgoingPass(*ctx);
  EXPECT_FALSE(ctx->head.IsOpen());
  EXPECT_FALSE(ctx->det.IsOpen());
  EXPECT_EQ(store->Status(1), "0");
  EXPECT_FALSE(observer.Failures().empty());
  EXPECT_TRUE(Received().empty());
}

// PostgreSQL's varchar(255) counts characters: 150 Polish letters are 300 bytes, which the
// database accepts from a client and the pass must read whole.
TEST_P(OutgoingPassTest, A150LetterPolishSubjectIsReadAndSent) {
  BUILD_OR_RETURN();
  std::string subject;
  for (int i = 0; i < 150; ++i) subject += "ż";
  store->QueueHead(1, subject);
  store->AddDetail(10, 1, 1, Address("to"));
  RunOutgoingPass(*ctx);
  EXPECT_TRUE(observer.Failures().empty()) << observer.Failures()[0];
  EXPECT_EQ(store->Status(1), "1");
  const auto sent = ReceivedBy(Address("to"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].subject, subject);
}

// A client updates a queued row while its message is being sent, on tables without a declared
// key. The row is still found by its ID (PostgreSQL's ctid would have moved with the update):
// the status is written onto the client's change, and the message goes out once.
TEST_P(OutgoingPassTest, OnATableWithoutAKeyARowUpdatedDuringItsSendIsSentOnceAndMarked) {
  BUILD_OR_RETURN();
  store->DropPrimaryKeys();
  store->QueueHead(1, "Bez klucza");
  store->AddDetail(10, 1, 1, Address("to"));
  bool changed = false;
  db.SetBeforeExecuteForTesting([&](const std::string& sql) {
    if (changed || sql.rfind("UPDATE", 0) != 0) return;
    changed = true;
    store->other().Exec("UPDATE \"SRVHEAD\" SET \"DATA\" = '2026/12/16 05:00' WHERE \"ID\" = 1");
  });
  RunOutgoingPass(*ctx);
  RunOutgoingPass(*ctx);  // a second pass must find nothing queued
  db.SetBeforeExecuteForTesting({});

  EXPECT_TRUE(changed);
  EXPECT_EQ(store->Status(1), "1");
  EXPECT_EQ(store->other().Value("SELECT \"DATA\" FROM \"SRVHEAD\"").value_or(""), "2026/12/16 05:00");
  EXPECT_EQ(ReceivedBy(Address("to")).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, OutgoingPassTest, ::testing::Values(Driver::SQLite, Driver::PostgreSQL),
                         testdb::DriverParamName);

// The whole service thread with its real passes: one cycle sends the queue and reports its
// counts, then the thread sleeps, not busy, until it is shut down.
TEST_P(OutgoingPassTest, ServiceThreadRunsTheRealPassesAndReportsTheCycle) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Pierwsza");
  store->AddDetail(10, 1, 1, Address("one"));
  store->QueueHead(2, "Druga");
  store->AddDetail(20, 2, 1, Address("refuse"));
  params->m_nInterval = 1000;
  int exitCode = -2;
  std::thread thread([&] { exitCode = ServiceThreadProc(params.get()); });
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (observer.Cycles().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  while (params->m_bBusy && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(params->m_bBusy);
  params->m_bStop = true;
  params->m_gate.Shutdown();
  thread.join();
  EXPECT_EQ(exitCode, 0);
  const auto cycles = observer.Cycles();
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].sent, 1);
  EXPECT_EQ(cycles[0].failed, 1);
  EXPECT_EQ(store->Status(1), "1");
  EXPECT_EQ(store->Status(2), "4");
  EXPECT_EQ(tones.Tones(), (std::vector<RecordedTone>{{600, 100}}));
}

// The first queued row cannot be read (its subject is longer than a text column may hold;
// PostgreSQL keeps such a subject only in a wider column, as a client's own table may have):
// the open raises on it, and the pass passes it over and still sends the rest, in every pass.
TEST_P(OutgoingPassTest, AnUnreadableFirstQueuedRowDoesNotHoldUpTheQueue) {
  BUILD_OR_RETURN();
  if (GetParam() == Driver::PostgreSQL) store->other().Exec("ALTER TABLE \"SRVHEAD\" ALTER COLUMN \"TEMAT\" TYPE text");
  store->QueueHead(1, std::string(1100, 'x'));
  store->AddDetail(10, 1, 1, Address("one"));
  store->QueueHead(2, "Druga");
  store->AddDetail(20, 2, 1, Address("two"));

  RunOutgoingPass(*ctx);
  EXPECT_EQ(store->Status(1), "0");
  EXPECT_EQ(store->Status(2), "1");
  EXPECT_EQ(ReceivedBy(Address("two")).size(), 1u);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_FALSE(ctx->det.IsOpen());
  EXPECT_FALSE(ctx->head.IsOpen());
  const auto failures = observer.Failures();
  EXPECT_FALSE(failures.empty());
  for (const auto& failure : failures)  // passed over, the pass not ended
    EXPECT_NE(failure.find("a queued row that cannot be read"), std::string::npos) << failure;

  store->QueueHead(3, "Trzecia");
  store->AddDetail(30, 3, 1, Address("three"));
  RunOutgoingPass(*ctx);
  EXPECT_EQ(store->Status(1), "0");
  EXPECT_EQ(store->Status(3), "1");
  EXPECT_EQ(ReceivedBy(Address("three")).size(), 1u);
  EXPECT_EQ(Received().size(), 2u);
}

// Checks that only SQLite can show: it keeps text longer than the declared 255 bytes, and a
// writer holding its lock makes every other writer's update fail.
class OutgoingSqliteTest : public OutgoingFixture {};

// Rows that the record sets cannot read are passed over; every other queued message still goes
// out.
TEST_P(OutgoingSqliteTest, RowsThatCannotBeReadArePassedOver) {
  BUILD_OR_RETURN();
  const std::string tooLong(1100, 'x');
  store->QueueHead(1, "Pierwsza");
  store->AddDetail(10, 1, 1, Address("one"));
  store->QueueHead(2, tooLong);
  store->AddDetail(20, 2, 1, Address("two"));
  store->QueueHead(3, tooLong);  // two in a row
  store->AddDetail(30, 3, 1, Address("three"));
  store->QueueHead(4, "Czwarta, z nieczytelnym szczegółem");
  store->AddDetail(40, 4, 1, Address("four"));
  store->AddDetail(41, 4, 2, std::string(1100, 'y') + "@example.test");
  store->QueueHead(5, "Piąta");
  store->AddDetail(50, 5, 1, Address("five"));
  store->QueueHead(6, tooLong);  // the last row
  store->AddDetail(60, 6, 1, Address("six"));

  RunOutgoingPass(*ctx);

  EXPECT_EQ(store->Status(1), "1");
  EXPECT_EQ(store->Status(2), "0");
  EXPECT_EQ(store->Status(3), "0");
  EXPECT_EQ(store->Status(4), "0");  // its message could not be composed: stays queued
  EXPECT_EQ(store->Status(5), "1");
  EXPECT_EQ(store->Status(6), "0");
  EXPECT_EQ(ReceivedBy(Address("one")).size(), 1u);
  EXPECT_EQ(ReceivedBy(Address("five")).size(), 1u);
  EXPECT_EQ(Received().size(), 2u);
  EXPECT_FALSE(ctx->head.IsOpen());
  EXPECT_GE(observer.Failures().size(), 4u) << ::testing::PrintToString(observer.Failures());
}

// A store that refuses every write for longer than the retry limit: the pass gives up on the
// status after the limit (the thread is not busy without end), keeps it, sends nothing more, and
// writes it first thing in a later pass. No message goes out twice.
TEST_P(OutgoingSqliteTest, StatusStillRefusedIsKeptAndWrittenFirstLater) {
  BUILD_OR_RETURN(100);
  ctx->outgoing.statusRetryLimit = 400ms;
  for (int id = 1; id <= 3; ++id) {
    store->QueueHead(id, "Wiadomość " + std::to_string(id));
    store->AddDetail(10 * id, id, 1, Address("to" + std::to_string(id)));
  }
  RawConnection locker(store->connect());
  locker.Exec("BEGIN IMMEDIATE");

  const auto start = std::chrono::steady_clock::now();
  RunOutgoingPass(*ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(ReceivedBy(Address("to1")).size(), 1u);
  EXPECT_EQ(Received().size(), 1u);  // nothing more sent while statuses cannot be recorded
  EXPECT_EQ(ctx->outgoing.unwrittenStatus, (std::map<double, int>{{1.0, STATUS_SENT}}));
  EXPECT_GE(tones.Count(800), 2u);
  EXPECT_FALSE(ctx->head.IsOpen());

  // Still refused: the kept status is tried first, and again nothing is sent.
  RunOutgoingPass(*ctx);
  EXPECT_EQ(Received().size(), 1u);
  EXPECT_EQ(ctx->outgoing.unwrittenStatus.size(), 1u);

  locker.Exec("COMMIT");
  tones.Clear();
  RunOutgoingPass(*ctx);
  EXPECT_TRUE(ctx->outgoing.unwrittenStatus.empty());
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(store->Status(id), "1") << id;
    EXPECT_EQ(ReceivedBy(Address("to" + std::to_string(id))).size(), 1u) << id;  // once each
  }
  EXPECT_EQ(tones.Count(800), 0u);
}

// A kept status whose row another writer deleted or took out of the queue is dropped: nothing
// is left to write, and the row is not sent.
TEST_P(OutgoingSqliteTest, KeptStatusOfARowNoLongerQueuedIsDropped) {
  BUILD_OR_RETURN();
  store->QueueHead(1, "Usunięta");
  store->QueueHead(2, "Zmieniona");
  store->AddDetail(20, 2, 1, Address("two"));
  ctx->outgoing.unwrittenStatus = {{1.0, STATUS_SENT}, {2.0, STATUS_FAILED}, {3.0, STATUS_SENT}};
  store->other().Exec("DELETE FROM \"SRVHEAD\" WHERE \"ID\" = 1");
  RunOutgoingPass(*ctx);
  EXPECT_TRUE(ctx->outgoing.unwrittenStatus.empty());
  EXPECT_EQ(store->Status(2), "4");  // the kept status, not a second send
  EXPECT_TRUE(Received().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, OutgoingSqliteTest, ::testing::Values(Driver::SQLite), testdb::DriverParamName);

}  // namespace
}  // namespace svctest
