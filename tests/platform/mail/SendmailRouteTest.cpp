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

TEST_F(SendmailRouteTest, NonZeroExitOrMissingProgramRaises) {
  SendmailRoute failing(Script("cat >/dev/null\nexit 75\n"), std::chrono::seconds(10));
  try {
    failing.Send(Envelope{"a@b", {"c@d"}}, "x\r\n");
    FAIL();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::MessageRefused);
  }
  SendmailRoute early(Script("exit 1\n"), std::chrono::seconds(10));
  EXPECT_THROW(early.Send(Envelope{"a@b", {"c@d"}}, std::string(1 << 20, 'x')), MailError)
      << "a program that stops reading must not end the process with SIGPIPE";
  SendmailRoute missing(m_dir / "nothing", std::chrono::seconds(10));
  EXPECT_THROW(missing.Send(Envelope{"a@b", {"c@d"}}, "x"), MailError);
  SendmailRoute none(Script("exit 0\n"), std::chrono::seconds(10));
  EXPECT_THROW(none.Send(Envelope{"a@b", {}}, "x"), MailError);
}

TEST_F(SendmailRouteTest, AProgramThatHangsIsStoppedAtTheTimeOut) {
  SendmailRoute hanging(Script("exec sleep 30\n"), std::chrono::seconds(1));
  auto start = std::chrono::steady_clock::now();
  try {
    hanging.Send(Envelope{"a@b", {"c@d"}}, "x\r\n");
    FAIL();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Unreachable);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
