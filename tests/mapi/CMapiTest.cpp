/*
 * Exercises the session and messages controls against a Maildir profile in a scratch directory.
 * The fixture writes profile.ini, points TRALVIK_PROFILE, TEMP and TZ at the scratch directory,
 * signs a CMapiSession on and hands its id to a CMapiMessages. Each test then drives fetch, read,
 * mark-read, compose and send through the messages object, and checks the Maildir directories and
 * the dispatch codes raised. Fault injection makes a named mail-system operation fail a set number
 * of times, so the tests can check how errors surface.
 */
#include <gtest/gtest.h>

#include <thread>

#include "MapiTestSupport.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "mapi/MapiErrors.h"
#include "platform/mail/FaultInjection.h"
#include "support/TestEnv.h"

namespace {

// Reads a sample mail by name from the directory compiled in as TRALVIK_MAIL_FIXTURES.
std::string Fixture(const std::string& name) {
  return mapitest::ReadFile(std::filesystem::path(TRALVIK_MAIL_FIXTURES) / name);
}

// The code of the COleDispatchException that `call` raises, or 0 when it raises nothing.
template <class F>
long DispatchCode(F&& call) {
  try {
    call();
  } catch (const COleDispatchException& e) {
    return e.m_wCode;
  }
  return 0;
}

// The embedded default's shape: a Maildir inbox and a Maildir drop, in a private directory.
class MapiMaildirTest : public ::testing::Test {
 protected:
  MapiMaildirTest() {
    // Only the inbox's new, cur and tmp are made here. The profile then names "in" and "out" as
    // Maildirs and gives a sender address.
    for (const char* sub : {"in/new", "in/cur", "in/tmp"}) std::filesystem::create_directories(m_dir / sub);
    WriteProfile("inbox = maildir:in\noutgoing = maildir:out\nfrom = tralvik@localhost\n");
  }
  void WriteProfile(const std::string& text) { mapitest::WriteFile(m_dir / "profile.ini", text); }
  void Deliver(const std::string& name, const std::string& fixture) {
    mapitest::WriteFile(m_dir / "in" / "new" / name, Fixture(fixture));
  }
  long SignOn() {
    // The messages object learns the session only through SetSessionID, so this must run before
    // any fetch or send.
    m_session.SignOn();
    m_messages.SetSessionID(m_session.GetSessionID());
    return m_session.GetSessionID();
  }
  std::vector<std::filesystem::path> Sent() {
    std::vector<std::filesystem::path> files;
    // These are the messages that the outgoing Maildir drop received. directory_iterator gives
    // them in no set order.
    for (auto& e : std::filesystem::directory_iterator(m_dir / "out" / "new")) files.push_back(e.path());
    return files;
  }

  // m_dir is declared first because members are built in declaration order, and the overrides
  // below need its path. The overrides come before m_session, so the environment is already set
  // when the session is constructed.
  testenv::ScratchDir m_dir;
  mapitest::EnvOverride m_profile{"TRALVIK_PROFILE", (m_dir / "profile.ini").string()};
  mapitest::EnvOverride m_temp{"TEMP", m_dir.path().string()};
  mapitest::EnvOverride m_zone{"TZ", "UTC"};
  CMapiSession m_session;
  CMapiMessages m_messages;
};

TEST_F(MapiMaildirTest, SignOnFailsForEveryBrokenProfile) {
  struct Case {
    const char* profile;  // nullptr: no profile file at all
    const char* fault;
  } cases[] = {
      {nullptr, "missing profile"},
      {"inbox = maildir:in\n", "incomplete profile"},
      {"inbox = maildir:in\noutgoing = maildir:out\nfrom = a@b\nextra\n", "malformed line"},
      {"inbox = maildir:nowhere\noutgoing = maildir:out\nfrom = a@b\n", "inbox cannot be opened"},
      {"inbox = imap://u@127.0.0.1:1/INBOX\noutgoing = maildir:out\nfrom = a@b\npassword_file = pw\n",
       "password file missing"},
  };
  for (const Case& c : cases) {
    // The old profile is removed before each case, so the nullptr case leaves no profile file at
    // all.
    std::filesystem::remove(m_dir / "profile.ini");
    if (c.profile) WriteProfile(c.profile);
    // Each case uses a fresh session, so one failed sign-on cannot carry over to the next. A
    // failed sign-on leaves the id at 0.
    CMapiSession session;
    EXPECT_EQ(DispatchCode([&] { session.SignOn(); }), mapi::mapLoginFail) << c.fault;
    EXPECT_EQ(session.GetSessionID(), 0) << c.fault;
  }
}

TEST_F(MapiMaildirTest, TheSessionIsHandedOverByItsId) {
  long id = SignOn();
  EXPECT_NE(id, 0);
  CMapiSession second;
  second.SignOn();
  EXPECT_NE(second.GetSessionID(), id);

  CMapiMessages orphan;
  // An id of 0 is accepted when it is set. Only Fetch and Send refuse it, while Compose and the
  // recipient setters still succeed.
  orphan.SetSessionID(0);  // as after a failed sign-on: taken, refused at use
  EXPECT_EQ(DispatchCode([&] { orphan.Fetch(); }), mapi::mapNoSession);
  orphan.Compose();
  orphan.SetRecipIndex(0);
  orphan.SetRecipAddress("a@example.com");
  EXPECT_EQ(DispatchCode([&] { orphan.Send(false); }), mapi::mapNoSession);

  // A session stays usable by the messages control from another thread.
  Deliver("1.a", "iso8859-2-quoted-printable.eml");
  long count = -1;
  // The fetch runs on another thread and is joined before the count is checked. The count starts
  // at -1, so a fetch that never ran shows up.
  std::thread([&] {
    m_messages.SetFetchUnreadOnly(true);
    m_messages.Fetch();
    count = m_messages.GetMsgCount();
  }).join();
  EXPECT_EQ(count, 1);
}

TEST_F(MapiMaildirTest, IncomingPassReadsEveryField) {
  Deliver("1000.a", "iso8859-2-quoted-printable.eml");
  Deliver("2000.b", "multipart-traversal-names.eml");
  // Sets the first message's file time back by an hour. The checks below expect that message at
  // index 0.
  std::filesystem::last_write_time(m_dir / "in/new/1000.a", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  SignOn();
  m_messages.SetFetchUnreadOnly(true);
  m_messages.Fetch();
  ASSERT_EQ(m_messages.GetMsgCount(), 2);

  m_messages.SetMsgIndex(0);
  EXPECT_EQ(m_messages.GetRecipCount(), 4);
  EXPECT_EQ(m_messages.GetAttachmentCount(), 0);
  EXPECT_EQ(m_messages.GetMsgNoteText(), "Treść: Zażółć gęślą jaźń\nDruga linia\n");
  EXPECT_EQ(m_messages.GetMsgOrigAddress(), "pawel@example.pl");
  std::vector<std::pair<short, std::string>> recipients;
  for (long i = 0; i < 4; ++i) {
    m_messages.SetRecipIndex(i);
    recipients.emplace_back(m_messages.GetRecipType(), m_messages.GetRecipAddress());
  }
  // Types 1 and 2 match the outgoing test, where type 1 becomes a To header and type 2 a Cc
  // header.
  EXPECT_EQ(recipients, (std::vector<std::pair<short, std::string>>{
                            {1, "jan@example.pl"}, {1, "anna@example.pl"}, {2, "kasia@example.pl"}, {2, "tomek@example.pl"}}));
  EXPECT_EQ(m_messages.GetMsgType(), "MAIL");
  EXPECT_EQ(m_messages.GetMsgDateReceived(), "2026/12/14 10:30");
  EXPECT_EQ(m_messages.GetMsgSubject(), "Zażółć gęślą jaźń");

  m_messages.SetMsgIndex(1);
  ASSERT_EQ(m_messages.GetAttachmentCount(), 4);
  for (long i = 0; i < 4; ++i) {
    m_messages.SetAttachmentIndex(i);
    std::filesystem::path path = m_messages.GetAttachmentPathName();
    EXPECT_EQ(path.parent_path(), m_dir / "tralvik-attachments");
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  // The setter accepts index 4, one past the last of four attachments. Only reading the path at
  // that index raises.
  m_messages.SetAttachmentIndex(4);
  EXPECT_EQ(DispatchCode([&] { m_messages.GetAttachmentPathName(); }), 32011);
  m_messages.SetRecipIndex(1);
  // Message 1 has no second recipient, a fetched message refuses a new subject, and index 2 is
  // past the two fetched messages.
  EXPECT_EQ(DispatchCode([&] { m_messages.GetRecipAddress(); }), mapi::mapInvalidRecips);
  EXPECT_EQ(DispatchCode([&] { m_messages.SetMsgSubject("x"); }), mapi::mapInvalidReadBufferAction);
  EXPECT_EQ(DispatchCode([&] { m_messages.SetMsgIndex(2); }), mapi::mapInvalidMessage);
}

TEST_F(MapiMaildirTest, FetchMarksNothingAndMarkReadTakesOneMessageOut) {
  Deliver("1000.a", "html-only.eml");
  Deliver("2000.b", "missing-boundary.eml");
  SignOn();
  m_messages.SetFetchUnreadOnly(true);
  // Both passes must still see two unread messages. Neither Fetch nor reading the note text marks
  // anything read.
  for (int pass = 0; pass < 2; ++pass) {
    m_messages.Fetch();
    ASSERT_EQ(m_messages.GetMsgCount(), 2) << "a fetch marked a message read";
    for (long i = 0; i < 2; ++i) {
      m_messages.SetMsgIndex(i);
      m_messages.GetMsgNoteText();
    }
  }
  m_messages.SetMsgIndex(0);
  std::string subject = m_messages.GetMsgSubject();
  // MarkRead moves only the selected message, so in/cur then holds one file. The unread fetch
  // returns the other message, and turning FetchUnreadOnly off brings both back.
  m_messages.MarkRead();
  m_messages.Fetch();
  ASSERT_EQ(m_messages.GetMsgCount(), 1);
  m_messages.SetMsgIndex(0);
  EXPECT_NE(m_messages.GetMsgSubject(), subject);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "in" / "cur"), {}), 1);
  m_messages.SetFetchUnreadOnly(false);
  m_messages.Fetch();
  EXPECT_EQ(m_messages.GetMsgCount(), 2);
}

TEST_F(MapiMaildirTest, OutgoingPassComposesAndSends) {
  SignOn();
  m_messages.Compose();
  m_messages.SetMsgSubject("Zamówienie nr 7");
  struct {
    const char* address;
    short type;
  } recipients[] = {{"jan@example.pl", 1}, {"anna@example.pl", 2}, {"szef@example.pl", 3}};
  for (const auto& r : recipients) {
    // Setting the index to the current count appends a new recipient slot. With three recipients
    // the indexes used are 0, 1 and 2.
    m_messages.SetRecipIndex(m_messages.GetRecipCount());
    m_messages.SetRecipAddress(r.address);
    m_messages.SetRecipDisplayName(r.address);
    m_messages.SetRecipType(r.type);
  }
  m_messages.SetMsgNoteText("pierwsza treść");
  m_messages.SetMsgNoteText("Treść zamówienia\n");  // the last one counts
  EXPECT_EQ(m_messages.GetRecipCount(), 3);
  m_messages.Send(false);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string bytes = mapitest::ReadFile(sent[0]);
  EXPECT_NE(bytes.find("To: jan@example.pl"), std::string::npos);
  EXPECT_NE(bytes.find("Cc: anna@example.pl"), std::string::npos);
  // The type-3 recipient appears nowhere in the written message.
  EXPECT_EQ(bytes.find("szef@"), std::string::npos);
  EXPECT_NE(bytes.find("From: tralvik@localhost"), std::string::npos);

  m_messages.Compose();
  EXPECT_EQ(m_messages.GetRecipCount(), 0);
  EXPECT_EQ(DispatchCode([&] { m_messages.Send(false); }), mapi::mapNoRecipients);
  // With no recipients, only index 0 is a valid slot to append to.
  EXPECT_EQ(DispatchCode([&] { m_messages.SetRecipIndex(1); }), mapi::mapInvalidRecips);
  m_messages.SetRecipIndex(0);
  // A CR LF in the address would start an injected header line. Send refuses it, and out/new still
  // holds only the first message.
  m_messages.SetRecipAddress("a@b\r\nBcc: evil@example.com");
  EXPECT_EQ(DispatchCode([&] { m_messages.Send(false); }), mapi::mapInvalidRecipient);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(MapiMaildirTest, InjectedFailuresRaiseOnceAsTheControlsDo) {
  Deliver("1000.a", "html-only.eml");
  SignOn();
  m_messages.SetFetchUnreadOnly(true);

  // FailNext makes the next call of the named operation fail once. The retry on the following line
  // then succeeds.
  mailsys::testing::FailNext("Fetch");
  EXPECT_EQ(DispatchCode([&] { m_messages.Fetch(); }), mapi::mapFailure);
  m_messages.Fetch();
  ASSERT_EQ(m_messages.GetMsgCount(), 1);

  mailsys::testing::FailNext("Read");
  EXPECT_EQ(DispatchCode([&] { m_messages.SetMsgIndex(0); }), mapi::mapFailure);
  m_messages.SetMsgIndex(0);

  mailsys::testing::FailNext("MarkRead");
  EXPECT_EQ(DispatchCode([&] { m_messages.MarkRead(); }), mapi::mapFailure);
  m_messages.Fetch();
  EXPECT_EQ(m_messages.GetMsgCount(), 1) << "a failed mark must leave the message unread";

  m_messages.Compose();
  m_messages.SetRecipIndex(0);
  m_messages.SetRecipAddress("jan@example.pl");
  // With a count of 2, two sends fail before the third succeeds. Exactly one file in out/new shows
  // that the failed sends wrote nothing.
  mailsys::testing::FailNext("Send", 2);
  EXPECT_EQ(DispatchCode([&] { m_messages.Send(false); }), mapi::mapFailure);
  EXPECT_EQ(DispatchCode([&] { m_messages.Send(false); }), mapi::mapFailure);
  m_messages.Send(false);
  EXPECT_EQ(Sent().size(), 1u);

  mailsys::testing::FailNext("SignOn");
  CMapiSession session;
  EXPECT_EQ(DispatchCode([&] { session.SignOn(); }), mapi::mapFailure);
  mailsys::testing::FailNext("Send");
  // ClearFaults drops the pending Send fault, so the final Send succeeds without raising.
  mailsys::testing::ClearFaults();
  m_messages.Send(false);
}

}  // namespace
