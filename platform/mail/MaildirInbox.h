// A local Maildir as an inbox. Unread messages are those in new/ and those in cur/ without the S
// flag; marking one read renames it into cur/ with S added to its flags (":2,S"), and renames
// nothing else, so that other readers of the same Maildir keep their view.
#pragma once

#include <filesystem>

#include "platform/mail/Inbox.h"

namespace mailsys {

class MaildirInbox final : public Inbox {
 public:
  // Raises MailError(Config) unless `root` holds the new/, cur/ and tmp/ directories.
  explicit MaildirInbox(std::filesystem::path root);

  std::vector<MessageRef> List(bool unreadOnly) override;
  RawMessage Read(const MessageRef& ref, std::uint64_t maxBytes) override;
  void MarkRead(const MessageRef& ref) override;
  void SetAside(const MessageRef& ref, const std::string& folder) override;

  // The file name that marking read gives `name` (a name in new/ or cur/): its info part
  // ":2,FLAGS" with S added in ASCII order. Pure, for tests.
  static std::string SeenName(const std::string& name);
  // True when a name in cur/ carries the S flag.
  static bool IsSeen(const std::string& name);

 private:
  std::filesystem::path m_root;
};

}  // namespace mailsys
