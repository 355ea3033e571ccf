// One interface over every outgoing route (SMTP or SMTPS, the local sendmail program, a local
// Maildir drop). A route may keep a connection open between sends; it is used by one thread at a
// time. Send returns only when the message was accepted, and raises MailError otherwise.
#pragma once

#include <string>
#include <vector>

namespace mailsys {

struct Envelope {
  std::string from;
  std::vector<std::string> recipients;  // every To, Cc and Bcc address, each a plain address
};

class OutgoingRoute {
 public:
  virtual ~OutgoingRoute() = default;
  // `message` is the whole message with CRLF line ends.
  virtual void Send(const Envelope& envelope, const std::string& message) = 0;
};

// The message with LF line ends, as local programs and Maildir files expect.
std::string ToLocalLineEnds(const std::string& crlf);

}  // namespace mailsys
