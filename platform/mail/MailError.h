// The one error type of the mail system. Its kind says what spoiled the operation, so that callers
// (and the mail controls above) can tell a refused login from an unreachable server, a refused
// recipient from a broken connection, and a bad profile from everything else.
#pragma once

#include <stdexcept>
#include <string>

namespace mailsys {

enum class ErrorKind {
  Config,         // the profile or the password file is missing or invalid; fix it, then sign on again
  LoginRefused,   // the server refused the user name or password
  Unreachable,    // no connection: resolve, connect or time-out, or the connection broke
  Tls,            // TLS could not be set up or the certificate did not verify
  Protocol,       // the server answered something the client cannot use
  NoRecipient,    // a message without any recipient
  BadAddress,     // an address that is not a single plain mailbox
  SenderRefused,  // the server refused the envelope sender
  RecipientRefused,
  MessageRefused, // the server refused the message data
  NoSession,      // no signed-on session with that identifier
  BadIndex,       // a message, recipient or attachment index outside the list
  NotComposing,   // a compose-only operation on a fetched message
  Io,             // a local file or directory operation failed
  TooLarge,       // a received message over the profile's size limit
  TooManyAttachments,  // a received message with more attachments than the profile allows
  TooManyRecipients,   // a received message with more recipients than the profile allows
  Injected,       // a failure made on purpose by a test (see FaultInjection.h)
};

class MailError : public std::runtime_error {
 public:
  MailError(ErrorKind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
  ErrorKind kind() const noexcept { return m_kind; }

 private:
  ErrorKind m_kind;
};

}  // namespace mailsys
