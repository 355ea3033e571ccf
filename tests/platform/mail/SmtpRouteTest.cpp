#include "platform/mail/SmtpRoute.h"

#include <gtest/gtest.h>

#include <thread>

#include "MailTestSupport.h"
#include "platform/mail/ComposedMessage.h"
#include "platform/mail/MailError.h"
#include "support/TestEnv.h"

namespace {

using mailsys::ErrorKind;
using mailsys::MailError;
using mailsys::OutgoingSpec;
using mailsys::Profile;
using mailsys::SmtpRoute;

class SmtpRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testenv::Get("TRALVIK_TEST_SMTP_PORT").empty()) {
      if (testenv::InCi()) FAIL() << "TRALVIK_TEST_SMTP_PORT is not set: the SMTP server is not up";
      GTEST_SKIP() << "TRALVIK_TEST_SMTP_PORT is not set: start scripts/test-servers.sh";
    }
    m_received = testenv::Get("TRALVIK_TEST_SMTP_RECEIVED");
    m_password = mailsys::ReadPasswordFile(testenv::Get("TRALVIK_TEST_SMTP_PASSWORD_FILE"));
  }

  Profile MakeProfile(OutgoingSpec::Kind kind, const char* portVariable, bool login, int timeout = 10) {
    Profile p;
    p.outgoing.kind = kind;
    p.outgoing.server.host = testenv::Get("TRALVIK_TEST_SMTP_HOST");
    p.outgoing.server.port = std::stoi(testenv::Get(portVariable));
    if (login) p.outgoing.server.user = testenv::Get("TRALVIK_TEST_SMTP_USER");
    p.caFile = testenv::Get("TRALVIK_TEST_SMTP_CA");
    p.from = "tralvik@example.com";
    p.timeout = std::chrono::seconds(timeout);
    return p;
  }

  static mailsys::BuiltMessage Message(const std::string& subject, std::vector<mailsys::ComposedRecipient> to) {
    mailsys::ComposedMessage m;
    m.subject = subject;
    m.noteText = "Treść wiadomości\n";
    m.recipients = std::move(to);
    return mailsys::BuildMessage("tralvik@example.com", m);
  }

  static ErrorKind KindOfFailure(SmtpRoute& route, const mailsys::BuiltMessage& message) {
    try {
      route.Send(message.envelope, message.bytes);
    } catch (const MailError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "the send was accepted";
    return ErrorKind::Injected;
  }

  std::filesystem::path m_received;
  std::string m_password;
};

TEST_F(SmtpRouteTest, DeliversOverEachTransport) {
  struct Case {
    OutgoingSpec::Kind kind;
    const char* port;
    bool login;
    bool tls;
    const char* what;
  } cases[] = {
      {OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true, true, "STARTTLS and AUTH"},
      {OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", false, true, "STARTTLS taken when offered"},
      {OutgoingSpec::Kind::Smtps, "TRALVIK_TEST_SMTPS_PORT", true, true, "implicit TLS and AUTH"},
      {OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PLAIN_PORT", false, false, "plain, nothing offered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpRoute route(MakeProfile(c.kind, c.port, c.login), m_password);
    std::string subject = "Transport " + mailtest::UniqueTag();
    auto message = Message(subject, {{"to@example.com", "", 1}, {"cc@example.com", "", 2}, {"bcc@example.com", "", 3}});
    route.Send(message.envelope, message.bytes);
    auto mails = mailtest::ReceivedWith(m_received, subject);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "tralvik@example.com");
    EXPECT_EQ(mails[0].rcpt, (std::vector<std::string>{"to@example.com", "cc@example.com", "bcc@example.com"}));
    EXPECT_EQ(mails[0].tls, c.tls);
    EXPECT_EQ(mails[0].auth, c.login ? "tralvik" : "");
    EXPECT_EQ(mails[0].bytes.find("bcc@example.com"), std::string::npos);
    EXPECT_NE(mails[0].bytes.find(subject), std::string::npos);
  }
}

TEST_F(SmtpRouteTest, OneConnectionServesTheSendsOfAPass) {
  SmtpRoute route(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true), m_password);
  std::string tag = mailtest::UniqueTag();
  for (int i = 0; i < 5; ++i) {
    auto message = Message("Batch " + tag + " " + std::to_string(i), {{"to@example.com", "", 1}});
    route.Send(message.envelope, message.bytes);
  }
  auto mails = mailtest::ReceivedWith(m_received, tag);
  ASSERT_EQ(mails.size(), 5u);
  for (const auto& mail : mails) EXPECT_EQ(mail.connection, mails[0].connection);
  EXPECT_EQ(route.connectionsOpened(), 1);
}

TEST_F(SmtpRouteTest, RefusalsAreToldApartAndTheNextSendStillWorks) {
  SmtpRoute route(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true), m_password);
  std::string tag = mailtest::UniqueTag();
  using mailsys::SendFailure;
  struct Case {
    const char* what;  // the fault the row catches
    std::string subject;
    std::vector<mailsys::ComposedRecipient> to;
    std::string from;  // empty: the usual sender
    ErrorKind kind;
    int reply;
    SendFailure failure;
  } cases[] = {
      {"a 5xx to RCPT refuses the message for good", "r", {{"good@example.com", "", 1}, {"refuse-me@example.com", "", 2}},
       "", ErrorKind::RecipientRefused, 550, SendFailure::PermanentRefusal},
      {"a 5xx after DATA refuses the message for good", "REFUSE-DATA", {{"good@example.com", "", 1}}, "",
       ErrorKind::MessageRefused, 554, SendFailure::PermanentRefusal},
      {"a 5xx to MAIL refuses the message for good", "s", {{"good@example.com", "", 1}}, "refused-sender@example.com",
       ErrorKind::SenderRefused, 553, SendFailure::PermanentRefusal},
      {"a 4xx to RCPT is a refusal for now", "d", {{"good@example.com", "", 1}, {"defer-me@example.com", "", 1}}, "",
       ErrorKind::RecipientRefused, 450, SendFailure::TemporaryRefusal},
      {"a 4xx after DATA is a refusal for now", "DEFER-DATA", {{"good@example.com", "", 1}}, "",
       ErrorKind::MessageRefused, 452, SendFailure::TemporaryRefusal},
      {"a 4xx to MAIL is a refusal for now", "m", {{"good@example.com", "", 1}}, "deferred-sender@example.com",
       ErrorKind::SenderRefused, 451, SendFailure::TemporaryRefusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto message = Message(c.subject + " " + tag, c.to);
    if (!c.from.empty()) message.envelope.from = c.from;
    try {
      route.Send(message.envelope, message.bytes);
      ADD_FAILURE() << "the send was accepted";
    } catch (const MailError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.replyCode(), c.reply);
      EXPECT_EQ(e.sendFailure(), c.failure);
    }
  }
  EXPECT_TRUE(mailtest::ReceivedWith(m_received, tag).empty()) << "a refused message must not be delivered in part";
  auto good = Message("after refusals " + tag, {{"good@example.com", "", 1}});
  route.Send(good.envelope, good.bytes);
  EXPECT_EQ(mailtest::ReceivedWith(m_received, tag).size(), 1u);
}

TEST_F(SmtpRouteTest, AConnectionDroppedByTheServerIsOpenedAgain) {
  SmtpRoute route(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true), m_password);
  std::string tag = mailtest::UniqueTag();
  auto first = Message("drop " + tag, {{"drop-after@example.com", "", 1}});
  route.Send(first.envelope, first.bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server closes after 50 ms
  auto second = Message("after drop " + tag, {{"to@example.com", "", 1}});
  route.Send(second.envelope, second.bytes);
  auto mails = mailtest::ReceivedWith(m_received, tag);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[0].connection, mails[1].connection);
  EXPECT_EQ(route.connectionsOpened(), 2);
}

TEST_F(SmtpRouteTest, LoginAndConnectionFailuresAreToldApart) {
  std::string tag = mailtest::UniqueTag();
  auto message = Message("x " + tag, {{"to@example.com", "", 1}});
  SmtpRoute wrongPassword(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true), "wrong");
  EXPECT_EQ(KindOfFailure(wrongPassword, message), ErrorKind::LoginRefused);

  Profile closed = MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", false);
  closed.outgoing.server.port = 1;
  SmtpRoute unreachable(closed, "");
  EXPECT_EQ(KindOfFailure(unreachable, message), ErrorKind::Unreachable);

  // A login over a server that offers no STARTTLS would send the password in the clear.
  SmtpRoute noTls(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PLAIN_PORT", true), m_password);
  EXPECT_EQ(KindOfFailure(noTls, message), ErrorKind::Tls);
  EXPECT_TRUE(mailtest::ReceivedWith(m_received, tag).empty());

  Profile untrusted = MakeProfile(OutgoingSpec::Kind::Smtps, "TRALVIK_TEST_SMTPS_PORT", true);
  untrusted.caFile = "/etc/ssl/certs/ca-certificates.crt";  // the system's CAs do not know the test CA
  SmtpRoute badCertificate(untrusted, m_password);
  EXPECT_EQ(KindOfFailure(badCertificate, message), ErrorKind::Tls);

  // Each of them stops every message alike: the route is down, no message was refused.
  for (SmtpRoute* route : {&wrongPassword, &unreachable, &noTls, &badCertificate}) {
    try {
      route->Send(message.envelope, message.bytes);
      ADD_FAILURE() << "the send was accepted";
    } catch (const MailError& e) {
      EXPECT_EQ(e.sendFailure(), mailsys::SendFailure::RouteDown) << e.what();
    }
  }
}

TEST_F(SmtpRouteTest, VerifyTriesTheLoginWithoutSending) {
  SmtpRoute good(MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", true), m_password);
  EXPECT_NO_THROW(good.Verify());
  SmtpRoute wrong(MakeProfile(OutgoingSpec::Kind::Smtps, "TRALVIK_TEST_SMTPS_PORT", true), "wrong");
  try {
    wrong.Verify();
    ADD_FAILURE();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::LoginRefused);
  }
}

TEST_F(SmtpRouteTest, AServerThatStopsAnsweringTimesOut) {
  mailtest::SilentServer silent;
  Profile p = MakeProfile(OutgoingSpec::Kind::Smtp, "TRALVIK_TEST_SMTP_PORT", false, 2);
  p.outgoing.server.port = silent.port();
  SmtpRoute route(p, "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KindOfFailure(route, Message("x", {{"to@example.com", "", 1}})), ErrorKind::Unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
