// What the test SMTP server (scripts/servers/smtp.sh) received: every message is kept there as
// NNNNNN.eml with its envelope in NNNNNN.env. The server is shared by every test running at the
// time, so a test picks its own messages by a token in the recipient addresses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace svctest {

struct ReceivedMail {
  std::string envelopeFrom;
  std::vector<std::string> envelopeRecipients;  // in the order given
  std::string bytes;                            // the whole message as received
  std::string header;                           // the header block, CRLF line ends
  std::string rawBody;                          // the bytes after the blank line
  // Read back by the mail system's own parser (GMime): decoded subject, To and Cc, note text
  // with LF line ends.
  std::string subject;
  std::vector<std::string> to, cc;
  std::string noteText;

  // True when the header block has a field of that name (case-insensitive).
  bool HasHeader(const std::string& name) const;
};

// The messages whose envelope names a recipient containing token, in the order received.
std::vector<ReceivedMail> ReceivedFor(const std::string& token);
// The same from the received directory of another server (see PrivateSmtpServer.h).
std::vector<ReceivedMail> ReceivedFor(const std::string& token, const std::filesystem::path& dir);

// A token unique to this process and call, for addresses and subjects.
std::string UniqueToken();

}  // namespace svctest
