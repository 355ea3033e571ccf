#include "platform/mail/ReceivedMessage.h"

#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "platform/mail/AttachmentStore.h"
#include "support/TestEnv.h"

namespace {

using mailsys::ReadRecipient;
using mailsys::ReceivedMessage;

struct Expected {
  const char* fixture;
  const char* subject;
  const char* noteText;
  const char* originator;
  std::vector<std::pair<short, std::string>> recipients;
  const char* date;  // UTC
  std::vector<std::pair<std::string, std::string>> attachments;  // name ends with, content
  friend void PrintTo(const Expected& e, std::ostream* os) { *os << e.fixture; }
};

// A delivery time that stands in for a missing Date header: 2026-12-01 12:34:56 UTC.
constexpr std::int64_t kDelivered = 1796128496;

const Expected kCases[] = {
    // Q-encoded ISO-8859-2 subject and name, quoted-printable ISO-8859-2 body, a group in Cc.
    {"iso8859-2-quoted-printable.eml", "Zażółć gęślą jaźń", "Treść: Zażółć gęślą jaźń\nDruga linia\n",
     "pawel@example.pl",
     {{1, "jan@example.pl"}, {1, "anna@example.pl"}, {2, "kasia@example.pl"}, {2, "tomek@example.pl"}},
     "2026/12/14 10:30", {}},
    // Two base64 words, the first ending in padding: GMime 3.2.13 alone loses the second one.
    // Base64 UTF-8 body with CRLF line ends; Bcc read as type 3; Date in +0100.
    {"utf8-base64-split-words.eml", "Hello świecie", "Cześć,\nZażółć gęślą jaźń\n", "sender@example.com",
     {{1, "recipient@example.com"}, {3, "hidden@example.com"}}, "2026/12/15 07:05", {}},
    // multipart/alternative body (its HTML twin is no attachment), file names that try to climb
    // out of the directory, an RFC 2231 UTF-8 name, and an attached message as one file.
    {"multipart-traversal-names.eml", "Attachments", "Plain body", "attacker@example.com",
     {{1, "victim@example.com"}}, "2026/12/16 12:00",
     {{"-passwd", "root:x:0:0\n"},
      {"-evil.bat", "echo evil"},
      {"-Faktura żółta.pdf", "%PDF-1.4 fake\n"},
      {"-Wewnętrzna.eml", ""}}},
    // Only HTML, in windows-1250: rendered as text without script, style or title.
    {"html-only.eml", "HTML", "Nagłówek\n\nPierwszy akapit z pogrubieniem.\n\n- jeden\n- dwa\n\nLinia\ndruga",
     "news@example.com", {{1, "jan@example.pl"}}, "2026/12/17 09:00", {}},
    // multipart without a boundary: the text is still read.
    {"missing-boundary.eml", "No boundary", "Text without any boundary\n", "broken@example.com",
     {{1, "jan@example.pl"}}, "2026/12/01 12:34", {}},
    // Raw ISO-8859-2 bytes in headers and body without a charset, NUL bytes (a header ends at its
    // NUL, a body only loses it), no Date header.
    {"raw-8bit-no-date.eml", "Zażółć", "Treść zNUL\n", "kto@example.pl", {{1, "jan@example.pl"}},
     "2026/12/01 12:34", {}},
};

class ReceivedMessageTest : public ::testing::TestWithParam<Expected> {
 protected:
  testenv::ScratchDir m_temp;
  mailtest::TempDirOverride m_override{m_temp.path()};
  mailtest::UtcZone m_utc;
};

TEST_P(ReceivedMessageTest, ReadsTextsAddressesDateAndAttachments) {
  const Expected& e = GetParam();
  ReceivedMessage message(mailtest::Fixture(e.fixture), kDelivered);
  EXPECT_EQ(message.subject(), e.subject);
  EXPECT_EQ(message.noteText(), e.noteText);
  EXPECT_EQ(message.originator(), e.originator);
  std::vector<std::pair<short, std::string>> recipients;
  for (const ReadRecipient& r : message.recipients()) recipients.emplace_back(r.type, r.address);
  EXPECT_EQ(recipients, e.recipients);
  EXPECT_EQ(message.dateReceived(), e.date);
  ASSERT_EQ(message.attachmentCount(), e.attachments.size());
  std::filesystem::path dir = mailsys::AttachmentStore::Directory();
  EXPECT_EQ(dir, m_temp.path() / "tralvik-attachments");
  for (size_t i = 0; i < e.attachments.size(); ++i) {
    std::filesystem::path path = message.AttachmentPath(i);
    SCOPED_TRACE(path.string());
    EXPECT_EQ(path.parent_path(), dir) << "the attachment left its directory";
    std::string name = path.filename().string();
    const std::string& suffix = e.attachments[i].first;
    EXPECT_TRUE(name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        << name;
    std::string content = mailtest::ReadFile(path);
    if (!e.attachments[i].second.empty()) {
      EXPECT_EQ(content, e.attachments[i].second);
    }
    EXPECT_EQ(message.AttachmentPath(i), path) << "asked again, the same file";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReceivedMessageTest, ::testing::ValuesIn(kCases));

TEST(ReceivedMessage, DateIsGivenInLocalTime) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // Polish time written as a POSIX rule, so that no time zone database is needed.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  ReceivedMessage winter(mailtest::Fixture("iso8859-2-quoted-printable.eml"), 0);  // 10:30 +0000
  ReceivedMessage summer("Date: Wed, 01 Jul 2026 23:30:00 +0000\n\n", 0);
  ReceivedMessage undated("Subject: x\n\n", kDelivered);  // 12:34:56 UTC
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(winter.dateReceived(), "2026/12/14 11:30");
  EXPECT_EQ(summer.dateReceived(), "2026/07/02 01:30");
  EXPECT_EQ(undated.dateReceived(), "2026/12/01 13:34");
}

TEST(ReceivedMessage, AttachedMessageFileHoldsTheWholeInnerMessage) {
  testenv::ScratchDir temp;
  mailtest::TempDirOverride override(temp.path());
  ReceivedMessage message(mailtest::Fixture("multipart-traversal-names.eml"), 0);
  std::string inner = mailtest::ReadFile(message.AttachmentPath(3));
  EXPECT_NE(inner.find("From: inner@example.com"), std::string::npos);
  EXPECT_NE(inner.find("Inner text"), std::string::npos);
}

TEST(ReceivedMessage, HostileInputYieldsWhatCanBeRead) {
  // Each row is a kind of damage; none may crash, hang or give invalid UTF-8.
  const std::string cases[] = {
      "",
      "\n\n\n",
      std::string("Subject: a\0b\n\n\0\0\0", 13),
      "Subject: =?UTF-8?B?####?= =?x?Q?=ZZ?=\n\nbody",
      "Content-Type: multipart/mixed; boundary=\"\"\n\n--\n--\n",
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/mixed; boundary=b\n\n--b\n",
      "Content-Transfer-Encoding: base64\n\n!!!!====****",
      "Content-Type: text/plain; charset=no-such-charset\n\n\xff\xfe text",
      "Subject: " + std::string(200000, 'x') + "\n\n" + std::string(1 << 20, 'y'),
      std::string(100000, '\n') + "Subject: late",
      "Content-Type: message/rfc822\n\nContent-Type: message/rfc822\n\nContent-Type: message/rfc822\n\n",
  };
  for (const std::string& bytes : cases) {
    ReceivedMessage message(bytes, kDelivered);
    for (const std::string* text : {&message.subject(), &message.noteText(), &message.originator()})
      EXPECT_TRUE(g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr));
    EXPECT_EQ(message.subject().find('\0'), std::string::npos);
  }
}

TEST(ReceivedMessage, DeeplyNestedMultipartDoesNotExhaustTheStack) {
  std::string bytes = "Subject: deep\n";
  for (int i = 0; i < 5000; ++i)
    bytes += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  bytes += "Content-Type: text/plain\n\ndeep text\n";
  ReceivedMessage message(bytes, 0);
  EXPECT_EQ(message.subject(), "deep");
}

}  // namespace
