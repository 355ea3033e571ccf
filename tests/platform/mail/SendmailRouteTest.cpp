#include "platform/mail/SendmailRoute.h"

#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "support/TestEnv.h"

namespace {

using mailsys::Envelope;
using mailsys::ErrorKind;
using mailsys::MailError;
using mailsys::SendmailRoute;

// /usr/sbin/sendmail exits 0 even when no mail system runs, so a stand-in records what it got.
class SendmailRouteTest : public ::testing::Test {
 protected:
  std::filesystem::path Script(const std::string& body) {
    auto path = m_dir / "sendmail";
    mailtest::WriteFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  testenv::ScratchDir m_dir;
};

TEST_F(SendmailRouteTest, PassesEnvelopeAsArgumentsAndMessageOnStdin) {
  auto out = (m_dir / "out").string();
  SendmailRoute route(Script("for a in \"$@\"; do echo \"arg:$a\"; done >" + out + "\ncat >>" + out + "\n"),
                      std::chrono::seconds(10));
  route.Send(Envelope{"from@example.com", {"-oQ/tmp/evil@example.com", "b@example.com"}},
             "Subject: x\r\n\r\nline\r\n");
  EXPECT_EQ(mailtest::ReadFile(out),
            "arg:-oi\narg:-f\narg:from@example.com\narg:--\narg:-oQ/tmp/evil@example.com\narg:b@example.com\n"
            "Subject: x\n\nline\n");
}

TEST_F(SendmailRouteTest, EachFailureHasItsClass) {
  using mailsys::SendFailure;
  struct Case {
    const char* what;  // the fault the row catches
    std::string script;  // empty: no program at that path
    std::string message;
    std::vector<std::string> recipients;
    SendFailure failure;
  } cases[] = {
      {"EX_TEMPFAIL (75): the program cannot take mail now", "cat >/dev/null\nexit 75\n", "x\r\n", {"c@d"},
       SendFailure::RouteDown},
      {"another exit status: this message is refused", "cat >/dev/null\nexit 67\n", "x\r\n", {"c@d"},
       SendFailure::PermanentRefusal},
      // A program that stops reading must not end the process with SIGPIPE either.
      {"exits early without reading", "exit 1\n", std::string(1 << 20, 'x'), {"c@d"}, SendFailure::PermanentRefusal},
      {"a program that cannot be run", "", "x", {"c@d"}, SendFailure::RouteDown},
      {"ended by a signal", "kill -9 $$\n", "x\r\n", {"c@d"}, SendFailure::RouteDown},
      {"no recipient", "exit 0\n", "x", {}, SendFailure::PermanentRefusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendmailRoute route(c.script.empty() ? m_dir / "nothing" : Script(c.script), std::chrono::seconds(10));
    try {
      route.Send(Envelope{"a@b", c.recipients}, c.message);
      ADD_FAILURE() << "the send was accepted";
    } catch (const MailError& e) {
      EXPECT_EQ(e.sendFailure(), c.failure) << e.what();
    }
  }
}

TEST_F(SendmailRouteTest, AProgramThatHangsIsStoppedAtTheTimeOut) {
  SendmailRoute hanging(Script("exec sleep 30\n"), std::chrono::seconds(1));
  auto start = std::chrono::steady_clock::now();
  try {
    hanging.Send(Envelope{"a@b", {"c@d"}}, "x\r\n");
    FAIL();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Unreachable);
    EXPECT_EQ(e.sendFailure(), mailsys::SendFailure::RouteDown);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
