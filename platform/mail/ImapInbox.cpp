#include "platform/mail/ImapInbox.h"

#include "platform/mail/MailError.h"

namespace mailsys {

class ImapConnection {};

ImapInbox::ImapInbox(const Profile& profile, std::string password)
    : m_profile(profile), m_password(std::move(password)) {}
ImapInbox::~ImapInbox() = default;
void ImapInbox::Connect() { throw MailError(ErrorKind::Protocol, "IMAP is not available yet"); }
std::vector<MessageRef> ImapInbox::List(bool) { throw MailError(ErrorKind::Protocol, "IMAP is not available yet"); }
RawMessage ImapInbox::Read(const MessageRef&) { throw MailError(ErrorKind::Protocol, "IMAP is not available yet"); }
void ImapInbox::MarkRead(const MessageRef&) { throw MailError(ErrorKind::Protocol, "IMAP is not available yet"); }
std::string ImapInbox::Run(const std::string&) { return ""; }

}  // namespace mailsys
