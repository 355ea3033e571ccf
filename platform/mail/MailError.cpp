#include "platform/mail/MailError.h"

namespace mailsys {

SendFailure MailError::sendFailure() const noexcept {
  // A refused login says nothing about the message: every message would meet the same refusal.
  if (m_kind == ErrorKind::LoginRefused) return SendFailure::RouteDown;
  // 421: the server is closing the channel (shutting down, overloaded), whatever was asked.
  if (m_replyCode == 421) return SendFailure::RouteDown;
  if (m_replyCode >= 400 && m_replyCode < 500) return SendFailure::TemporaryRefusal;
  if (m_replyCode >= 500) return SendFailure::PermanentRefusal;
  switch (m_kind) {
    case ErrorKind::Config:
    case ErrorKind::Unreachable:
    case ErrorKind::Tls:
    case ErrorKind::Protocol:
    case ErrorKind::Io:
      return SendFailure::RouteDown;
    default:
      // Refused without a reply code (a local program's refusal), an address that cannot be
      // sent to, no recipient: trying again gives the same answer.
      return SendFailure::PermanentRefusal;
  }
}

}  // namespace mailsys
