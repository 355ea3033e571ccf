#include "platform/mail/MailSession.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/mail/FaultInjection.h"
#include "platform/mail/ImapInbox.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MaildirDrop.h"
#include "platform/mail/MaildirInbox.h"
#include "platform/mail/SendmailRoute.h"
#include "platform/mail/SmtpRoute.h"

namespace mailsys {
namespace {

std::mutex g_mutex;
long g_lastId = 0;                                        // guarded by g_mutex
std::map<long, std::shared_ptr<MailSession>>& Sessions() {  // guarded by g_mutex
  static std::map<long, std::shared_ptr<MailSession>> sessions;
  return sessions;
}

bool NeedsPassword(const Profile& p) {
  return p.inbox.kind != InboxSpec::Kind::Maildir ||
         ((p.outgoing.kind == OutgoingSpec::Kind::Smtp || p.outgoing.kind == OutgoingSpec::Kind::Smtps) &&
          !p.outgoing.server.user.empty());
}

// Runs a sign-on check whose server may be down for now; a refusal from a server that answered
// (a login, a certificate) is raised on.
template <typename Check>
void IgnoreUnreachable(Check&& check) {
  try {
    check();
  } catch (const MailError& error) {
    if (error.kind() != ErrorKind::Unreachable) throw;
  }
}

}  // namespace

MailSession::MailSession(Profile profile) : m_profile(std::move(profile)) {
  if (NeedsPassword(m_profile)) m_password = ReadPasswordFile(m_profile.passwordFile);
  if (m_profile.inbox.kind == InboxSpec::Kind::Maildir) {
    m_inbox = std::make_unique<MaildirInbox>(m_profile.inbox.path);
  } else {
    auto imap = std::make_unique<ImapInbox>(m_profile, m_password);
    // A server that cannot be reached now is not a reason to stay down: the inbox connects again
    // at its first use, and the passes meet it as an outage until then.
    IgnoreUnreachable([&] { imap->Connect(); });
    m_inbox = std::move(imap);
  }
  // A route that cannot work is better found at sign-on than by the first pass: a local drop is
  // made, the sendmail program must be there, an SMTP server that answers is asked to take the
  // login. One that does not answer yet (the mail server restarting at boot) is not an error.
  if (m_profile.outgoing.kind == OutgoingSpec::Kind::Maildir) {
    m_outgoing = std::make_unique<MaildirDrop>(m_profile.outgoing.path);
  } else if (m_profile.outgoing.kind == OutgoingSpec::Kind::Sendmail) {
    if (::access(m_profile.outgoing.path.c_str(), X_OK) != 0)
      throw MailError(ErrorKind::Config, m_profile.outgoing.path.string() + " cannot be run");
  } else {
    auto smtp = std::make_unique<SmtpRoute>(m_profile, m_password);
    IgnoreUnreachable([&] { smtp->Verify(); });
    m_outgoing = std::move(smtp);
  }
}

MailSession::~MailSession() = default;

OutgoingRoute& MailSession::outgoing() {
  if (!m_outgoing) {
    switch (m_profile.outgoing.kind) {
      case OutgoingSpec::Kind::Smtp:
      case OutgoingSpec::Kind::Smtps:
        m_outgoing = std::make_unique<SmtpRoute>(m_profile, m_password);
        break;
      case OutgoingSpec::Kind::Sendmail:
        m_outgoing = std::make_unique<SendmailRoute>(m_profile.outgoing.path, m_profile.timeout);
        break;
      case OutgoingSpec::Kind::Maildir:
        m_outgoing = std::make_unique<MaildirDrop>(m_profile.outgoing.path);
        break;
    }
  }
  return *m_outgoing;
}

void MailSession::Send(const ComposedMessage& message) {
  detail::CheckFault("Send");
  BuiltMessage built = BuildMessage(m_profile.from, message);
  outgoing().Send(built.envelope, built.bytes);
}

long SignOn() { return SignOn(DefaultProfilePath()); }

long SignOn(const std::filesystem::path& profileFile) {
  detail::CheckFault("SignOn");
  auto session = std::make_shared<MailSession>(LoadProfile(profileFile));
  std::lock_guard lock(g_mutex);
  long id = ++g_lastId;
  if (id <= 0) id = g_lastId = 1;
  Sessions()[id] = std::move(session);
  return id;
}

std::shared_ptr<MailSession> FindSession(long id) {
  std::lock_guard lock(g_mutex);
  auto it = Sessions().find(id);
  return it == Sessions().end() ? nullptr : it->second;
}

void CloseSession(long id) {
  std::shared_ptr<MailSession> last;
  std::lock_guard lock(g_mutex);
  auto it = Sessions().find(id);
  if (it == Sessions().end()) return;
  last = std::move(it->second);
  Sessions().erase(it);
}

}  // namespace mailsys
