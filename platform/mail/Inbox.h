// One interface over every kind of inbox (a local Maildir, an IMAP mailbox), so that the reading
// side of the mail system does not care where the messages lie.
//
// An inbox is used by one thread at a time. Every operation raises MailError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mailsys {

// A listed message: enough to read it or mark it later, never its content, so that a long list
// costs little memory.
struct MessageRef {
  std::string key;             // Maildir: "new/NAME" or "cur/NAME"; IMAP: the UID
  std::int64_t delivered = 0;  // delivery time in seconds since the epoch, 0 when not known yet
  std::string id;              // the same message in every listing (Maildir: the unique part of its name)
};

struct RawMessage {
  std::string bytes;           // the message as stored, headers and body
  std::int64_t delivered = 0;  // Maildir: the file's time; IMAP: INTERNALDATE
};

class Inbox {
 public:
  virtual ~Inbox() = default;
  // The messages, oldest first; only those not marked read when `unreadOnly`.
  virtual std::vector<MessageRef> List(bool unreadOnly) = 0;
  // The message's bytes. Never marks it read. Raises MailError(TooLarge), without reading it,
  // when it is larger than maxBytes.
  virtual RawMessage Read(const MessageRef& ref, std::uint64_t maxBytes) = 0;
  // Marks the message read (seen), touching nothing else.
  virtual void MarkRead(const MessageRef& ref) = 0;
  // Moves the message, flags unchanged, into `folder` (a mailbox, or a Maildir++ folder of the
  // Maildir), which is created when missing. Nothing is deleted.
  virtual void SetAside(const MessageRef& ref, const std::string& folder) = 0;
};

}  // namespace mailsys
