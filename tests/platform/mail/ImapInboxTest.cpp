#include "platform/mail/ImapInbox.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailSession.h"
#include "support/TestEnv.h"

namespace {

constexpr std::uint64_t kAnySize = std::uint64_t{1} << 40;

using mailsys::ErrorKind;
using mailsys::ImapInbox;
using mailsys::InboxSpec;
using mailsys::MailError;
using mailsys::Profile;

// Puts messages into a fresh mailbox of the test Dovecot with libcurl's own CREATE and APPEND.
class ImapInboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testenv::Get("TRALVIK_TEST_IMAP_PORT").empty()) {
      if (testenv::InCi()) FAIL() << "TRALVIK_TEST_IMAP_PORT is not set: Dovecot is not up";
      GTEST_SKIP() << "TRALVIK_TEST_IMAP_PORT is not set: start scripts/test-servers.sh";
    }
    m_password = mailsys::ReadPasswordFile(testenv::Get("TRALVIK_TEST_IMAP_PASSWORD_FILE"));
    m_mailbox = mailtest::UniqueTag();
    Admin("CREATE " + m_mailbox, "", nullptr);
  }

  void TearDown() override {
    if (!m_mailbox.empty() && !HasFatalFailure()) Admin("DELETE " + m_mailbox, "", nullptr);
  }

  Profile MakeProfile(InboxSpec::Kind kind = InboxSpec::Kind::Imap, int timeout = 10) {
    Profile p;
    p.inbox.kind = kind;
    p.inbox.server.host = testenv::Get("TRALVIK_TEST_IMAP_HOST");
    p.inbox.server.port =
        std::stoi(testenv::Get(kind == InboxSpec::Kind::Imaps ? "TRALVIK_TEST_IMAPS_PORT" : "TRALVIK_TEST_IMAP_PORT"));
    p.inbox.server.user = testenv::Get("TRALVIK_TEST_IMAP_USER");
    p.inbox.mailbox = m_mailbox;
    p.caFile = testenv::Get("TRALVIK_TEST_IMAP_CA");
    p.timeout = std::chrono::seconds(timeout);
    return p;
  }

  // libcurl appends with the \\Seen flag; the flag is taken away again, as for new mail.
  void Append(const std::string& message) {
    Admin("", message, &message);
    Admin("STORE 1:* -FLAGS (\\Seen)", "", nullptr, true);
  }

 private:
  // A custom command (CREATE) or, with `upload`, an APPEND of the message to the mailbox.
  void Admin(const std::string& command, const std::string& body, const std::string* upload, bool inMailbox = false) {
    CURL* curl = curl_easy_init();
    std::string url = "imap://" + testenv::Get("TRALVIK_TEST_IMAP_HOST") + ":" + testenv::Get("TRALVIK_TEST_IMAP_PORT") +
                      "/" + (upload || inMailbox ? m_mailbox : "");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, testenv::Get("TRALVIK_TEST_IMAP_USER").c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, CURLUSESSL_ALL);
    curl_easy_setopt(curl, CURLOPT_CAINFO, testenv::Get("TRALVIK_TEST_IMAP_CA").c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    struct Reader {
      const std::string* data;
      size_t offset;
    } reader{&body, 0};
    if (upload) {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE, static_cast<long>(body.size()));
      curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t n, void* user) -> size_t {
        auto* r = static_cast<Reader*>(user);
        size_t take = std::min(size * n, r->data->size() - r->offset);
        std::memcpy(buffer, r->data->data() + r->offset, take);
        r->offset += take;
        return take;
      });
    } else {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    ASSERT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  }

 protected:
  std::string m_password;
  std::string m_mailbox;
};

std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(ImapInboxTest, ListsReadsWithoutMarkingAndMarksOverBothTransports) {
  std::string first = Crlf("Subject: first\n\nbody one\n");
  // A body line that looks like the end of the FETCH must not end it.
  std::string second = Crlf("Subject: second\n\nT3 OK FETCH completed\n* BYE\n{12}\nend\n");
  Append(first);
  Append(second);
  for (InboxSpec::Kind kind : {InboxSpec::Kind::Imap, InboxSpec::Kind::Imaps}) {
    SCOPED_TRACE(kind == InboxSpec::Kind::Imap ? "STARTTLS" : "IMAPS");
    ImapInbox inbox(MakeProfile(kind), m_password);
    inbox.Connect();
    auto refs = inbox.List(true);
    ASSERT_EQ(refs.size(), kind == InboxSpec::Kind::Imap ? 2u : 1u);
    auto raw = inbox.Read(refs.back(), kAnySize);
    // The first pass marks the second message; the second pass finds the first one left.
    EXPECT_EQ(raw.bytes, kind == InboxSpec::Kind::Imap ? second : first);
    EXPECT_NEAR(static_cast<double>(raw.delivered), static_cast<double>(std::time(nullptr)), 300.0);
    EXPECT_EQ(inbox.List(true).size(), refs.size()) << "reading marked the message read";
    inbox.MarkRead(refs.back());
    EXPECT_EQ(inbox.List(true).size(), refs.size() - 1);
    EXPECT_EQ(inbox.List(false).size(), 2u);
  }
}

TEST_F(ImapInboxTest, LargeMessageArrivesWhole) {
  std::string big = "Subject: big\r\n\r\n";
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + " of a long message body\r\n";
  Append(big);
  ImapInbox inbox(MakeProfile(), m_password);
  inbox.Connect();
  auto refs = inbox.List(true);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_TRUE(inbox.Read(refs[0], kAnySize).bytes == big);
}

TEST_F(ImapInboxTest, FailuresAreToldApart) {
  auto kindOf = [](ImapInbox& inbox) {
    try {
      inbox.Connect();
    } catch (const MailError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "connected";
    return ErrorKind::Injected;
  };
  ImapInbox wrongPassword(MakeProfile(), "wrong password");
  EXPECT_EQ(kindOf(wrongPassword), ErrorKind::LoginRefused);
  Profile closed = MakeProfile();
  closed.inbox.server.port = 1;
  ImapInbox unreachable(closed, m_password);
  EXPECT_EQ(kindOf(unreachable), ErrorKind::Unreachable);
  Profile untrusted = MakeProfile(InboxSpec::Kind::Imaps);
  untrusted.caFile = "/etc/ssl/certs/ca-certificates.crt";
  ImapInbox badCertificate(untrusted, m_password);
  EXPECT_EQ(kindOf(badCertificate), ErrorKind::Tls);
  Profile missing = MakeProfile();
  missing.inbox.mailbox = "no-such-mailbox-" + mailtest::UniqueTag();
  ImapInbox noMailbox(missing, m_password);
  EXPECT_EQ(kindOf(noMailbox), ErrorKind::Protocol);
}

TEST_F(ImapInboxTest, AConnectionDroppedByTheServerIsOpenedAgainOnce) {
  std::string conf = testenv::Get("TRALVIK_TEST_DOVECOT_CONF");
  if (conf.empty()) GTEST_SKIP() << "TRALVIK_TEST_DOVECOT_CONF is not set";
  Append(Crlf("Subject: kept\n\nbody\n"));
  ImapInbox inbox(MakeProfile(), m_password);
  inbox.Connect();
  ASSERT_EQ(inbox.List(true).size(), 1u);
  // The server drops every connection of the user, as an idle time-out or a restart would.
  std::string kick = "doveadm -c '" + conf + "' kick " + testenv::Get("TRALVIK_TEST_IMAP_USER") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(kick.c_str()), 0);
  auto refs = inbox.List(true);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(inbox.Read(refs[0], kAnySize).bytes, Crlf("Subject: kept\n\nbody\n"));
}

TEST_F(ImapInboxTest, AServerThatStopsAnsweringTimesOut) {
  mailtest::SilentServer silent;
  Profile p = MakeProfile(InboxSpec::Kind::Imap, 2);
  p.inbox.server.port = silent.port();
  ImapInbox inbox(p, m_password);
  auto start = std::chrono::steady_clock::now();
  try {
    inbox.Connect();
    ADD_FAILURE();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Unreachable) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
