#include "platform/mail/ComposedMessage.h"

#include "platform/mail/Gmime.h"
#include "platform/mail/MailError.h"
#include "platform/mail/Text.h"

namespace mailsys {
namespace {

// One line of valid UTF-8: every control character (CR and LF above all) becomes a space.
std::string OneLine(const std::string& text) {
  std::string out = ToUtf8(text, "utf-8");
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

[[noreturn]] void BadAddress(const std::string& text, const char* why) {
  throw MailError(ErrorKind::BadAddress, "invalid address '" + OneLine(text) + "': " + why);
}

// True when `text` holds a list separator outside a quoted display name: the parser would read
// only the first address of "a@b.c; x@evil.com", and the row's text would go to a@b.c alone.
bool HasListSeparator(const std::string& text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (quoted && text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (text[i] == ',' || text[i] == ';')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string PlainAddressOf(const std::string& text) {
  EnsureLibraries();
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) BadAddress(text, "control character");
  if (HasListSeparator(text)) BadAddress(text, "more than one address (',' or ';')");
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
  if (!list || internet_address_list_length(list.get()) != 1) BadAddress(text, "not exactly one address");
  InternetAddress* address = internet_address_list_get_address(list.get(), 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(address)) BadAddress(text, "a group, not a mailbox");
  const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
  std::string plain = addr ? addr : "";
  if (plain.empty() || plain.front() == '@' || plain.back() == '@') BadAddress(text, "empty local part or domain");
  for (unsigned char c : plain)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';') BadAddress(text, "invalid character");
  return plain;
}

BuiltMessage BuildMessage(const std::string& from, const ComposedMessage& message) {
  EnsureLibraries();
  BuiltMessage built;
  built.envelope.from = PlainAddressOf(from);
  GPtr<GMimeMessage> mime(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(mime.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, built.envelope.from.c_str());
  for (const ComposedRecipient& recipient : message.recipients) {
    std::string address = PlainAddressOf(recipient.address);
    std::string name = OneLine(recipient.displayName);
    if (name == address || name == recipient.address) name.clear();
    GMimeAddressType type;
    switch (recipient.type) {
      case 1: type = GMIME_ADDRESS_TYPE_TO; break;
      case 2: type = GMIME_ADDRESS_TYPE_CC; break;
      case 3: type = GMIME_ADDRESS_TYPE_BCC; break;
      default:
        throw MailError(ErrorKind::BadAddress, "recipient type " + std::to_string(recipient.type) + " is not 1, 2 or 3");
    }
    // A blind copy goes into the envelope only, never into a header.
    if (type != GMIME_ADDRESS_TYPE_BCC)
      g_mime_message_add_mailbox(mime.get(), type, name.empty() ? nullptr : name.c_str(), address.c_str());
    built.envelope.recipients.push_back(address);
  }
  if (built.envelope.recipients.empty()) throw MailError(ErrorKind::NoRecipient, "the message has no recipient");

  g_mime_message_set_subject(mime.get(), OneLine(message.subject).c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(mime.get(), now);
  g_date_time_unref(now);
  std::string domain = built.envelope.from.substr(built.envelope.from.rfind('@') + 1);
  GCharPtr id(g_mime_utils_generate_message_id(domain.empty() ? "localhost" : domain.c_str()));
  g_mime_message_set_message_id(mime.get(), id.get());

  GPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
  std::string text = ToLf(ToUtf8(message.noteText, "utf-8"));
  g_mime_text_part_set_text(body.get(), text.c_str());
  g_mime_part_set_content_encoding(GMIME_PART(body.get()),
                                   g_mime_part_get_best_content_encoding(GMIME_PART(body.get()),
                                                                         GMIME_ENCODING_CONSTRAINT_7BIT));
  g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(body.get()));

  GMimeFormatOptions* format = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(mime.get()), format, stream.get());
  g_mime_format_options_free(format);
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  built.bytes.assign(reinterpret_cast<const char*>(array->data), array->len);
  return built;
}

}  // namespace mailsys
