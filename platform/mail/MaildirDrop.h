// A local Maildir as the outgoing route: each sent message is delivered into its new/ directory
// the Maildir way (written under tmp/ with an exclusive name, synced, then renamed), so that a
// reader never sees half a message.
#pragma once

#include <filesystem>

#include "platform/mail/Outgoing.h"

namespace mailsys {

class MaildirDrop final : public OutgoingRoute {
 public:
  // Creates the Maildir (and its tmp/, new/, cur/) when missing; raises MailError(Config).
  explicit MaildirDrop(std::filesystem::path root);
  void Send(const Envelope& envelope, const std::string& message) override;

  // Delivers `bytes` as one new message; returns the path in new/. Also used by the tests.
  static std::filesystem::path Deliver(const std::filesystem::path& root, const std::string& bytes);

 private:
  std::filesystem::path m_root;
};

}  // namespace mailsys
