// SMTP or SMTPS through libcurl. STARTTLS is used whenever the server offers it, and required
// when a login is configured, so that a password never crosses the network in the clear. One
// connection is kept open and reused for the sends that follow (libcurl keeps it in the handle);
// a reused connection found dropped is opened again once before the send counts as failed.
#pragma once

#include <string>

#include "platform/mail/Curl.h"
#include "platform/mail/Outgoing.h"
#include "platform/mail/Profile.h"

namespace mailsys {

class SmtpRoute final : public OutgoingRoute {
 public:
  SmtpRoute(const Profile& profile, std::string password);
  ~SmtpRoute() override;

  // Raises MailError: SenderRefused, RecipientRefused or MessageRefused (MAIL, RCPT or DATA
  // refused) with the server's reply code, which tells a refusal for now (4xx) from one for good
  // (5xx); LoginRefused; Unreachable (also a refused greeting, EHLO or STARTTLS); Tls; NoRecipient.
  void Send(const Envelope& envelope, const std::string& message) override;

  // Connects, says EHLO, sets up TLS and logs in, then closes: shows at sign-on that the server
  // can be reached and takes the login. Raises MailError: LoginRefused, Unreachable, Tls.
  void Verify();

  // Connections opened so far (for tests and benchmarks).
  long connectionsOpened() const { return m_connections; }

  struct Transfer;  // one send's state, seen by libcurl's callbacks

 private:
  CURLcode Perform(Transfer& transfer);

  const Profile m_profile;
  std::string m_url;
  std::string m_password;
  CurlEasy m_curl;
  long m_connections = 0;
};

}  // namespace mailsys
