// One received message, parsed by GMime: what the reading operations of the mail controls give.
//
// Parsing never fails: malformed MIME (no boundary, broken encodings, bytes that are not UTF-8,
// NUL bytes, huge headers) yields whatever could be read. Attachments are written to files only
// when asked for, each once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/mail/Gmime.h"
#include "platform/mail/Profile.h"

namespace mailsys {

struct ReadRecipient {
  short type;  // 1 To, 2 Cc, 3 Bcc
  std::string address;
};

class ReceivedMessage {
 public:
  // `delivered` (seconds since the epoch, 0 when unknown) stands in for a missing Date header.
  // With `limits`, raises MailError(TooManyRecipients or TooManyAttachments) for a message over
  // them, having read no more than one over the limit of either.
  ReceivedMessage(const std::string& bytes, std::int64_t delivered, const ReceivedLimits* limits = nullptr);
  ~ReceivedMessage();
  ReceivedMessage(const ReceivedMessage&) = delete;
  ReceivedMessage& operator=(const ReceivedMessage&) = delete;

  const std::string& subject() const { return m_subject; }
  const std::string& noteText() const { return m_noteText; }  // LF line ends
  const std::string& originator() const { return m_originator; }
  const std::vector<ReadRecipient>& recipients() const { return m_recipients; }
  // Local time "YYYY/MM/DD HH:MM" of the Date header, else of the delivery; empty when neither.
  const std::string& dateReceived() const { return m_date; }
  std::size_t attachmentCount() const { return m_attachments.size(); }
  // The file holding attachment `index` (< attachmentCount()), written on the first call.
  // Raises MailError(Io) when the file cannot be written.
  std::filesystem::path AttachmentPath(std::size_t index);

 private:
  struct Attachment {
    GPtr<GMimeObject> part;
    std::string name;
    std::filesystem::path path;
  };
  void Walk(GMimeObject* object, GMimeObject* parent, int depth, std::size_t maxAttachments);
  void FindBody(GMimeObject* object, int depth, const char* subtype, GMimeObject*& found);

  GPtr<GMimeMessage> m_message;
  std::string m_subject, m_noteText, m_originator, m_date;
  std::vector<ReadRecipient> m_recipients;
  GMimeObject* m_body = nullptr;  // owned by m_message
  std::vector<Attachment> m_attachments;
};

// Local time "YYYY/MM/DD HH:MM" of a moment in seconds since the epoch.
std::string FormatLocalTime(std::int64_t seconds);

}  // namespace mailsys
