/*
 * Builds a ReceivedMessage from raw bytes with GMime. The constructor takes the subject, the first
 * address found in From, Sender or Return-Path, the To, Cc and Bcc recipients and a formatted
 * date. It then picks the body text part and walks the MIME tree to collect attachments. FindBody
 * must run before Walk, because Walk skips the part kept in m_body so that the body is not also
 * listed as an attachment. Recipient and attachment counts stop at one over their limit before the
 * constructor raises. An attachment keeps a reference to its GMime part and is written to a file
 * only by AttachmentPath, which remembers the path.
 */
#include "platform/mail/ReceivedMessage.h"

#include <unistd.h>

#include <ctime>

#include "platform/mail/AttachmentStore.h"
#include "platform/mail/FaultInjection.h"
#include "platform/mail/MailError.h"
#include "platform/mail/Text.h"

namespace mailsys {
namespace {

// Deeper nesting than this is only seen in hostile messages; what lies below is not looked at.
constexpr int kMaxDepth = 64;

// Gives the undecoded header value, or "" when the object has no header list or no such header;
// callers decode it with DecodeHeaderText.
std::string RawHeader(GMimeObject* object, const char* name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
  const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
  return raw ? raw : "";
}

// Copies the part's content into a memory stream. The bytes are copied into the returned string
// before the GPtr releases the stream that owns the array. A part without content gives "".
std::string PartBytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return "";
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// An absent charset parameter passes "" to ToUtf8.
std::string PartText(GMimePart* part) {
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  return ToUtf8(PartBytes(part), charset ? charset : "");
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* ct = g_mime_object_get_content_type(object);
  return ct && g_mime_content_type_is_type(ct, type, subtype);
}

bool IsAttachmentDisposition(GMimeObject* object) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
  return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// Appends each non-empty mailbox address, tagged with `type`. Groups are entered up to four levels
// down, and deeper ones are dropped. The loop stops once `out` holds max + 1 entries, so a caller
// sees an overflow as size() > max. Example: with max 2, the To list ends after its third address,
// and the Cc and Bcc calls then add nothing.
void AddAddresses(InternetAddressList* list, short type, std::vector<ReadRecipient>& out, std::size_t max,
                  int depth = 0) {
  if (!list || depth > 4) return;
  int count = internet_address_list_length(list);
  for (int i = 0; i < count && out.size() <= max; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      std::string text = DecodeHeaderText(addr ? addr : "");
      if (!text.empty()) out.push_back({type, text});
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
      AddAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), type, out, max, depth + 1);
    }
  }
}

// A multipart whose boundary is missing cannot be split; GMime then keeps the whole body as the
// prologue. Its text is the best reading of such a message.
std::string BoundlessMultipartText(GMimeObject* object) {
  if (!GMIME_IS_MULTIPART(object)) return "";
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  // Only a multipart with no children counts as boundless; a split one gives "".
  if (g_mime_multipart_get_count(multipart) > 0) return "";
  const char* prologue = g_mime_multipart_get_prologue(multipart);
  return prologue ? ToUtf8(prologue, "") : "";
}

}  // namespace

std::string FormatLocalTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local {};
  // A moment that localtime_r cannot convert gives an empty date.
  if (!localtime_r(&t, &local)) return "";
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
  return text;
}

ReceivedMessage::ReceivedMessage(const std::string& bytes, std::int64_t delivered, const ReceivedLimits* limits) {
  // Without limits the maximum is SIZE_MAX - 1, so the one-over collection (max + 1) cannot wrap
  // to zero.
  const std::size_t maxRecipients = limits ? limits->maxRecipients : static_cast<std::size_t>(-1) - 1;
  const std::size_t maxAttachments = limits ? limits->maxAttachments : static_cast<std::size_t>(-1) - 1;
  EnsureLibraries();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  m_message.reset(g_mime_parser_construct_message(parser.get(), ParserOptions()));
  if (!m_message) {
    // Not even a header could be read: the whole input is the text.
    m_noteText = ToLf(ToUtf8(bytes, ""));
    // Such a message has no subject, originator, recipients or attachments, only the text and the
    // delivery date.
    if (delivered) m_date = FormatLocalTime(delivered);
    return;
  }
  GMimeObject* top = GMIME_OBJECT(m_message.get());
  m_subject = DecodeHeaderText(RawHeader(top, "Subject"));

  // The first of these headers that yields an address wins, in this order.
  for (const char* name : {"From", "Sender", "Return-Path"}) {
    std::vector<ReadRecipient> found;
    std::string raw = RawHeader(top, name);
    if (raw.empty()) continue;
    GPtr<InternetAddressList> list(internet_address_list_parse(ParserOptions(), raw.c_str()));
    // Type 0 marks a non-recipient; only the front address is kept.
    AddAddresses(list.get(), 0, found, 1);
    if (!found.empty()) {
      m_originator = found.front().address;
      break;
    }
  }
  // Types 1, 2 and 3 match ReadRecipient's To, Cc and Bcc, and all three lists share the one
  // limit.
  AddAddresses(g_mime_message_get_to(m_message.get()), 1, m_recipients, maxRecipients);
  AddAddresses(g_mime_message_get_cc(m_message.get()), 2, m_recipients, maxRecipients);
  AddAddresses(g_mime_message_get_bcc(m_message.get()), 3, m_recipients, maxRecipients);
  if (m_recipients.size() > maxRecipients)
    throw MailError(ErrorKind::TooManyRecipients,
                    "the message has more than " + std::to_string(maxRecipients) + " recipients");

  // The Date header takes precedence over the delivery time; with neither, m_date stays empty.
  if (GDateTime* date = g_mime_message_get_date(m_message.get())) m_date = FormatLocalTime(g_date_time_to_unix(date));
  else if (delivered) m_date = FormatLocalTime(delivered);

  GMimeObject* body = g_mime_message_get_mime_part(m_message.get());
  if (body) {
    GMimeObject* found = nullptr;
    // Plain text is preferred, and the first match in depth-first order is taken. Example: a
    // multipart/alternative holding text/plain then text/html gives the plain part.
    FindBody(body, 0, "plain", found);
    if (!found) FindBody(body, 0, "html", found);
    m_body = found;
    if (found && IsType(found, "text", "html")) m_noteText = HtmlToText(PartText(GMIME_PART(found)));
    else if (found) m_noteText = ToLf(PartText(GMIME_PART(found)));
    else m_noteText = ToLf(BoundlessMultipartText(body));
    // m_body is already set here, so Walk can leave the body out of the attachments.
    Walk(body, nullptr, 0, maxAttachments);
    if (m_attachments.size() > maxAttachments)
      throw MailError(ErrorKind::TooManyAttachments,
                      "the message has more than " + std::to_string(maxAttachments) + " attachments");
  }
}

ReceivedMessage::~ReceivedMessage() = default;

void ReceivedMessage::FindBody(GMimeObject* object, int depth, const char* subtype, GMimeObject*& found) {
  // A found part ends every remaining call, and parts deeper than kMaxDepth are never looked at.
  if (found || depth > kMaxDepth) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count && !found; ++i) FindBody(g_mime_multipart_get_part(multipart, i), depth + 1, subtype, found);
    return;
  }
  // An attached message keeps its own text: it is an attachment, not this message's body.
  if (GMIME_IS_PART(object) && IsType(object, "text", subtype) && !IsAttachmentDisposition(object) &&
      !g_mime_part_get_filename(GMIME_PART(object)))
    found = object;
}

void ReceivedMessage::Walk(GMimeObject* object, GMimeObject* parent, int depth, std::size_t maxAttachments) {
  // Stops the whole walk once the list is one over the limit, so no more is read.
  if (depth > kMaxDepth || m_attachments.size() > maxAttachments) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i), object, depth + 1, maxAttachments);
    return;
  }
  // The chosen body is never an attachment.
  if (object == m_body) return;
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    const char* filename = g_mime_object_get_content_disposition_parameter(object, "filename");
    std::string name = filename ? filename : "";
    // The name comes from the disposition's filename, else from the attached message's own
    // subject.
    if (name.empty() && inner) name = DecodeHeaderText(RawHeader(GMIME_OBJECT(inner), "Subject"));
    name = AttachmentStore::SafeName(name, "message");
    // The check is case-sensitive. Example: "Report" becomes "Report.eml" and "a.eml" stays as it
    // is, but "X.EML" becomes "X.EML.eml".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".eml") != 0) name += ".eml";
    m_attachments.push_back({Ref(object), name, {}});
    return;
  }
  // Leaf objects that are neither a part nor a message part are not listed.
  if (!GMIME_IS_PART(object)) return;
  const char* filename = g_mime_part_get_filename(GMIME_PART(object));
  bool inlineText = IsType(object, "text", "*") && !IsAttachmentDisposition(object) && !filename;
  // The other renderings of the body (its HTML twin) are not attachments.
  if (inlineText && parent && IsType(parent, "multipart", "alternative")) return;
  // Inline text beside an HTML body in multipart/related is skipped too. A second inline text
  // under multipart/mixed is still listed.
  if (inlineText && parent && IsType(parent, "multipart", "related")) return;
  std::string name = filename ? DecodeHeaderText(filename) : "";
  m_attachments.push_back({Ref(object), AttachmentStore::SafeName(name), {}});
}

std::filesystem::path ReceivedMessage::AttachmentPath(std::size_t index) {
  Attachment& attachment = m_attachments.at(index);
  // A second call returns the file already written and does not write it again.
  if (!attachment.path.empty()) return attachment.path;
  detail::CheckFault("Attachment");
  auto [fd, path] = AttachmentStore::Create(attachment.name);
  try {
    // Ownership of the descriptor passes to the stream, and set_owner makes the stream close it
    // when the stream is released.
    GPtr<GMimeStream> out(g_mime_stream_fs_new(fd.Release()));
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(out.get()), TRUE);
    gint64 written;
    if (GMIME_IS_MESSAGE_PART(attachment.part.get())) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(attachment.part.get()));
      // An attached message is written whole, with its headers. Any other part has its content
      // written.
      written = inner ? g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get()) : 0;
    } else {
      GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(attachment.part.get()));
      written = content ? g_mime_data_wrapper_write_to_stream(content, out.get()) : 0;
    }
    // Write, flush and close are each checked, so an error reported at close still raises.
    if (written < 0 || g_mime_stream_flush(out.get()) != 0 || g_mime_stream_close(out.get()) != 0)
      throw MailError(ErrorKind::Io, "cannot write the attachment file " + path.string());
  } catch (...) {
    // A half-written file would be taken for the attachment; leave none behind.
    ::unlink(path.c_str());
    throw;
  }
  // The path is stored only after success, so a failed attempt is tried again on the next call.
  attachment.path = path;
  return path;
}

}  // namespace mailsys
