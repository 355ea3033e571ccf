#include "platform/mail/SmtpRoute.h"

#include <cctype>
#include <cstring>


namespace mailsys {

struct SmtpRoute::Transfer {
  const std::string* message = nullptr;
  size_t offset = 0;
  std::string command;          // the verb of the last command sent: MAIL, RCPT, DATA, ...
  std::string refusedCommand;   // the command that drew the first 4xx or 5xx reply
  long refusedReply = 0;        // that reply's code; 0 when nothing was refused
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<SmtpRoute::Transfer*>(user);
  size_t left = transfer->message->size() - transfer->offset;
  size_t n = std::min(left, size * count);
  std::memcpy(buffer, transfer->message->data() + transfer->offset, n);
  transfer->offset += n;
  return n;
}

// Follows the dialogue to learn which command the server refused. After a refusal libcurl
// still says QUIT, so the first refusal is kept. Only the command verb is looked at: the AUTH
// line carries the password and is never stored.
int Trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* transfer = static_cast<SmtpRoute::Transfer*>(user);
  if (transfer->refusedReply != 0) return 0;
  if (type == CURLINFO_HEADER_OUT) {
    size_t verb = 0;
    while (verb < size && verb < 8 && data[verb] != ' ' && data[verb] != '\r') ++verb;
    transfer->command.assign(data, verb);
    for (char& c : transfer->command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (type == CURLINFO_HEADER_IN && size >= 3) {
    long code = 0;
    for (int i = 0; i < 3; ++i) {
      if (data[i] < '0' || data[i] > '9') return 0;
      code = code * 10 + (data[i] - '0');
    }
    if (code >= 400) {
      transfer->refusedReply = code;
      transfer->refusedCommand = transfer->command;
    }
  }
  return 0;
}

}  // namespace

SmtpRoute::SmtpRoute(const Profile& profile, std::string password)
    : m_profile(profile), m_password(std::move(password)), m_curl(NewCurl()) {
  const Server& server = profile.outgoing.server;
  bool smtps = profile.outgoing.kind == OutgoingSpec::Kind::Smtps;
  std::string host = server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
  m_url = std::string(smtps ? "smtps://" : "smtp://") + host + ":" + std::to_string(server.port);
  CURL* curl = m_curl.get();
  curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  SetCommonOptions(curl, profile, server.user, m_password, !server.user.empty());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Trace);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
}

SmtpRoute::~SmtpRoute() = default;

void SmtpRoute::Verify() {
  // A handle of its own: a connect-only connection cannot carry a transfer afterwards.
  CurlEasy curl = NewCurl();
  const Server& server = m_profile.outgoing.server;
  curl_easy_setopt(curl.get(), CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  SetCommonOptions(curl.get(), m_profile, server.user, m_password, !server.user.empty());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) return;
  if (code == CURLE_LOGIN_DENIED)
    throw MailError(ErrorKind::LoginRefused, m_url + ": the server refused the login of " + server.user);
  throw MailError(KindOf(code), m_url + ": " + (error[0] ? error : curl_easy_strerror(code)));
}

CURLcode SmtpRoute::Perform(Transfer& transfer) {
  transfer.offset = 0;
  transfer.command.clear();
  transfer.refusedCommand.clear();
  transfer.refusedReply = 0;
  transfer.error[0] = 0;
  CURL* curl = m_curl.get();
  curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.message->size()));
  CURLcode code = curl_easy_perform(curl);
  long opened = 0;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
  m_connections += opened;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  return code;
}

void SmtpRoute::Send(const Envelope& envelope, const std::string& message) {
  if (envelope.recipients.empty()) throw MailError(ErrorKind::NoRecipient, "the message has no recipient");
  CURL* curl = m_curl.get();
  std::string from = "<" + envelope.from + ">";
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  CurlList recipients;
  for (const std::string& address : envelope.recipients) {
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
    if (!grown) throw MailError(ErrorKind::Io, "out of memory");
    recipients.release();
    recipients.reset(grown);
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());

  Transfer transfer;
  transfer.message = &message;
  CURLcode code = Perform(transfer);
  long opened = 0;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
  bool refused = transfer.refusedReply != 0;
  bool dropped = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                 code == CURLE_WEIRD_SERVER_REPLY;
  if (code != CURLE_OK && !refused && dropped && opened == 0) {
    // The kept connection was closed by the server while idle: open a new one, once.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    code = Perform(transfer);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    refused = transfer.refusedReply != 0;
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  if (code == CURLE_OK) return;

  const int replyCode = refused ? static_cast<int>(transfer.refusedReply) : 0;
  std::string reply = refused ? " (" + std::to_string(transfer.refusedReply) + ")" : "";
  std::string text = std::string(transfer.error[0] ? transfer.error : curl_easy_strerror(code));
  if (code == CURLE_LOGIN_DENIED)
    throw MailError(ErrorKind::LoginRefused, m_url + ": the server refused the login" + reply, replyCode);
  if (refused) {
    if (transfer.refusedCommand == "MAIL")
      throw MailError(ErrorKind::SenderRefused, m_url + ": the server refused the sender" + reply, replyCode);
    if (transfer.refusedCommand == "RCPT")
      throw MailError(ErrorKind::RecipientRefused, m_url + ": the server refused a recipient" + reply, replyCode);
    if (transfer.refusedCommand == "AUTH")
      throw MailError(ErrorKind::LoginRefused, m_url + ": the server refused the login" + reply, replyCode);
    if (transfer.refusedCommand == "DATA")
      throw MailError(ErrorKind::MessageRefused, m_url + ": the server refused the message" + reply, replyCode);
    // The greeting, EHLO or STARTTLS refused: the server takes no message at all now.
    const std::string what = transfer.refusedCommand.empty() ? "the connection" : transfer.refusedCommand;
    throw MailError(ErrorKind::Unreachable, m_url + ": the server refused " + what + reply);
  }
  throw MailError(KindOf(code), m_url + ": " + text);
}

}  // namespace mailsys
