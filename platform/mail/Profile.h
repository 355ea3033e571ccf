// The mail profile that SignOn reads: a small INI file of "key = value" lines naming the inbox,
// the outgoing route, the sender and where the secrets lie.
//
//   inbox         = maildir:PATH | imap://USER@HOST[:PORT]/MAILBOX | imaps://USER@HOST[:PORT]/MAILBOX
//   outgoing      = smtp://[USER@]HOST[:PORT] | smtps://[USER@]HOST[:PORT] | sendmail:PATH | maildir:PATH
//   from          = the sender address (From header and envelope sender)
//   password_file = file holding the server password; refused unless only its owner may read it
//   ca_file       = PEM file of the certificate authorities to trust instead of the system's
//   timeout       = seconds that any network step may take (default 30)
//
// Lines starting with '#' or ';' are comments. Every error names the file and the line.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace mailsys {

struct Server {
  std::string user;  // empty: no login
  std::string host;
  int port = 0;
};

struct InboxSpec {
  enum class Kind { Maildir, Imap, Imaps };
  Kind kind = Kind::Maildir;
  std::filesystem::path path;  // Maildir
  Server server;               // IMAP(S)
  std::string mailbox;         // IMAP(S)
};

struct OutgoingSpec {
  enum class Kind { Smtp, Smtps, Sendmail, Maildir };
  Kind kind = Kind::Maildir;
  std::filesystem::path path;  // sendmail program or Maildir drop
  Server server;               // SMTP(S)
};

struct Profile {
  std::filesystem::path file;
  InboxSpec inbox;
  OutgoingSpec outgoing;
  std::string from;
  std::filesystem::path passwordFile;
  std::filesystem::path caFile;
  std::chrono::seconds timeout{30};
};

// TRALVIK_PROFILE, else $XDG_CONFIG_HOME/tralvik/profile.ini, else ~/.config/tralvik/profile.ini.
std::filesystem::path DefaultProfilePath();

// Reads and checks a profile; raises MailError(Config) naming the file and line.
Profile LoadProfile(const std::filesystem::path& file);
// The same for text already read; `file` names it in errors and anchors relative paths.
Profile ParseProfile(std::string_view text, const std::filesystem::path& file);

// The password from the profile's password file: its first line. Raises MailError(Config) when
// the file is missing, not a regular file, or readable or writable by anyone but its owner.
std::string ReadPasswordFile(const std::filesystem::path& file);

}  // namespace mailsys
