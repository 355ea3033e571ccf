// A message being composed for sending, and its rendering by GMime into the bytes and the
// envelope that an outgoing route takes.
#pragma once

#include <string>
#include <vector>

#include "platform/mail/Outgoing.h"

namespace mailsys {

struct ComposedRecipient {
  std::string address;
  std::string displayName;
  short type = 1;  // 1 To, 2 Cc, 3 Bcc
};

struct ComposedMessage {
  std::string subject;
  std::string noteText;
  std::vector<ComposedRecipient> recipients;
};

struct BuiltMessage {
  Envelope envelope;
  std::string bytes;  // CRLF line ends
};

// Renders the message: From from `from`, To and Cc headers, Bcc only in the envelope, Date,
// Message-ID, the UTF-8 subject and text encoded as MIME asks. Line breaks in the subject or a
// name become spaces, so no text can add a header. Raises MailError(NoRecipient) without any
// recipient and MailError(BadAddress) for an address that is not a single plain mailbox or a
// recipient type other than 1 to 3.
BuiltMessage BuildMessage(const std::string& from, const ComposedMessage& message);

// The bare mailbox address of `text`, which may be "addr" or "Name <addr>"; raises
// MailError(BadAddress) unless it is exactly one mailbox without control characters.
std::string PlainAddressOf(const std::string& text);

}  // namespace mailsys
