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
      : m_timeout(profile.timeout),
        m_maxReply(MaxReplyBytes(profile)),
        m_curl(NewCurl()),
        m_parser(m_maxReply, m_maxReply) {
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
    // The greeting and the login as a whole, not only each response, end at the time-out: a
    // server that trickles its greeting must not hold the connection open for ever.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(profile.timeout.count()));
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

  // Runs one command; returns those of its untagged responses that `keep` names (the word after
  // "*", or after "* N" for numbered ones such as FETCH), the others being dropped as they come.
  // The whole command, from sending to the tagged reply, has the profile's time-out, and its reply
  // may hold at most m_maxReply bytes: a server that trickles bytes or floods untagged lines ends
  // with an error instead of holding the service thread or its memory. Raises Protocol on NO or
  // BAD and on a reply too large, Unreachable when the connection breaks or time runs out.
  std::vector<ImapResponse> Command(const std::string& command, std::initializer_list<std::string_view> keep) {
    std::string tag = "T" + std::to_string(++m_tag);
    m_deadline = Clock::now() + m_timeout;
    m_replyBytes = 0;
    Send(tag + " " + command + "\r\n");
    std::vector<ImapResponse> untagged;
    for (;;) {
      std::optional<ImapResponse> response = m_parser.Next();
      if (!response) {
        Receive(command);
        continue;
      }
      if (response->tag == "*") {
        if (response->status == "BYE") throw MailError(ErrorKind::Unreachable, m_where + ": " + response->text.substr(0, 200));
        if (Kept(*response, keep)) untagged.push_back(std::move(*response));
        continue;
      }
      if (response->tag != tag) continue;  // a stray continuation request or an old tag
      if (response->status == "OK") return untagged;
      throw MailError(ErrorKind::Protocol, m_where + ": " + Verb(command) + " failed: " + response->text.substr(0, 200));
    }
  }

  // True once a command ran out of time: the server is there but too slow or hostile, and trying
  // the command again on a new connection would only hold the caller twice as long.
  bool TimedOut() const { return m_timedOut; }

 private:
  // The milliseconds left before the command's deadline; raises once it has passed, also while
  // bytes keep coming (a flood never leaves the socket empty).
  long long LeftOrRaise() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    if (left <= 0) {
      m_timedOut = true;
      throw MailError(ErrorKind::Unreachable, m_where + ": the server did not complete its reply within " +
                                                  std::to_string(m_timeout.count()) + " s");
    }
    return left;
  }

  void Wait(short events) {
    const long long left = LeftOrRaise();
    pollfd p{static_cast<int>(m_socket), events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) throw MailError(ErrorKind::Unreachable, m_where + ": poll failed");
  }

  static std::string Verb(const std::string& command) {
    size_t end = command.find(' ');
    if (command.compare(0, 4, "UID ") == 0) end = command.find(' ', 4);
    return command.substr(0, end);
  }

  static bool Kept(const ImapResponse& response, std::initializer_list<std::string_view> keep) {
    std::string_view name = response.status;
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // "* 12 FETCH (...)": the name is the next word.
      size_t start = response.text.find(' ', 2 + name.size());
      if (start == std::string::npos) return false;
      size_t end = response.text.find_first_of(" (", start + 1);
      name = std::string_view(response.text).substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    for (std::string_view wanted : keep)
      if (name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
          }))
        return true;
    return false;
  }

  void Send(std::string_view data) {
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

  // Waits for more bytes until the command's deadline.
  void Receive(const std::string& command) {
    char buffer[65536];
    for (;;) {
      LeftOrRaise();
      size_t got = 0;
      CURLcode code = curl_easy_recv(m_curl.get(), buffer, sizeof buffer, &got);
      if (code == CURLE_AGAIN) {
        Wait(POLLIN);
        continue;
      }
      if (code != CURLE_OK) throw MailError(ErrorKind::Unreachable, m_where + ": " + curl_easy_strerror(code));
      if (got == 0) throw MailError(ErrorKind::Unreachable, m_where + ": the server closed the connection");
      m_replyBytes += got;
      if (m_replyBytes > m_maxReply)
        throw MailError(ErrorKind::Protocol, m_where + ": the reply to " + Verb(command) + " is larger than " +
                                                 std::to_string(m_maxReply) + " bytes");
      m_parser.Feed(std::string_view(buffer, got));
      return;
    }
  }

  // A reply holds at most one message of the largest size stored, plus room for the rest of a
  // reply (a SEARCH of a large mailbox).
  static std::size_t MaxReplyBytes(const Profile& profile) {
    return static_cast<std::size_t>(profile.limits.maxMessageBytes) + (std::size_t{16} << 20);
  }

  std::chrono::seconds m_timeout;
  std::size_t m_maxReply;
  std::size_t m_replyBytes = 0;
  bool m_timedOut = false;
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
  connection->Command("SELECT " + QuoteImap(m_profile.inbox.mailbox), {});
  m_connection = std::move(connection);
  m_lastUse = Clock::now();
}

std::vector<ImapResponse> ImapInbox::Run(const std::string& command, std::initializer_list<std::string_view> keep) {
  // Servers drop idle clients (RFC 3501 allows after 30 minutes); between two service cycles the
  // connection has most likely gone, so an idle one is not even tried.
  bool fresh = false;
  if (!m_connection || Clock::now() - m_lastUse > std::chrono::minutes(5)) {
    Connect();
    fresh = true;
  }
  try {
    auto result = m_connection->Command(command, keep);
    m_lastUse = Clock::now();
    return result;
  } catch (const MailError& error) {
    const bool timedOut = m_connection->TimedOut();
    m_connection.reset();
    if (fresh || timedOut || error.kind() != ErrorKind::Unreachable) throw;
  }
  // The kept connection broke: one new one. Every command used here may safely be repeated.
  Connect();
  auto result = m_connection->Command(command, keep);
  m_lastUse = Clock::now();
  return result;
}

std::vector<MessageRef> ImapInbox::List(bool unreadOnly) {
  // Mail that arrived since the last command is only seen after the server syncs the mailbox,
  // which NOOP asks for.
  Run("NOOP", {});
  auto responses = Run(unreadOnly ? "UID SEARCH UNSEEN UNDELETED" : "UID SEARCH UNDELETED", {"SEARCH"});
  std::vector<unsigned long> uids;
  for (const ImapResponse& response : responses)
    if (response.status == "SEARCH") {
      auto found = ParseSearch(response);
      uids.insert(uids.end(), found.begin(), found.end());
    }
  std::sort(uids.begin(), uids.end());
  std::vector<MessageRef> refs;
  refs.reserve(uids.size());
  for (unsigned long uid : uids) refs.push_back({std::to_string(uid), 0, std::to_string(uid)});
  return refs;
}

RawMessage ImapInbox::Read(const MessageRef& ref, std::uint64_t maxBytes) {
  // The size first: a message over the limit is never fetched.
  for (const ImapResponse& response : Run("UID FETCH " + ref.key + " (UID RFC822.SIZE)", {"FETCH"})) {
    auto uid = FetchNumber(response, "UID");
    auto size = FetchNumber(response, "RFC822.SIZE");
    if (uid && size && std::to_string(*uid) == ref.key && *size > maxBytes)
      throw MailError(ErrorKind::TooLarge, "IMAP: message UID " + ref.key + " has " + std::to_string(*size) +
                                               " bytes, more than the limit of " + std::to_string(maxBytes));
  }
  // BODY.PEEK[] leaves \Seen alone: a message becomes read only when MarkRead says so.
  auto responses = Run("UID FETCH " + ref.key + " (UID INTERNALDATE BODY.PEEK[])", {"FETCH"});
  for (ImapResponse& response : responses) {
    auto uid = FetchNumber(response, "UID");
    if (!uid || std::to_string(*uid) != ref.key || response.literals.empty()) continue;
    if (response.literals.back().size() > maxBytes)
      throw MailError(ErrorKind::TooLarge, "IMAP: message UID " + ref.key + " is larger than the limit of " +
                                               std::to_string(maxBytes) + " bytes");
    RawMessage raw;
    raw.bytes = std::move(response.literals.back());
    if (auto date = FetchQuoted(response, "INTERNALDATE"))
      if (auto seconds = ParseInternalDate(*date)) raw.delivered = *seconds;
    return raw;
  }
  throw MailError(ErrorKind::Protocol, "IMAP: message UID " + ref.key + " is no longer in the mailbox");
}

void ImapInbox::MarkRead(const MessageRef& ref) { Run("UID STORE " + ref.key + " +FLAGS.SILENT (\\Seen)", {}); }

void ImapInbox::SetAside(const MessageRef& ref, const std::string& folder) {
  const std::string mailbox = QuoteImap(folder);
  try {
    Run("CREATE " + mailbox, {});
  } catch (const MailError& error) {
    // Most often it exists already ([ALREADYEXISTS]); a folder that truly cannot be made fails
    // the move below, which says so.
    if (error.kind() != ErrorKind::Protocol) throw;
  }
  try {
    Run("UID MOVE " + ref.key + " " + mailbox, {});
    return;
  } catch (const MailError& error) {
    if (error.kind() != ErrorKind::Protocol) throw;
  }
  // A server without MOVE: a copy, then this one message deleted and expunged. The copy keeps
  // the message's flags, so an unread message stays unread there.
  Run("UID COPY " + ref.key + " " + mailbox, {});
  Run("UID STORE " + ref.key + " +FLAGS.SILENT (\\Deleted)", {});
  try {
    Run("UID EXPUNGE " + ref.key, {});
  } catch (const MailError& error) {
    // Without UIDPLUS a plain EXPUNGE would also remove what others marked deleted; the message
    // stays marked \Deleted, which the listing passes over.
    if (error.kind() != ErrorKind::Protocol) throw;
  }
}

}  // namespace mailsys
