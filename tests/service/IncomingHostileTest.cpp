// Received mail is written by anyone on the internet, and the temporary directory may be shared
// with other local users. Each hostile message or planted object ends with a clear report and
// nothing lost: a message over a limit, or one that keeps failing, is set aside unread into the
// rejected folder; a planted file, FIFO, link or attachment directory fails one message, is
// never written into, and the next message is stored.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "IncomingHarness.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace incoming;

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string WithAttachments(int count, const std::string& subject) {
  const std::string b = "tralvik-parts";
  std::string m = "From: a@example.com\r\nTo: b@example.com\r\nSubject: " + subject +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                  "\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
  for (int i = 0; i < count; ++i)
    m += "--" + b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f" +
         std::to_string(i) + ".bin\"\r\n\r\nx\r\n";
  return m + "--" + b + "--\r\n";
}

std::string WithRecipients(int count, const std::string& subject) {
  std::string to;
  for (int i = 0; i < count; ++i) to += (i ? ", r" : "r") + std::to_string(i) + "@example.com";
  return "From: a@example.com\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n\r\ntext\r\n";
}

std::string OfSize(std::size_t bytes, const std::string& subject) {
  std::string m = "From: a@example.com\r\nTo: b@example.com\r\nSubject: " + subject + "\r\n\r\n";
  while (m.size() < bytes) m += std::string(70, 'x') + "\r\n";
  return m;
}

bool Mentions(const std::vector<std::string>& reports, const std::string& words) {
  for (const auto& r : reports)
    if (r.find(words) != std::string::npos) return true;
  return false;
}

class IncomingLimitsTest : public ::testing::TestWithParam<Where> {};

// Limits of 2 attachments, 2 recipients and 4 KB; the messages over one, a flood of 20,000
// recipients among them, are set aside unread and leave nothing behind; the others are stored.
TEST_P(IncomingLimitsTest, MessagesOverALimitAreSetAsideUnreadAndTheOthersStored) {
  Harness h(GetParam());
  h.extraProfile = "max_attachments = 2\nmax_recipients = 2\nmax_message_size = 4K\n";
  INCOMING_START(h);
  h.DeliverRaw(WithAttachments(2, "two attachments"));
  h.DeliverRaw(WithAttachments(3, "three attachments"));
  h.DeliverRaw(WithRecipients(3, "three recipients"));
  h.DeliverRaw(WithRecipients(20000, "a flood of recipients"));
  h.DeliverRaw(OfSize(5000, "five kilobytes"));
  h.DeliverRaw(OfSize(3000, "three kilobytes"));

  const long rssBefore = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  const CycleSummary s = h.Pass();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_LT(PeakRssKb() - rssBefore, testenv::MemoryBoundKb(256 * 1024)) << "kB more at peak";

  EXPECT_EQ(s.stored, 2);
  EXPECT_EQ(s.storeFailures, 0);
  EXPECT_EQ(h.Unread(), 0);
  EXPECT_EQ(h.SetAside(), std::make_pair(4, 4)) << "set aside, all of them still unread";
  EXPECT_EQ(h.observer.failures.size(), 4u);
  for (const char* reason : {"more than 2 attachments", "more than 2 recipients", "more than the limit of 4096"})
    EXPECT_TRUE(Mentions(h.observer.failures, reason)) << reason;
  EXPECT_TRUE(Mentions(h.observer.failures, "set aside into " + h.rejectedFolder));
  auto& sql = h.Sql();
  const auto subjects = CheckEveryHeadIsWhole(sql);
  EXPECT_EQ(subjects, (std::multiset<std::string>{"two attachments", "three kilobytes"}));
  EXPECT_EQ(h.AttachmentFiles(), 2u) << "only the stored message's attachments";
  EXPECT_EQ(std::distance(fs::directory_iterator(h.notes), fs::directory_iterator()), 2);
  // Nothing is left waiting: the next cycle finds nothing to do.
  h.observer.failures.clear();
  EXPECT_EQ(h.Pass().stored, 0);
  EXPECT_TRUE(h.observer.failures.empty());
}

// A message that fails every time is tried max_store_failures times, one per cycle, then set
// aside; no attempt leaves a note file or an attachment file behind.
TEST_P(IncomingLimitsTest, AMessageThatAlwaysFailsIsSetAsideAfterItsAttemptsWithNothingLeftOnDisk) {
  Harness h(GetParam());
  h.extraProfile = "max_store_failures = 3\n";
  INCOMING_START(h);
  h.Sql().Exec("CREATE TRIGGER \"FAULT\" BEFORE INSERT ON \"SRVHEAD\" WHEN NEW.\"TEMAT\" = 'zawsze źle' "
               "BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
  testmail::Message bad;
  bad.subject = "zawsze źle";
  bad.to = {"biuro@example.com"};
  bad.attachmentName = "plik.bin";
  bad.attachmentBytes = "bajty";
  h.Deliver(bad);
  testmail::Message good = bad;
  good.subject = "dobra";
  h.Deliver(good);

  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    h.observer.failures.clear();
    const CycleSummary s = h.Pass();
    EXPECT_EQ(s.stored, cycle == 1 ? 1 : 0);
    EXPECT_EQ(s.storeFailures, 1);
    EXPECT_EQ(h.Unread(), cycle < 3 ? 1 : 0);
    EXPECT_EQ(h.SetAside().first, cycle < 3 ? 0 : 1);
    // Only the stored message's note file and attachment are on disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.notes), fs::directory_iterator()), 1);
    EXPECT_EQ(h.AttachmentFiles(), 1u);
  }
  EXPECT_TRUE(Mentions(h.observer.failures, "failed to be stored 3 times in a row"));
  EXPECT_EQ(h.SetAside(), std::make_pair(1, 1));
  h.observer.failures.clear();
  EXPECT_EQ(h.Pass().storeFailures, 0);
  EXPECT_TRUE(h.observer.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Inboxes, IncomingLimitsTest,
                         ::testing::Values(Where{StoreKind::SQLite, InboxKind::Maildir},
                                           Where{StoreKind::SQLite, InboxKind::Imap}),
                         [](const auto& info) { return Name(info.param); });

// What another local user may plant in a shared temporary directory (TEMP=/tmp) under the names
// the next message will use: each fails that message only, with a report, is left as it was,
// and the next message is stored; the failed one is stored under new names at the next cycle.
TEST(IncomingPlantedTest, APlantedObjectFailsOneMessageAndIsNeverWrittenInto) {
  struct Plant {
    const char* what;
    std::function<void(Harness&)> plant;
    std::function<bool(Harness&)> untouched;
    const char* reason;
    bool needsRoot;
    bool withAttachment;
  };
  const Plant plants[] = {
      {"another user's file",
       [](Harness& h) {
         std::ofstream(h.notes / "1.tvk") << "theirs";
         ::chmod((h.notes / "1.tvk").c_str(), 0666);
         ASSERT_EQ(::chown((h.notes / "1.tvk").c_str(), 65534, 65534), 0);
       },
       [](Harness& h) { return ReadFile(h.notes / "1.tvk") == "theirs"; }, "belongs to another user", true, false},
      {"a FIFO", [](Harness& h) { ASSERT_EQ(::mkfifo((h.notes / "1.tvk").c_str(), 0666), 0); },
       [](Harness& h) { return fs::is_fifo(h.notes / "1.tvk"); }, "not a regular file", false, false},
      {"a link",
       [](Harness& h) {
         std::ofstream(h.scratch() / "victim") << "precious";
         fs::create_symlink(h.scratch() / "victim", h.notes / "1.tvk");
       },
       [](Harness& h) { return fs::is_symlink(h.notes / "1.tvk") && ReadFile(h.scratch() / "victim") == "precious"; },
       "not a regular file", false, false},
      {"an attachment directory of another user",
       [](Harness& h) {
         fs::create_directory(h.scratch() / "tralvik-attachments");
         ASSERT_EQ(::chown((h.scratch() / "tralvik-attachments").c_str(), 65534, 65534), 0);
       },
       [](Harness& h) { return fs::is_empty(h.scratch() / "tralvik-attachments"); }, "owner uid 65534", true, true},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    if (p.needsRoot && ::geteuid() != 0) continue;
    Harness h(Where{StoreKind::SQLite, InboxKind::Maildir});
    INCOMING_START(h);
    testmail::Message first;
    first.subject = "pierwsza";
    first.to = {"biuro@example.com"};
    if (p.withAttachment) {
      first.attachmentName = "plik.bin";
      first.attachmentBytes = "bajty";
    }
    h.Deliver(first);
    testmail::Message next = first;
    next.subject = "następna";
    next.attachmentName.clear();
    h.Deliver(next);
    p.plant(h);

    const auto start = std::chrono::steady_clock::now();
    const CycleSummary s = h.Pass();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "a FIFO must not block";
    EXPECT_EQ(s.stored, 1);
    EXPECT_EQ(s.storeFailures, 1);
    ASSERT_EQ(h.observer.failures.size(), 1u);
    EXPECT_NE(h.observer.failures[0].find(p.reason), std::string::npos) << h.observer.failures[0];
    EXPECT_TRUE(p.untouched(h));
    EXPECT_EQ(CheckEveryHeadIsWhole(h.Sql()), (std::multiset<std::string>{"następna"}));
    if (!p.withAttachment) {
      // New identifiers, so new names: the failed message is stored at the next cycle.
      EXPECT_EQ(h.Pass().stored, 1);
      EXPECT_EQ(h.Unread(), 0);
      EXPECT_TRUE(p.untouched(h));
    }
  }
}

}  // namespace
