// A failure at any step of storing one message ends that message only: the other messages are
// stored, the failed one stays unread and is stored whole at the next cycle, and no head row
// ever lacks its detail rows or its note file. Faults are real failures of the real parts: a
// trigger that refuses one insert or the counter update, a directory where the note file should
// go, and the mail system's own fault hook for the marking and the reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "IncomingHarness.h"

namespace fs = std::filesystem;

namespace {

using namespace incoming;

// Three messages in delivery order. From empty counters the second one (2 recipients and an
// attachment) gets head 2 and details 5 to 9: note file 5, originator 6, recipients 7 and 8,
// attachment 9. The others have one recipient and an attachment, 4 details each.
void DeliverThree(Harness& h) {
  for (int i = 0; i < 3; ++i) {
    testmail::Message m;
    m.subject = "Wiadomość " + std::to_string(i);
    m.to = {"biuro@example.com"};
    if (i == 1) m.cc = {"kopia@example.com"};
    m.attachmentName = "plik" + std::to_string(i) + ".bin";
    m.attachmentBytes = "bajty " + std::to_string(i);
    h.Deliver(m);
  }
}

std::string Trigger(const std::string& table, const std::string& when) {
  return "CREATE TRIGGER \"FAULT\" BEFORE " + std::string(table == "MAXY" ? "UPDATE" : "INSERT") + " ON \"" + table +
         "\" WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'injected fault'); END";
}

struct Fault {
  const char* step;       // words that the failure report names
  std::function<void(Harness&)> inject;
  std::function<void(Harness&)> remove;
  const char* failedSubject;
  bool storedBeforeFailing;  // the marking fails after the head row is in
};

void DropTrigger(Harness& h) { h.Sql().Exec("DROP TRIGGER \"FAULT\""); }

std::vector<Fault> Faults() {
  auto trigger = [](std::string table, std::string when) {
    return [table, when](Harness& h) { h.Sql().Exec(Trigger(table, when)); };
  };
  return {
      // AllocateIds gives up after its bounded attempts: only this message asks for 5 details.
      {"identifier allocation", trigger("MAXY", "NEW.\"ID_DET\" - OLD.\"ID_DET\" = 5"), DropTrigger, "Wiadomość 1", false},
      // A directory where the note file must go: the file cannot be created.
      {"note file", [](Harness& h) { fs::create_directories(h.notes / "5.tvk"); },
       [](Harness& h) { fs::remove(h.notes / "5.tvk"); }, "Wiadomość 1", false},
      {"SRVDET ID 5: note-file row insert", trigger("SRVDET", "NEW.\"ID\" = 5"), DropTrigger, "Wiadomość 1", false},
      {"SRVDET ID 6: originator row insert", trigger("SRVDET", "NEW.\"ID\" = 6"), DropTrigger, "Wiadomość 1", false},
      {"SRVDET ID 8: recipient row insert", trigger("SRVDET", "NEW.\"ID\" = 8"), DropTrigger, "Wiadomość 1", false},
      {"SRVDET ID 9: attachment row insert", trigger("SRVDET", "NEW.\"ID\" = 9"), DropTrigger, "Wiadomość 1", false},
      {"SRVHEAD ID 2: head row insert", trigger("SRVHEAD", "NEW.\"ID\" = 2"), DropTrigger, "Wiadomość 1", false},
      // The mail system's hooks hit the next call: the first message.
      {"marking read", [](Harness&) { mailsys::testing::FailNext("MarkRead"); }, [](Harness&) {}, "Wiadomość 0", true},
      {"incoming message 0", [](Harness&) { mailsys::testing::FailNext("Read"); }, [](Harness&) {}, "Wiadomość 0", false},
      {"attachment 0", [](Harness&) { mailsys::testing::FailNext("Attachment"); }, [](Harness&) {}, "Wiadomość 0", false},
  };
}

TEST(IncomingFailureTest, AFailureAtAnyStepEndsThatMessageOnlyAndTheNextCycleStoresItWhole) {
  for (const Fault& fault : Faults()) {
    SCOPED_TRACE(fault.step);
    Harness h(Where{StoreKind::SQLite, InboxKind::Maildir});
    INCOMING_START(h);
    DeliverThree(h);
    fault.inject(h);

    const CycleSummary first = h.Pass();
    EXPECT_EQ(first.stored, 2);
    EXPECT_EQ(first.storeFailures, 1);
    ASSERT_EQ(h.observer.failures.size(), 1u);
    EXPECT_NE(h.observer.failures[0].find(fault.step), std::string::npos) << h.observer.failures[0];
    EXPECT_EQ(h.Unread(), 1);
    {
      auto& sql = h.Sql();
      const auto subjects = CheckEveryHeadIsWhole(sql);
      EXPECT_EQ(subjects.count(fault.failedSubject), fault.storedBeforeFailing ? 1u : 0u);
      EXPECT_EQ(subjects.size(), fault.storedBeforeFailing ? 3u : 2u);
      // A message's rows commit together or not at all: no detail row lacks its head row.
      const auto orphans = sql.Rows(
          "SELECT COUNT(*) FROM \"SRVDET\" WHERE \"ID_HEAD\" NOT IN (SELECT \"ID\" FROM \"SRVHEAD\")");
      EXPECT_EQ(*orphans[0][0], "0");
    }

    fault.remove(h);
    h.observer.failures.clear();
    const CycleSummary second = h.Pass();
    EXPECT_EQ(second.stored, 1);
    EXPECT_EQ(second.storeFailures, 0);
    EXPECT_TRUE(h.observer.failures.empty());
    EXPECT_EQ(h.Unread(), 0);
    auto& sql = h.Sql();
    const auto subjects = CheckEveryHeadIsWhole(sql);
    // A message whose marking failed was stored, and is stored again: a copy is the price of
    // never losing one.
    EXPECT_EQ(subjects.count(fault.failedSubject), fault.storedBeforeFailing ? 2u : 1u);
    EXPECT_EQ(subjects.count("Wiadomość 0") + subjects.count("Wiadomość 1") + subjects.count("Wiadomość 2"),
              fault.storedBeforeFailing ? 4u : 3u);
    // The failed message's second storing is whole: its recipients and attachment are there.
    const auto heads = sql.Rows("SELECT MAX(\"ID\") FROM \"SRVHEAD\" WHERE \"TEMAT\" = '" +
                                 std::string(fault.failedSubject) + "'");
    const auto rows = Details(sql, "\"ID_HEAD\" = " + *heads[0][0]);
    EXPECT_EQ(rows.size(), std::string(fault.failedSubject) == "Wiadomość 1" ? 5u : 4u);
    EXPECT_EQ(rows.back().typ, 5);
    EXPECT_TRUE(fs::is_regular_file(rows.back().fname)) << rows.back().fname;
  }
}

TEST(IncomingFailureTest, TablesThatCannotBeOpenedStoreNothingAndMarkNothing) {
  Harness h(Where{StoreKind::SQLite, InboxKind::Maildir});
  INCOMING_START(h);
  DeliverThree(h);
  h.Sql().Exec("ALTER TABLE \"SRVDET\" RENAME TO \"SRVDET_AWAY\"");

  const CycleSummary s = h.Pass();
  EXPECT_EQ(s.stored, 0);
  EXPECT_EQ(h.Unread(), 3);
  ASSERT_EQ(h.observer.failures.size(), 1u);
  EXPECT_NE(h.observer.failures[0].find("opening SRVHEAD and SRVDET"), std::string::npos);
  auto& sql = h.Sql();
  EXPECT_EQ(h.Number("SELECT \"ID_HEAD\" + \"ID_DET\" FROM \"MAXY\""), 0);  // nothing reserved
  EXPECT_TRUE(fs::is_empty(h.notes));

  sql.Exec("ALTER TABLE \"SRVDET_AWAY\" RENAME TO \"SRVDET\"");
  h.observer.failures.clear();
  EXPECT_EQ(h.Pass().stored, 3);
  EXPECT_EQ(h.Unread(), 0);
}

TEST(IncomingFailureTest, AFailedMarkingOnImapLeavesTheMessageUnreadOnTheServer) {
  Harness h(Where{StoreKind::SQLite, InboxKind::Imap});
  INCOMING_START(h);
  DeliverThree(h);
  mailsys::testing::FailNext("MarkRead");
  const CycleSummary s = h.Pass();
  EXPECT_EQ(s.stored, 2);
  EXPECT_EQ(s.storeFailures, 1);
  EXPECT_EQ(h.Unread(), 1);
  EXPECT_EQ(h.Pass().stored, 1);
  EXPECT_EQ(h.Unread(), 0);
}

TEST(IncomingFailureTest, AStopRequestBeforeAMessageStoresNoFurtherOne) {
  Harness h(Where{StoreKind::SQLite, InboxKind::Maildir});
  INCOMING_START(h);
  DeliverThree(h);
  h.ctx().params.m_bStop = true;
  EXPECT_EQ(h.Pass().stored, 0);
  EXPECT_EQ(h.Unread(), 3);
  EXPECT_TRUE(h.observer.failures.empty());
}

}  // namespace

namespace {

TEST(IncomingFailureTest, ANotePathLongerThanTheColumnIsRefusedNotCut) {
  Harness h(Where{StoreKind::SQLite, InboxKind::Maildir});
  INCOMING_START(h);
  // A cut path would name a file that does not exist; the message waits until the directory is
  // one whose paths fit.
  const fs::path deep = h.notes / std::string(120, 'n') / std::string(120, 'm');
  fs::create_directories(deep);
  h.ctx().tempDir = deep.string() + "/";
  testmail::Message m;
  m.subject = "Długa ścieżka";
  h.Deliver(m);

  EXPECT_EQ(h.Pass().storeFailures, 1);
  ASSERT_EQ(h.observer.failures.size(), 1u);
  EXPECT_NE(h.observer.failures[0].find("note file path is longer than 255 bytes"), std::string::npos)
      << h.observer.failures[0];
  EXPECT_TRUE(fs::is_empty(deep));
  EXPECT_EQ(h.Number("SELECT COUNT(*) FROM \"SRVDET\""), 0);
  EXPECT_EQ(h.Unread(), 1);

  h.ctx().tempDir = h.notes.string() + "/";
  EXPECT_EQ(h.Pass().stored, 1);
}

}  // namespace
