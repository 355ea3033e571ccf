// An IMAP or IMAPS mailbox as an inbox, over libcurl.
//
// libcurl's own IMAP fetch asks for BODY[], which marks the message \Seen on the server, so a
// message would count as read before it was stored. Instead libcurl makes the connection (TCP,
// TLS or STARTTLS with certificate checks, the greeting and the login) in connect-only mode, and
// the few commands needed are driven here over that connection: SELECT, UID SEARCH, UID FETCH
// with BODY.PEEK[] (which leaves the flags alone) and UID STORE +FLAGS (\Seen), with the
// server's literals read by their announced length so that no message content can be taken for
// a server response. Each command as a whole has the profile's time-out, its reply a size cap,
// and only the untagged responses it needs are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mail/ImapReply.h"
#include "platform/mail/Inbox.h"
#include "platform/mail/Profile.h"

namespace mailsys {

class ImapConnection;

class ImapInbox final : public Inbox {
 public:
  ImapInbox(const Profile& profile, std::string password);
  ~ImapInbox() override;

  // Connects, logs in and selects the mailbox. Raises MailError: LoginRefused, Unreachable,
  // Tls, Protocol (for instance a mailbox that does not exist).
  void Connect();

  std::vector<MessageRef> List(bool unreadOnly) override;
  RawMessage Read(const MessageRef& ref, std::uint64_t maxBytes) override;
  void MarkRead(const MessageRef& ref) override;
  void SetAside(const MessageRef& ref, const std::string& folder) override;

 private:
  // Runs `command` (without tag) on a live connection; a kept connection found dropped is
  // opened again once. Returns the untagged responses of the reply that `keep` names.
  std::vector<ImapResponse> Run(const std::string& command, std::initializer_list<std::string_view> keep);

  Profile m_profile;
  std::string m_password;
  std::unique_ptr<ImapConnection> m_connection;
  std::chrono::steady_clock::time_point m_lastUse;
};

}  // namespace mailsys
