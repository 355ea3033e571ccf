#include "platform/mail/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/mail/MailError.h"

namespace mailsys {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool HasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

class LineError {
 public:
  LineError(const std::filesystem::path& file, int line) : m_file(file), m_line(line) {}
  [[noreturn]] void Raise(const std::string& what) const {
    throw MailError(ErrorKind::Config, m_file.string() + ":" + std::to_string(m_line) + ": " + what);
  }

 private:
  const std::filesystem::path& m_file;
  int m_line;
};

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::filesystem::path ResolvePath(std::string_view value, const std::filesystem::path& profile,
                                  const LineError& err) {
  if (value.empty()) err.Raise("empty path");
  std::string text(value);
  if (text.rfind("~/", 0) == 0) {
    std::string home = Env("HOME");
    if (home.empty()) err.Raise("~ used but HOME is not set");
    text = home + text.substr(1);
  }
  std::filesystem::path path(text);
  if (path.is_relative()) path = profile.parent_path() / path;
  return path.lexically_normal();
}

// [USER@]HOST[:PORT] followed by an optional /REST, for scheme://...
Server ParseServer(std::string_view rest, int defaultPort, std::string* pathOut, const LineError& err) {
  Server server;
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (pathOut) *pathOut = slash == std::string_view::npos ? "" : std::string(rest.substr(slash + 1));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    auto user = PercentDecode(authority.substr(0, at));
    if (!user || user->empty() || HasControl(*user)) err.Raise("invalid user name");
    server.user = *user;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) err.Raise("unclosed [ in host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') err.Raise("unexpected text after ]");
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) err.Raise("missing host");
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
      err.Raise("invalid host name");
  server.host = std::string(host);
  server.port = defaultPort;
  if (!port.empty() || (authority.size() && authority.back() == ':')) {
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || value > 65535) err.Raise("invalid port");
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) err.Raise("invalid port");
    server.port = value;
  }
  return server;
}

InboxSpec ParseInbox(std::string_view value, const std::filesystem::path& file, const LineError& err) {
  InboxSpec parsed;
  if (value.rfind("maildir:", 0) == 0) {
    parsed.kind = InboxSpec::Kind::Maildir;
    parsed.path = ResolvePath(value.substr(8), file, err);
    return parsed;
  }
  bool imaps = value.rfind("imaps://", 0) == 0;
  if (!imaps && value.rfind("imap://", 0) != 0)
    err.Raise("inbox must be maildir:PATH, imap://USER@HOST[:PORT]/MAILBOX or imaps://...");
  parsed.kind = imaps ? InboxSpec::Kind::Imaps : InboxSpec::Kind::Imap;
  std::string mailbox;
  parsed.server = ParseServer(value.substr(imaps ? 8 : 7), imaps ? 993 : 143, &mailbox, err);
  if (parsed.server.user.empty()) err.Raise("an IMAP inbox needs USER@ before the host");
  auto decoded = PercentDecode(mailbox);
  if (!decoded) err.Raise("invalid mailbox name");
  parsed.mailbox = decoded->empty() ? "INBOX" : *decoded;
  // The name is sent as a quoted IMAP string; non-ASCII names would need modified UTF-7.
  for (unsigned char c : parsed.mailbox)
    if (c < 0x20 || c >= 0x7f) err.Raise("mailbox name must be printable ASCII");
  return parsed;
}

OutgoingSpec ParseOutgoing(std::string_view value, const std::filesystem::path& file, const LineError& err) {
  OutgoingSpec parsed;
  if (value.rfind("maildir:", 0) == 0) {
    parsed.kind = OutgoingSpec::Kind::Maildir;
    parsed.path = ResolvePath(value.substr(8), file, err);
    return parsed;
  }
  if (value.rfind("sendmail:", 0) == 0) {
    parsed.kind = OutgoingSpec::Kind::Sendmail;
    parsed.path = ResolvePath(value.substr(9), file, err);
    return parsed;
  }
  bool smtps = value.rfind("smtps://", 0) == 0;
  if (!smtps && value.rfind("smtp://", 0) != 0)
    err.Raise("outgoing must be smtp://[USER@]HOST[:PORT], smtps://..., sendmail:PATH or maildir:PATH");
  parsed.kind = smtps ? OutgoingSpec::Kind::Smtps : OutgoingSpec::Kind::Smtp;
  std::string path;
  parsed.server = ParseServer(value.substr(smtps ? 8 : 7), smtps ? 465 : 25, &path, err);
  if (!path.empty()) err.Raise("unexpected path after the SMTP server");
  return parsed;
}

// A whole number within [min, max], with an optional K, M or G (powers of 1024) for sizes.
std::uint64_t ParseNumber(std::string_view value, std::uint64_t min, std::uint64_t max, bool sizeSuffix,
                          const LineError& err, const std::string& what) {
  std::uint64_t unit = 1;
  if (sizeSuffix && !value.empty()) {
    switch (value.back()) {
      case 'K': case 'k': unit = 1ull << 10; break;
      case 'M': case 'm': unit = 1ull << 20; break;
      case 'G': case 'g': unit = 1ull << 30; break;
      default: break;
    }
    if (unit != 1) value.remove_suffix(1);
  }
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9' || n > max) err.Raise(what);
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value.empty() || n > max / unit || n * unit < min || n * unit > max) err.Raise(what);
  return n * unit;
}

std::vector<std::filesystem::path> ParseDirectories(std::string_view value, const std::filesystem::path& file,
                                                    const LineError& err) {
  std::vector<std::filesystem::path> dirs;
  while (true) {
    size_t colon = value.find(':');
    std::string_view item = Trim(value.substr(0, colon));
    if (item.rfind("~/", 0) != 0 && (item.empty() || item.front() != '/'))
      err.Raise("note_directories takes absolute paths separated by ':'");
    dirs.push_back(ResolvePath(item, file, err));
    if (colon == std::string_view::npos) return dirs;
    value.remove_prefix(colon + 1);
  }
}

bool PlainAddress(std::string_view s) {
  if (s.empty() || s.find('@') == 0) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == '"' || c == '(' || c == ')')
      return false;
  return true;
}

}  // namespace

std::filesystem::path DefaultProfilePath() {
  if (std::string named = Env("TRALVIK_PROFILE"); !named.empty()) return named;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Env("HOME") + "/.config";
  return std::filesystem::path(config) / "tralvik" / "profile.ini";
}

Profile ParseProfile(std::string_view text, const std::filesystem::path& file) {
  Profile profile;
  profile.file = file;
  std::map<std::string, int> seen;
  int lineNo = 0;
  bool haveInbox = false, haveOutgoing = false;
  while (!text.empty()) {
    ++lineNo;
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    LineError err(profile.file, lineNo);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) err.Raise("expected key = value");
    std::string key(Trim(line.substr(0, eq)));
    std::string_view value = Trim(line.substr(eq + 1));
    if (HasControl(value)) err.Raise("control character in value");
    if (seen.count(key)) err.Raise("key '" + key + "' already given on line " + std::to_string(seen[key]));
    seen[key] = lineNo;
    if (key == "inbox") {
      profile.inbox = ParseInbox(value, file, err);
      haveInbox = true;
    } else if (key == "outgoing") {
      profile.outgoing = ParseOutgoing(value, file, err);
      haveOutgoing = true;
    } else if (key == "from") {
      if (!PlainAddress(value)) err.Raise("from must be a plain address such as name@example.com");
      profile.from = std::string(value);
    } else if (key == "password_file") {
      profile.passwordFile = ResolvePath(value, file, err);
    } else if (key == "ca_file") {
      profile.caFile = ResolvePath(value, file, err);
    } else if (key == "timeout") {
      int seconds = 0;
      for (char c : value) {
        if (c < '0' || c > '9' || seconds > 86400) err.Raise("timeout must be a number of seconds");
        seconds = seconds * 10 + (c - '0');
      }
      if (value.empty() || seconds < 1 || seconds > 86400) err.Raise("timeout must be 1 to 86400 seconds");
      profile.timeout = std::chrono::seconds(seconds);
    } else if (key == "note_directories") {
      profile.noteDirectories = ParseDirectories(value, file, err);
    } else if (key == "max_note_size") {
      profile.maxNoteSize = ParseNumber(value, 1, 1ull << 40, true, err, "max_note_size must be a size in bytes (K, M, G)");
    } else if (key == "max_message_size") {
      profile.limits.maxMessageBytes =
          ParseNumber(value, 1024, 1ull << 40, true, err, "max_message_size must be a size of at least 1K (K, M, G)");
    } else if (key == "max_attachments") {
      profile.limits.maxAttachments = ParseNumber(value, 0, 1000000, false, err, "max_attachments must be 0 to 1000000");
    } else if (key == "max_recipients") {
      profile.limits.maxRecipients = ParseNumber(value, 1, 1000000, false, err, "max_recipients must be 1 to 1000000");
    } else if (key == "max_store_failures") {
      profile.limits.maxStoreFailures =
          static_cast<int>(ParseNumber(value, 1, 1000, false, err, "max_store_failures must be 1 to 1000"));
    } else if (key == "rejected_folder") {
      // One folder level, sent as a quoted IMAP string and used as a Maildir++ folder name.
      if (value.empty() || value.front() == '.' || value.find_first_of("/\\\"%*") != std::string_view::npos)
        err.Raise("rejected_folder must be one folder name without '/', '.' at its start, '%' or '*'");
      for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7f) err.Raise("rejected_folder must be printable ASCII");
      profile.rejectedFolder = std::string(value);
    } else {
      err.Raise("unknown key '" + key + "'");
    }
  }
  LineError atEnd(profile.file, lineNo);
  if (!haveInbox) atEnd.Raise("missing key 'inbox'");
  if (!haveOutgoing) atEnd.Raise("missing key 'outgoing'");
  if (profile.from.empty()) atEnd.Raise("missing key 'from'");
  bool login = profile.inbox.kind != InboxSpec::Kind::Maildir ||
               ((profile.outgoing.kind == OutgoingSpec::Kind::Smtp ||
                 profile.outgoing.kind == OutgoingSpec::Kind::Smtps) &&
                !profile.outgoing.server.user.empty());
  if (login && profile.passwordFile.empty()) atEnd.Raise("a server login needs 'password_file'");
  return profile;
}

Profile LoadProfile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw MailError(ErrorKind::Config, file.string() + ": cannot read the mail profile: " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw MailError(ErrorKind::Config, file.string() + ": the mail profile is not a regular file");
  // The profile names the sendmail program that the gateway runs and where its secrets lie: a
  // profile that others may change would let them run programs as the gateway's user.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw MailError(ErrorKind::Config,
                    file.string() + ": the mail profile may be written by others; allow its owner only (chmod 644)");
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw MailError(ErrorKind::Config, file.string() + ": cannot read the mail profile: " + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > (1u << 20)) throw MailError(ErrorKind::Config, file.string() + ": the mail profile is too long");
  }
  return ParseProfile(text, file);
}

std::string ReadPasswordFile(const std::filesystem::path& file) {
  auto refuse = [&](const std::string& why) -> std::string {
    throw MailError(ErrorKind::Config, file.string() + ": " + why);
  };
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return refuse(std::string("cannot open the password file: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the password file is not a regular file");
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return refuse("the password file may be read or written by others; allow its owner only (chmod 600)");
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::string("cannot read the password file: ") + std::strerror(errno));
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > 65536) return refuse("the password file is too long");
  }
  std::string password = content.substr(0, content.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return refuse("the password file is empty");
  return password;
}

}  // namespace mailsys
