// A signed-on mail session: the profile with its inbox and its outgoing route, and the
// process-wide registry that hands a session from the thread that signed on to the thread that
// later uses it, by a non-zero identifier.
//
// A session is used by one thread at a time; the registry may be used from any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/mail/ComposedMessage.h"
#include "platform/mail/Inbox.h"
#include "platform/mail/Outgoing.h"
#include "platform/mail/Profile.h"

namespace mailsys {

class MailSession {
 public:
  // Opens the inbox (an IMAP inbox logs in once to show that the login works) and prepares the
  // outgoing route (an SMTP server is asked to take the login). A server that cannot be reached
  // is no error here: the inbox and the route connect at their first use. Raises MailError:
  // Config, LoginRefused, Tls, ...
  explicit MailSession(Profile profile);
  ~MailSession();
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  const Profile& profile() const { return m_profile; }
  Inbox& inbox() { return *m_inbox; }
  OutgoingRoute& outgoing();  // made on first use

  // Builds the message (From from the profile) and sends it by the outgoing route; returns when
  // it was accepted. Raises MailError.
  void Send(const ComposedMessage& message);

 private:
  Profile m_profile;
  std::string m_password;
  std::unique_ptr<Inbox> m_inbox;
  std::unique_ptr<OutgoingRoute> m_outgoing;
};

// Reads the profile (DefaultProfilePath()), opens a session and registers it; returns its id.
long SignOn();
// The same with a given profile file.
long SignOn(const std::filesystem::path& profileFile);
// The session of that id, or null.
std::shared_ptr<MailSession> FindSession(long id);
// Forgets the session; it closes when its last user lets it go.
void CloseSession(long id);

}  // namespace mailsys
