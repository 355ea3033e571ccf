#include "platform/mail/ImapInbox.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/mail/Curl.h"
#include "platform/mail/ImapReply.h"
#include "platform/mail/MailError.h"

namespace mailsys {

using Clock = std::chrono::steady_clock;

// One logged-in IMAP connection: libcurl made it; commands go over it as raw bytes.
class ImapConnection {
 public:
  ImapConnection(const Profile& profile, const std::string& password)
      : m_timeout(profile.timeout), m_curl(NewCurl()) {
    const InboxSpec& inbox = profile.inbox;
    bool imaps = inbox.kind == InboxSpec::Kind::Imaps;
    std::string host = inbox.server.host.find(':') != std::string::npos ? "[" + inbox.server.host + "]" : inbox.server.host;
    m_where = std::string(imaps ? "imaps://" : "imap://") + host + ":" + std::to_string(inbox.server.port);
    CURL* curl = m_curl.get();
    curl_easy_setopt(curl, CURLOPT_URL, (m_where + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    // The login always carries a password: never without TLS.
    SetCommonOptions(curl, profile, inbox.server.user, password, true);
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_LOGIN_DENIED)
      throw MailError(ErrorKind::LoginRefused, m_where + ": the server refused the login of " + inbox.server.user);
    if (code != CURLE_OK)
      throw MailError(KindOf(code), m_where + ": " + (error[0] ? error : curl_easy_strerror(code)));
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
    if (socket == CURL_SOCKET_BAD) throw MailError(ErrorKind::Unreachable, m_where + ": no connection");
    m_socket = socket;
  }

  // Runs one command; returns its untagged responses. Raises Protocol on NO or BAD, Unreachable
  // when the connection breaks or the server does not answer within the time-out.
  std::vector<ImapResponse> Command(const std::string& command) {
    std::string tag = "T" + std::to_string(++m_tag);
    Send(tag + " " + command + "\r\n");
    std::vector<ImapResponse> untagged;
    for (;;) {
      std::optional<ImapResponse> response = m_parser.Next();
      if (!response) {
        Receive();
        continue;
      }
      if (response->tag == "*") {
        if (response->status == "BYE") throw MailError(ErrorKind::Unreachable, m_where + ": " + response->text);
        untagged.push_back(std::move(*response));
        continue;
      }
      if (response->tag != tag) continue;  // a stray continuation request or an old tag
      if (response->status == "OK") return untagged;
      throw MailError(ErrorKind::Protocol, m_where + ": " + command.substr(0, command.find(' ', 4)) + " failed: " +
                                               response->text.substr(0, 200));
    }
  }

 private:
  void Wait(short events) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    if (left <= 0) throw MailError(ErrorKind::Unreachable, m_where + ": the server did not answer in time");
    pollfd p{static_cast<int>(m_socket), events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) throw MailError(ErrorKind::Unreachable, m_where + ": poll failed");
  }

  void Send(std::string_view data) {
    m_deadline = Clock::now() + m_timeout;
    while (!data.empty()) {
      size_t sent = 0;
      CURLcode code = curl_easy_send(m_curl.get(), data.data(), data.size(), &sent);
      if (code == CURLE_AGAIN) {
        Wait(POLLOUT);
        continue;
      }
      if (code != CURLE_OK) throw MailError(ErrorKind::Unreachable, m_where + ": " + curl_easy_strerror(code));
      data.remove_prefix(sent);
    }
  }

  // Waits for more bytes; each arrival restarts the time-out, so a long message that keeps
  // coming is never cut, while a server that falls silent is.
  void Receive() {
    char buffer[65536];
    for (;;) {
      size_t got = 0;
      CURLcode code = curl_easy_recv(m_curl.get(), buffer, sizeof buffer, &got);
      if (code == CURLE_AGAIN) {
        Wait(POLLIN);
        continue;
      }
      if (code != CURLE_OK) throw MailError(ErrorKind::Unreachable, m_where + ": " + curl_easy_strerror(code));
      if (got == 0) throw MailError(ErrorKind::Unreachable, m_where + ": the server closed the connection");
      m_parser.Feed(std::string_view(buffer, got));
      m_deadline = Clock::now() + m_timeout;
      return;
    }
  }

  std::chrono::seconds m_timeout;
  CurlEasy m_curl;
  std::string m_where;
  curl_socket_t m_socket = CURL_SOCKET_BAD;
  ImapReplyParser m_parser;
  unsigned long m_tag = 0;
  Clock::time_point m_deadline;
};

ImapInbox::ImapInbox(const Profile& profile, std::string password)
    : m_profile(profile), m_password(std::move(password)) {}

ImapInbox::~ImapInbox() = default;

void ImapInbox::Connect() {
  m_connection.reset();
  auto connection = std::make_unique<ImapConnection>(m_profile, m_password);
  connection->Command("SELECT " + QuoteImap(m_profile.inbox.mailbox));
  m_connection = std::move(connection);
  m_lastUse = Clock::now();
}

std::vector<ImapResponse> ImapInbox::Run(const std::string& command) {
  // Servers drop idle clients (RFC 3501 allows after 30 minutes); between two service cycles the
  // connection has most likely gone, so an idle one is not even tried.
  bool fresh = false;
  if (!m_connection || Clock::now() - m_lastUse > std::chrono::minutes(5)) {
    Connect();
    fresh = true;
  }
  try {
    auto result = m_connection->Command(command);
    m_lastUse = Clock::now();
    return result;
  } catch (const MailError& error) {
    m_connection.reset();
    if (fresh || error.kind() != ErrorKind::Unreachable) throw;
  }
  // The kept connection broke: one new one. Every command used here may safely be repeated.
  Connect();
  auto result = m_connection->Command(command);
  m_lastUse = Clock::now();
  return result;
}

std::vector<MessageRef> ImapInbox::List(bool unreadOnly) {
  // Mail that arrived since the last command is only seen after the server syncs the mailbox,
  // which NOOP asks for.
  Run("NOOP");
  auto responses = Run(unreadOnly ? "UID SEARCH UNSEEN UNDELETED" : "UID SEARCH UNDELETED");
  std::vector<unsigned long> uids;
  for (const ImapResponse& response : responses)
    if (response.status == "SEARCH") {
      auto found = ParseSearch(response);
      uids.insert(uids.end(), found.begin(), found.end());
    }
  std::sort(uids.begin(), uids.end());
  std::vector<MessageRef> refs;
  refs.reserve(uids.size());
  for (unsigned long uid : uids) refs.push_back({std::to_string(uid), 0});
  return refs;
}

RawMessage ImapInbox::Read(const MessageRef& ref) {
  // BODY.PEEK[] leaves \Seen alone: a message becomes read only when MarkRead says so.
  auto responses = Run("UID FETCH " + ref.key + " (UID INTERNALDATE BODY.PEEK[])");
  for (ImapResponse& response : responses) {
    if (response.text.find(" FETCH ") == std::string::npos) continue;
    auto uid = FetchNumber(response, "UID");
    if (!uid || std::to_string(*uid) != ref.key || response.literals.empty()) continue;
    RawMessage raw;
    raw.bytes = std::move(response.literals.back());
    if (auto date = FetchQuoted(response, "INTERNALDATE"))
      if (auto seconds = ParseInternalDate(*date)) raw.delivered = *seconds;
    return raw;
  }
  throw MailError(ErrorKind::Protocol, "IMAP: message UID " + ref.key + " is no longer in the mailbox");
}

void ImapInbox::MarkRead(const MessageRef& ref) { Run("UID STORE " + ref.key + " +FLAGS.SILENT (\\Seen)"); }

}  // namespace mailsys
