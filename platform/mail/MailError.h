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

// What a failed send means for the messages that wait, which decides what the sender does next.
enum class SendFailure {
  RouteDown,         // nothing can go out now (no connection, TLS, login, local program or
                     // directory unusable): this message and the ones after it wait for later
  TemporaryRefusal,  // this message was refused for now (a 4xx reply): try it again later
  PermanentRefusal,  // this message will never be taken (a 5xx reply, an unusable address)
};

class MailError : public std::runtime_error {
 public:
  // replyCode: the server's reply that refused (for example 451 or 550); 0 when no server
  // refused, as for a broken connection or a local failure.
  MailError(ErrorKind kind, const std::string& what, int replyCode = 0)
      : std::runtime_error(what), m_kind(kind), m_replyCode(replyCode) {}
  ErrorKind kind() const noexcept { return m_kind; }
  int replyCode() const noexcept { return m_replyCode; }

  // The class of this error when it ended a send.
  SendFailure sendFailure() const noexcept;

 private:
  ErrorKind m_kind;
  int m_replyCode;
};

}  // namespace mailsys
