#include <gtest/gtest.h>

#include "MapiTestSupport.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "mapi/MapiErrors.h"
#include "support/TestEnv.h"

namespace {

// A profile over the test servers: Dovecot's INBOX and the SMTP server's STARTTLS port, trusting
// both test certificate authorities.
class MapiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"TRALVIK_TEST_IMAP_PORT", "TRALVIK_TEST_SMTP_PORT"}) {
      if (testenv::Get(var).empty()) {
        if (testenv::InCi()) FAIL() << var << " is not set: its server is not up";
        GTEST_SKIP() << var << " is not set: start scripts/test-servers.sh";
      }
    }
    mapitest::WriteFile(m_dir / "ca.pem", mapitest::ReadFile(testenv::Get("TRALVIK_TEST_IMAP_CA")) +
                                              mapitest::ReadFile(testenv::Get("TRALVIK_TEST_SMTP_CA")));
  }
  void WriteProfile(const std::string& inbox, const std::string& passwordFile) {
    mapitest::WriteFile(m_dir / "profile.ini",
                        "inbox = " + inbox + "\n" +
                        "outgoing = smtp://" + testenv::Get("TRALVIK_TEST_SMTP_HOST") + ":" +
                        testenv::Get("TRALVIK_TEST_SMTP_PORT") + "\n" +
                        "from = tralvik@example.com\n"
                        "password_file = " + passwordFile + "\n"
                        "ca_file = ca.pem\n"
                        "timeout = 10\n");
  }
  std::string Imap(const std::string& port, const std::string& scheme = "imap") {
    return scheme + "://" + testenv::Get("TRALVIK_TEST_IMAP_USER") + "@" + testenv::Get("TRALVIK_TEST_IMAP_HOST") +
           ":" + port + "/INBOX";
  }

  testenv::ScratchDir m_dir;
  mapitest::EnvOverride m_profile{"TRALVIK_PROFILE", (m_dir / "profile.ini").string()};
  mapitest::EnvOverride m_temp{"TEMP", m_dir.path().string()};
};

// A refused login fails the sign-on; a server that cannot be reached at start does not (it may be
// restarting while the gateway boots): the operations that need it meet the outage later.
TEST_F(MapiServerTest, SignOnRefusesAWrongLoginAndSignsOnPastAnUnreachableServer) {
  mapitest::WriteFile(m_dir / "wrong.pw", "wrong password\n", 0600);
  WriteProfile(Imap(testenv::Get("TRALVIK_TEST_IMAP_PORT")), "wrong.pw");
  CMapiSession refused;
  try {
    refused.SignOn();
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, mapi::mapLoginFail);
    EXPECT_EQ(e.m_strDescription.find("wrong password"), std::string::npos) << "the password was shown";
  }
  WriteProfile(Imap("1"), testenv::Get("TRALVIK_TEST_IMAP_PASSWORD_FILE"));
  CMapiSession unreachable;
  unreachable.SignOn();
  CMapiMessages messages;
  messages.SetSessionID(unreachable.GetSessionID());
  try {
    messages.Fetch();
    FAIL();
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_wCode, mapi::mapNetworkFailure);
  }
}

TEST_F(MapiServerTest, SignOnTriesTheSmtpLogin) {
  std::filesystem::create_directories(m_dir / "in" / "new");
  std::filesystem::create_directories(m_dir / "in" / "cur");
  std::filesystem::create_directories(m_dir / "in" / "tmp");
  mapitest::WriteFile(m_dir / "wrong.pw", "wrong password\n", 0600);
  struct Case {
    std::string outgoing, passwordFile;
    long code;
  } cases[] = {
      {"smtp://tralvik@127.0.0.1:" + testenv::Get("TRALVIK_TEST_SMTP_PORT"), testenv::Get("TRALVIK_TEST_SMTP_PASSWORD_FILE"), 0},
      {"smtp://tralvik@127.0.0.1:" + testenv::Get("TRALVIK_TEST_SMTP_PORT"), "wrong.pw", mapi::mapLoginFail},
      // Not reachable at start: signed on, and every send finds the route down.
      {"smtps://tralvik@127.0.0.1:1", "wrong.pw", 0},
  };
  for (const Case& c : cases) {
    mapitest::WriteFile(m_dir / "profile.ini", "inbox = maildir:in\noutgoing = " + c.outgoing +
                                                   "\nfrom = a@example.com\nca_file = ca.pem\npassword_file = " +
                                                   c.passwordFile + "\n");
    CMapiSession session;
    long code = 0;
    try {
      session.SignOn();
    } catch (const COleDispatchException& e) {
      code = e.m_wCode;
    }
    EXPECT_EQ(code, c.code) << c.outgoing;
  }
  CMapiMessages messages;
  CMapiSession session;
  session.SignOn();  // the last profile: the unreachable server
  messages.SetSessionID(session.GetSessionID());
  messages.Compose();
  messages.SetRecipIndex(0);
  messages.SetRecipAddress("to@example.com");
  try {
    messages.Send(false);
    FAIL();
  } catch (const CMapiSendException& e) {
    EXPECT_EQ(e.m_wCode, mapi::mapNetworkFailure);
    EXPECT_EQ(e.m_nOutcome, CMapiSendException::routeDown);
  }
}

TEST_F(MapiServerTest, ComposedMessageComesBackOverImapWithTheSameTexts) {
  if (testenv::Get("TRALVIK_TEST_SMTP_DELIVERS_TO_IMAP").empty()) {
    if (testenv::InCi()) FAIL() << "the SMTP server does not deliver into the Dovecot Maildir";
    GTEST_SKIP() << "the SMTP server does not deliver into the Dovecot Maildir";
  }
  for (const char* scheme : {"imap", "imaps"}) {
    SCOPED_TRACE(scheme);
    std::string port = testenv::Get(std::string(scheme) == "imap" ? "TRALVIK_TEST_IMAP_PORT" : "TRALVIK_TEST_IMAPS_PORT");
    WriteProfile(Imap(port, scheme), testenv::Get("TRALVIK_TEST_IMAP_PASSWORD_FILE"));
    CMapiSession session;
    session.SignOn();
    CMapiMessages messages;
    messages.SetSessionID(session.GetSessionID());

    std::string subject = "Zażółć gęślą jaźń – powrót " + std::to_string(::getpid()) + scheme;
    std::string text = "Dzień dobry,\nto jest treść.\n\nPozdrawiam\n";
    messages.Compose();
    messages.SetMsgSubject(subject);
    const std::pair<const char*, short> recipients[] = {
        {"odbiorca@imap.test", 1}, {"kopia@imap.test", 2}, {"ukryta@imap.test", 3}};
    for (const auto& [address, type] : recipients) {
      messages.SetRecipIndex(messages.GetRecipCount());
      messages.SetRecipAddress(address);
      messages.SetRecipDisplayName(address);
      messages.SetRecipType(type);
    }
    messages.SetMsgNoteText(text);
    messages.Send(false);

    messages.SetFetchUnreadOnly(true);
    messages.Fetch();
    long found = -1;
    for (long i = 0; i < messages.GetMsgCount() && found < 0; ++i) {
      messages.SetMsgIndex(i);
      if (messages.GetMsgSubject() == subject) found = i;
    }
    ASSERT_GE(found, 0) << "the message did not come back";
    EXPECT_EQ(messages.GetMsgNoteText(), text);
    EXPECT_EQ(messages.GetMsgOrigAddress(), "tralvik@example.com");
    ASSERT_EQ(messages.GetRecipCount(), 2) << "the blind copy stays in the envelope";
    messages.SetRecipIndex(0);
    EXPECT_EQ(messages.GetRecipAddress(), "odbiorca@imap.test");
    EXPECT_EQ(messages.GetRecipType(), 1);
    messages.SetRecipIndex(1);
    EXPECT_EQ(messages.GetRecipAddress(), "kopia@imap.test");
    EXPECT_EQ(messages.GetRecipType(), 2);
    EXPECT_EQ(messages.GetMsgDateReceived().size(), 16u);

    messages.MarkRead();
    messages.Fetch();
    for (long i = 0; i < messages.GetMsgCount(); ++i) {
      messages.SetMsgIndex(i);
      EXPECT_NE(messages.GetMsgSubject(), subject) << "still unread after MarkRead";
    }
  }
}

}  // namespace
