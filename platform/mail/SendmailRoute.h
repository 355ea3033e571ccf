// The local sendmail interface as the outgoing route: the message is piped into
// "PROGRAM -oi -f SENDER -- RECIPIENT..." and counts as handed over when the program exits 0.
// No shell is involved, and addresses come after "--", so no address can become an option.
#pragma once

#include <chrono>
#include <filesystem>

#include "platform/mail/Outgoing.h"

namespace mailsys {

class SendmailRoute final : public OutgoingRoute {
 public:
  SendmailRoute(std::filesystem::path program, std::chrono::seconds timeout);
  // Raises MailError: MessageRefused when the program exits otherwise than with 0 or 75 (it
  // refused this message); Io when it cannot be run; Unreachable when it exits with 75
  // (EX_TEMPFAIL), ends on a signal, or does not finish within the time-out (it is then killed).
  void Send(const Envelope& envelope, const std::string& message) override;

 private:
  std::filesystem::path m_program;
  std::chrono::seconds m_timeout;
};

}  // namespace mailsys
