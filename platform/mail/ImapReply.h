// Reading IMAP server responses from a byte stream: lines ending in CRLF, each possibly
// announcing a literal ("{N}") whose N bytes are taken as they are, whatever they contain. Pure,
// so that it is tested by a table of replies; the connection feeds it what it receives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailsys {

struct ImapResponse {
  std::string tag;      // "*" for untagged data, "+" for a continuation, else the command's tag
  std::string status;   // tagged: "OK", "NO" or "BAD"; untagged: the first word after "*"
  std::string text;     // the whole response, each literal replaced by its "{N}" announcement
  std::vector<std::string> literals;  // the literals in order of appearance
};

class ImapReplyParser {
 public:
  // Lines longer than `maxLine` and literals larger than `maxLiteral` are refused.
  explicit ImapReplyParser(std::size_t maxLine = 1 << 24, std::size_t maxLiteral = std::size_t{1} << 30);

  void Feed(std::string_view bytes);
  // The next complete response, or nothing until more bytes are fed. Raises MailError(Protocol)
  // for a response it cannot take.
  std::optional<ImapResponse> Next();

 private:
  std::size_t m_maxLine, m_maxLiteral;
  std::string m_buffer;
  std::size_t m_pos = 0;
  ImapResponse m_partial;
  std::size_t m_literalLeft = 0;
  bool m_inLiteral = false;
};

// Helpers over a response's text.
// The numbers of "* SEARCH n n n".
std::vector<unsigned long> ParseSearch(const ImapResponse& response);
// The number after `key` in a FETCH response ("UID 17"), if any.
std::optional<unsigned long> FetchNumber(const ImapResponse& response, std::string_view key);
// INTERNALDATE "dd-Mon-yyyy hh:mm:ss +zzzz" as seconds since the epoch, if it parses.
std::optional<long long> ParseInternalDate(std::string_view text);
// The quoted string after `key` ("INTERNALDATE \"...\""), if any.
std::optional<std::string> FetchQuoted(const ImapResponse& response, std::string_view key);
// A mailbox name as an IMAP quoted string.
std::string QuoteImap(std::string_view text);

}  // namespace mailsys
