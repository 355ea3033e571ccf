#include "platform/mail/ImapReply.h"

#include <gtest/gtest.h>

#include "platform/mail/MailError.h"

namespace {

using mailsys::ImapReplyParser;
using mailsys::ImapResponse;

std::vector<ImapResponse> ParseAll(const std::string& bytes, size_t chunk) {
  ImapReplyParser parser;
  std::vector<ImapResponse> out;
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    parser.Feed(std::string_view(bytes).substr(i, chunk));
    while (auto r = parser.Next()) out.push_back(std::move(*r));
  }
  return out;
}

TEST(ImapReplyParser, LiteralsAreTakenByLengthWhateverTheyHold) {
  // The body holds lines that look like the end of the command; only the length counts.
  std::string body = "Subject: x\r\n\r\nT3 OK done\r\n* BYE\r\n{5}\r\n";
  std::string reply = "* 1 FETCH (UID 42 INTERNALDATE \"15-Dec-2026 21:21:49 +0100\" BODY[] {" +
                      std::to_string(body.size()) + "}\r\n" + body + ")\r\nT3 OK Fetch completed\r\n";
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, reply.size()}) {
    auto responses = ParseAll(reply, chunk);
    ASSERT_EQ(responses.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(responses[0].tag, "*");
    ASSERT_EQ(responses[0].literals.size(), 1u);
    EXPECT_EQ(responses[0].literals[0], body);
    EXPECT_EQ(mailsys::FetchNumber(responses[0], "UID"), 42u);
    EXPECT_EQ(mailsys::FetchQuoted(responses[0], "INTERNALDATE"), "15-Dec-2026 21:21:49 +0100");
    EXPECT_EQ(responses[1].tag, "T3");
    EXPECT_EQ(responses[1].status, "OK");
  }
}

TEST(ImapReplyParser, Table) {
  struct Case {
    std::string reply;
    size_t responses;
    const char* firstStatus;
    size_t literals;
    const char* fault;
  } cases[] = {
      {"* SEARCH 1 2 3\r\nT1 OK\r\n", 2, "SEARCH", 0, "plain lines"},
      {"* 1 FETCH (BODY[] {0}\r\n)\r\n", 1, "1", 1, "empty literal"},
      {"* 1 FETCH (BODY[] {3+}\r\nabc)\r\n", 1, "1", 1, "non-synchronising literal announcement"},
      {"* 1 FETCH (A {1}\r\nx B {2}\r\nyz)\r\n", 1, "1", 2, "two literals in one response"},
      {"t1 no [ALERT] go away\r\n", 1, "NO", 0, "status in lower case"},
      {"* OK partial", 0, "", 0, "an unfinished line waits"},
      {"* 1 FETCH (BODY[] {10}\r\nabc", 0, "", 0, "an unfinished literal waits"},
  };
  for (const Case& c : cases) {
    auto responses = ParseAll(c.reply, 4);
    ASSERT_EQ(responses.size(), c.responses) << c.fault;
    if (c.responses) {
      EXPECT_EQ(responses[0].status, c.firstStatus) << c.fault;
      EXPECT_EQ(responses[0].literals.size(), c.literals) << c.fault;
    }
  }
}

TEST(ImapReplyParser, RefusesOversizedLinesAndLiterals) {
  ImapReplyParser small(16, 16);
  small.Feed(std::string(64, 'x'));
  EXPECT_THROW(small.Next(), mailsys::MailError);
  ImapReplyParser literal(1024, 16);
  literal.Feed("* 1 FETCH (BODY[] {99999999999}\r\n");
  EXPECT_THROW(literal.Next(), mailsys::MailError);
}

TEST(ImapReply, SearchAndDates) {
  ImapResponse search{"*", "SEARCH", "* SEARCH 5 17 4294967295", {}};
  EXPECT_EQ(mailsys::ParseSearch(search), (std::vector<unsigned long>{5, 17, 4294967295ul}));
  ImapResponse empty{"*", "SEARCH", "* SEARCH", {}};
  EXPECT_TRUE(mailsys::ParseSearch(empty).empty());
  ImapResponse bad{"*", "SEARCH", "* SEARCH 1 x", {}};
  EXPECT_THROW(mailsys::ParseSearch(bad), mailsys::MailError);

  struct Case {
    const char* text;
    std::optional<long long> seconds;
  } dates[] = {
      {"15-Dec-2026 21:21:49 +0000", 1797369709},
      {"15-Dec-2026 22:21:49 +0100", 1797369709},
      {" 5-Dec-2026 21:21:49 -0130", 1796505709 + 5400},
      {"15-Foo-2026 21:21:49 +0000", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& d : dates) EXPECT_EQ(mailsys::ParseInternalDate(d.text), d.seconds) << d.text;
  EXPECT_EQ(mailsys::QuoteImap("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

}  // namespace
