// The mail profile that SignOn reads: a small INI file of "key = value" lines naming the inbox,
// the outgoing route, the sender and where the secrets lie.
//
//   inbox         = maildir:PATH | imap://USER@HOST[:PORT]/MAILBOX | imaps://USER@HOST[:PORT]/MAILBOX
//   outgoing      = smtp://[USER@]HOST[:PORT] | smtps://[USER@]HOST[:PORT] | sendmail:PATH | maildir:PATH
//   from          = the sender address (From header and envelope sender)
//   password_file = file holding the server password; refused unless only its owner may read it
//   ca_file       = PEM file of the certificate authorities to trust instead of the system's
//   timeout       = seconds that any network step, and any one IMAP command whole, may take (default 30)
//   note_directories = the directories whose note files outgoing messages may name (absolute
//                   paths separated by ':'; default: the service's temporary directory)
//   max_note_size = the largest note file read for an outgoing message (default 10M)
//   max_message_size, max_attachments, max_recipients = limits of one received message
//                   (defaults 50M, 1000, 1000); a message over one is set aside
//   max_store_failures = failed attempts in a row after which a received message is set aside (5)
//   rejected_folder = the mailbox or Maildir folder that takes messages set aside
//                   (default Tralvik-Rejected, created when missing)
//
// Lines starting with '#' or ';' are comments. Every error names the file and the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// What one received message may hold before it is set aside instead of stored.
struct ReceivedLimits {
  std::uint64_t maxMessageBytes = 50u << 20;
  std::size_t maxAttachments = 1000;
  std::size_t maxRecipients = 1000;
  int maxStoreFailures = 5;  // failed attempts in a row
};

struct Profile {
  std::filesystem::path file;
  InboxSpec inbox;
  OutgoingSpec outgoing;
  std::string from;
  std::filesystem::path passwordFile;
  std::filesystem::path caFile;
  std::chrono::seconds timeout{30};
  // Empty: the service's temporary directory only.
  std::vector<std::filesystem::path> noteDirectories;
  std::uint64_t maxNoteSize = 10u << 20;
  ReceivedLimits limits;
  std::string rejectedFolder = "Tralvik-Rejected";
};

// TRALVIK_PROFILE, else $XDG_CONFIG_HOME/tralvik/profile.ini, else ~/.config/tralvik/profile.ini.
std::filesystem::path DefaultProfilePath();

// Reads and checks a profile; raises MailError(Config) naming the file and line, and also when
// the file may be written by anyone but its owner (it names the programs the gateway runs).
Profile LoadProfile(const std::filesystem::path& file);
// The same for text already read; `file` names it in errors and anchors relative paths.
Profile ParseProfile(std::string_view text, const std::filesystem::path& file);

// The password from the profile's password file: its first line. Raises MailError(Config) when
// the file is missing, not a regular file, or readable or writable by anyone but its owner.
std::string ReadPasswordFile(const std::filesystem::path& file);

}  // namespace mailsys
