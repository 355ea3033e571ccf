// The incoming pass against the real store (SQLite and PostgreSQL through their ODBC drivers)
// and real mailboxes (a Maildir, and a Dovecot IMAP mailbox): what it stores, in which order,
// with which identifiers, and what becomes of a message whose storing fails at any step.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "IncomingHarness.h"

namespace fs = std::filesystem;

namespace {

using namespace incoming;

class IncomingPassTest : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    harness = std::make_unique<Harness>(GetParam());
    INCOMING_START(*harness);
  }
  std::unique_ptr<Harness> harness;
};

TEST_P(IncomingPassTest, NoUnreadMessageReservesNothingAndWritesNothing) {
  const CycleSummary s = harness->Pass();
  EXPECT_EQ(s.stored, 0);
  EXPECT_EQ(harness->Number("SELECT \"ID_HEAD\" + \"ID_DET\" FROM \"MAXY\""), 0);
  EXPECT_EQ(harness->Number("SELECT COUNT(*) FROM \"SRVDET\""), 0);
  EXPECT_TRUE(fs::is_empty(harness->notes));
  EXPECT_TRUE(harness->observer.failures.empty());
  // Both tables were closed again: another pass opens them afresh.
  EXPECT_FALSE(harness->ctx().head.IsOpen());
  EXPECT_FALSE(harness->ctx().det.IsOpen());
}

TEST_P(IncomingPassTest, StoresRecipientsAndAttachmentUnderConsecutiveIdentifiersHeadLast) {
  auto& sql = harness->Sql();
  sql.Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = 76, \"ID_DET\" = 1233");
  testmail::Message m;
  m.from = "Jan Kowalski <jan@example.com>";
  m.to = {"Biuro <biuro@example.com>"};
  m.cc = {"kopia@example.com"};
  m.subject = "Zażółć gęślą jaźń";
  m.body = "Pierwsza linia\nDruga linia\n";
  m.attachmentName = "raport.pdf";
  m.attachmentBytes = std::string("%PDF-1.4\0\x01\x02\xff binary", 20);
  harness->Deliver(m);

  const CycleSummary s = harness->Pass();
  EXPECT_EQ(s.stored, 1);
  EXPECT_EQ(s.storeFailures, 0);
  EXPECT_TRUE(harness->observer.failures.empty()) << harness->observer.failures[0];

  // 1 head and a + r + 2 = 5 detail identifiers were reserved.
  EXPECT_EQ(harness->Number("SELECT \"ID_HEAD\" FROM \"MAXY\""), 77);
  EXPECT_EQ(harness->Number("SELECT \"ID_DET\" FROM \"MAXY\""), 1238);
  const auto rows = Details(sql);
  ASSERT_EQ(rows.size(), 5u);
  const std::string notePath = harness->notes.string() + "/1234.tvk";
  const long long expectedTyp[] = {4, 0, 1, 2, 5};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, 1234 + static_cast<long long>(i));
    EXPECT_EQ(rows[i].idHead, 77);
    EXPECT_EQ(rows[i].typ, expectedTyp[i]);
  }
  EXPECT_EQ(rows[0].fname, notePath);
  EXPECT_NE(ReadFile(notePath).find("Druga linia"), std::string::npos);
  EXPECT_EQ(rows[1].fname, "jan@example.com");
  EXPECT_EQ(rows[2].fname, "biuro@example.com");
  EXPECT_EQ(rows[3].fname, "kopia@example.com");
  EXPECT_EQ(ReadFile(rows[4].fname), m.attachmentBytes);

  const auto head = sql.Rows("SELECT \"ID\", \"STATUS\", \"TEMAT\", \"DATA\", \"TYP\" FROM \"SRVHEAD\"");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(std::stoll(*head[0][0]), 77);
  EXPECT_EQ(std::stoll(*head[0][1]), 2);
  EXPECT_EQ(head[0][2].value_or(""), m.subject);
  EXPECT_EQ(head[0][3].value_or("").size(), std::string("2026/12/15 10:30").size());
  EXPECT_EQ(harness->Unread(), 0);
}

TEST_P(IncomingPassTest, NoRecipientNoAttachmentAndAnEmptyNoteStillGetNoteAndOriginatorRows) {
  testmail::Message m;
  m.subject = "Bez adresata";
  m.body = "";
  harness->Deliver(m);

  EXPECT_EQ(harness->Pass().stored, 1);
  auto& sql = harness->Sql();
  const auto rows = Details(sql);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].typ, 4);
  EXPECT_EQ(rows[0].fname, harness->notes.string() + "/1.tvk");
  EXPECT_TRUE(fs::is_regular_file(rows[0].fname));
  EXPECT_EQ(fs::file_size(rows[0].fname), 0u);
  EXPECT_EQ(rows[1].typ, 0);
  EXPECT_EQ(rows[1].fname, "sender@example.com");
}

TEST_P(IncomingPassTest, LongTextsAreCutAtACharacterBoundaryAndTheMessageIsKept) {
  testmail::Message m;
  std::string subject;
  for (int i = 0; i < 200; ++i) subject += "ż";  // 400 bytes
  m.subject = subject;
  const std::string local(240, 'a');
  m.to = {local + "@" + std::string(30, 'b') + ".example.com"};  // 283 bytes
  harness->Deliver(m);

  EXPECT_EQ(harness->Pass().stored, 1);
  auto& sql = harness->Sql();
  EXPECT_EQ(sql.Rows("SELECT \"TEMAT\" FROM \"SRVHEAD\"")[0][0].value_or(""), subject.substr(0, 254));
  const auto rows = Details(sql);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].fname, m.to[0].substr(0, 255));
  EXPECT_EQ(harness->Unread(), 0);
}

TEST_P(IncomingPassTest, TwoCyclesStoreEachMessageOnce) {
  for (int i = 0; i < 3; ++i) {
    testmail::Message m;
    m.to = {"biuro@example.com"};
    m.subject = "Wiadomość " + std::to_string(i);
    harness->Deliver(m);
  }
  EXPECT_EQ(harness->Pass().stored, 3);
  EXPECT_EQ(harness->Pass().stored, 0);
  testmail::Message late;
  late.subject = "Później";
  harness->Deliver(late);
  EXPECT_EQ(harness->Pass().stored, 1);

  auto& sql = harness->Sql();
  const auto subjects = CheckEveryHeadIsWhole(sql);
  EXPECT_EQ(subjects, (std::multiset<std::string>{"Wiadomość 0", "Wiadomość 1", "Wiadomość 2", "Później"}));
  EXPECT_EQ(harness->Unread(), 0);
}

TEST_P(IncomingPassTest, AnUnreadableFirstRowOfAnotherWriterDoesNotStopStoring) {
  auto& sql = harness->Sql();
  if (GetParam().store == StoreKind::PostgreSQL) sql.Exec("ALTER TABLE \"SRVHEAD\" ALTER COLUMN \"TEMAT\" TYPE text");
  // A client's row whose subject is longer than the record set reads: the first row of SRVHEAD.
  sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (900, '" + std::string(1100, 'x') +
           "', 1)");
  testmail::Message m;
  m.to = {"biuro@example.com"};
  m.subject = "Po złym wierszu";
  harness->Deliver(m);

  EXPECT_EQ(harness->Pass().stored, 1);
  const auto stored = sql.Rows("SELECT \"TEMAT\" FROM \"SRVHEAD\" WHERE \"STATUS\" = 2");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0].value_or(""), "Po złym wierszu");
  EXPECT_EQ(harness->Unread(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, IncomingPassTest,
                         ::testing::Values(Where{StoreKind::SQLite, InboxKind::Maildir},
                                           Where{StoreKind::SQLite, InboxKind::Imap},
                                           Where{StoreKind::PostgreSQL, InboxKind::Maildir},
                                           Where{StoreKind::PostgreSQL, InboxKind::Imap}),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
