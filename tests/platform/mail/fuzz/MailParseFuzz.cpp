// libFuzzer target over everything that reads bytes from outside: the MIME parse of a received
// message (texts, addresses, date, attachments written and read back), header word decoding,
// HTML to text and the IMAP reply reader.
#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/mail/ImapReply.h"
#include "platform/mail/MailError.h"
#include "platform/mail/ReceivedMessage.h"
#include "platform/mail/Text.h"

namespace {

void RequireText(const std::string& text) {
  // Every text handed to the store must be valid UTF-8 without NUL.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ||
      text.find('\0') != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // Attachment files go to a private scratch directory, emptied as the run goes.
    std::string dir = (std::filesystem::temp_directory_path() / "tralvik-fuzz-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    ::setenv("TEMP", dir.c_str(), 1);
    return true;
  }();
  (void)ready;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The limits of the default profile: a message over one is refused with its own error.
  const mailsys::ReceivedLimits limits;
  try {
    mailsys::ReceivedMessage message(bytes, 1796128496, &limits);
    RequireText(message.subject());
    RequireText(message.noteText());
    RequireText(message.originator());
    for (const auto& recipient : message.recipients()) RequireText(recipient.address);
    for (std::size_t i = 0; i < message.attachmentCount() && i < 4; ++i) {
      std::filesystem::path path = message.AttachmentPath(i);
      if (path.parent_path().filename() != "tralvik-attachments") std::abort();
      ::unlink(path.c_str());
    }
  } catch (const mailsys::MailError& e) {
    if (e.kind() != mailsys::ErrorKind::TooManyAttachments && e.kind() != mailsys::ErrorKind::TooManyRecipients)
      std::abort();
  }
  RequireText(mailsys::DecodeHeaderText(bytes.substr(0, 4096)));
  RequireText(mailsys::HtmlToText(bytes));

  mailsys::ImapReplyParser parser(1 << 16, 1 << 20);
  try {
    parser.Feed(bytes);
    while (auto response = parser.Next()) {
      if (response->status == "SEARCH") mailsys::ParseSearch(*response);
      mailsys::FetchNumber(*response, "UID");
      if (auto date = mailsys::FetchQuoted(*response, "INTERNALDATE")) mailsys::ParseInternalDate(*date);
    }
  } catch (const mailsys::MailError&) {
    // Refusing a malformed reply is the expected outcome.
  }
  return 0;
}
