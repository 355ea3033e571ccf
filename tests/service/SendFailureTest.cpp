// What a failed send does to the queue, against the real SMTP server: a route that is down
// keeps every message queued until it is back; a refusal for now is tried again at the next
// passes, 1 + N times in all (N the retry count), before the row is marked 4; a refusal for good
// marks it 4 at once.
#include <string>
#include <vector>

#include "service/OutgoingFixture.h"
#include "service/support/PrivateSmtpServer.h"
#include "store/TableCodes.h"

namespace svctest {
namespace {

#define BUILD_OR_RETURN(...)                    \
  Build(__VA_ARGS__);                           \
  if (IsSkipped() || HasFatalFailure()) return

class SendFailureTest : public OutgoingFixture {};

TEST_P(SendFailureTest, RefusalsForNowAreTriedAgainUntilTheRetriesAreSpent) {
  BUILD_OR_RETURN();
  params->m_nRetries = 2;  // three attempts in all, one per pass
  struct Case {
    const char* what;  // the fault the row catches
    std::string subject;
    std::string recipient;  // the test server refuses "defer..." for now and "refuse..." for good
    std::string note;       // a note file name under notes/, empty: none
    std::vector<std::string> statusAfterPass;  // passes 1, 2, 3 and 4
    int sent;
  };
  const std::vector<Case> cases = {
      {"a 4xx to RCPT: queued through the first 1 + N - 1 passes, then 4", "Później", "defer", "",
       {"0", "0", "4", "4"}, 0},
      {"a 4xx after DATA: the same", "DEFER-DATA dane", "to", "", {"0", "0", "4", "4"}, 0},
      {"a 5xx to RCPT: 4 at once, never tried again", "Nigdy", "refuse", "", {"4", "4", "4", "4"}, 0},
      {"a note file that appears before the last attempt: sent with its text, once", "Notatka", "to", "late.txt",
       {"0", "0", "1", "1"}, 1},
      {"a note file that never appears: never sent without its text; 4 when the attempts are spent",
       "Bez notatki", "to", "never.txt", {"0", "0", "4", "4"}, 0},
      {"a message beside them goes out at the first pass", "Zwykła", "to", "", {"1", "1", "1", "1"}, 1},
  };
  int detailId = 100;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    store->QueueHead(id, cases[i].subject);
    store->AddDetail(detailId++, id, TYP_TO, Address(cases[i].recipient + "-" + std::to_string(i)));
    if (!cases[i].note.empty()) store->AddDetail(detailId++, id, TYP_NOTE_FILE, (dir / "notes" / cases[i].note).string());
  }

  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 2) Note("late.txt", "the text that came late\r\n");
    RunOutgoingPass(*ctx);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + ", after pass " + std::to_string(pass + 1));
      EXPECT_EQ(store->Status(static_cast<int>(i) + 1), cases[i].statusAfterPass[pass]);
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto mails = ReceivedBy(Address(cases[i].recipient + "-" + std::to_string(i)));
    ASSERT_EQ(mails.size(), static_cast<std::size_t>(cases[i].sent));
    if (cases[i].note == "late.txt") {
      EXPECT_EQ(mails[0].noteText, "the text that came late\n");
    }
  }
  EXPECT_TRUE(ctx->outgoing.attempts.empty()) << "the attempts of rows that left the queue are forgotten";
}

TEST_P(SendFailureTest, AMailServerThatIsDownKeepsTheQueueUntilItIsBack) {
  // Not started yet: the sign-on meets a server that cannot be reached, which is no error.
  PrivateSmtpServer server(dir / "smtp");
  BUILD_OR_RETURN(2000, std::to_string(server.port()));
  constexpr int kQueued = 10;
  for (int id = 1; id <= kQueued; ++id) {
    store->QueueHead(id, "Kolejka " + std::to_string(id));
    store->AddDetail(100 + id, id, TYP_TO, Address("to-" + std::to_string(id)));
  }

  // Two cycles with the server down: more than the 1 + N attempts of a refusal, so a route
  // that is down must not count as one.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass) + " with the server down");
    const std::size_t failuresBefore = observer.Failures().size();
    RunOutgoingPass(*ctx);
    for (int id = 1; id <= kQueued; ++id) EXPECT_EQ(store->Status(id), "0") << "ID " << id;
    EXPECT_EQ(observer.Failures().size(), failuresBefore + 1) << "reported once per cycle, not per message";
    EXPECT_EQ(ctx->summary.sent + ctx->summary.failed, 0);
  }
  EXPECT_TRUE(ctx->outgoing.attempts.empty());

  server.Start();
  RunOutgoingPass(*ctx);
  RunOutgoingPass(*ctx);  // a second pass after it must find nothing left to send
  for (int id = 1; id <= kQueued; ++id) {
    SCOPED_TRACE("ID " + std::to_string(id));
    EXPECT_EQ(store->Status(id), "1");
    int received = 0;
    for (const auto& mail : ReceivedFor(token, server.received()))
      for (const auto& r : mail.envelopeRecipients) received += r == Address("to-" + std::to_string(id));
    EXPECT_EQ(received, 1) << "sent once";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SendFailureTest, ::testing::Values(Driver::SQLite), testdb::DriverParamName);

}  // namespace
}  // namespace svctest
