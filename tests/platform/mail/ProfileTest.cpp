#include "platform/mail/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "support/TestEnv.h"

namespace {

using mailsys::InboxSpec;
using mailsys::MailError;
using mailsys::OutgoingSpec;
using mailsys::ParseProfile;

const std::filesystem::path kFile = "/etc/tralvik/profile.ini";

TEST(Profile, ReadsEveryKind) {
  auto p = ParseProfile(
      "# comment\n"
      "; another\n"
      "inbox = imaps://jan%40firma.pl@mail.example.com/Skrzynka\n"
      "outgoing = smtp://jan@[::1]:2525\n"
      "from = jan@firma.pl\r\n"
      "password_file = secret.pw\n"
      "ca_file = /certs/ca.pem\n"
      "timeout = 7\n",
      kFile);
  EXPECT_EQ(p.inbox.kind, InboxSpec::Kind::Imaps);
  EXPECT_EQ(p.inbox.server.user, "jan@firma.pl");
  EXPECT_EQ(p.inbox.server.host, "mail.example.com");
  EXPECT_EQ(p.inbox.server.port, 993);
  EXPECT_EQ(p.inbox.mailbox, "Skrzynka");
  EXPECT_EQ(p.outgoing.kind, OutgoingSpec::Kind::Smtp);
  EXPECT_EQ(p.outgoing.server.user, "jan");
  EXPECT_EQ(p.outgoing.server.host, "::1");
  EXPECT_EQ(p.outgoing.server.port, 2525);
  EXPECT_EQ(p.from, "jan@firma.pl");
  EXPECT_EQ(p.passwordFile, "/etc/tralvik/secret.pw") << "relative to the profile's directory";
  EXPECT_EQ(p.caFile, "/certs/ca.pem");
  EXPECT_EQ(p.timeout.count(), 7);
}

TEST(Profile, DefaultsAndLocalRoutes) {
  struct Case {
    const char* inbox;
    const char* outgoing;
    InboxSpec::Kind inboxKind;
    OutgoingSpec::Kind outgoingKind;
    int inboxPort, outgoingPort;
    const char* mailbox;
  } cases[] = {
      {"maildir:/var/mail/in", "maildir:/var/mail/out", InboxSpec::Kind::Maildir, OutgoingSpec::Kind::Maildir, 0, 0, ""},
      {"imap://u@h", "smtp://h", InboxSpec::Kind::Imap, OutgoingSpec::Kind::Smtp, 143, 25, "INBOX"},
      {"imap://u@h/", "smtps://h", InboxSpec::Kind::Imap, OutgoingSpec::Kind::Smtps, 143, 465, "INBOX"},
      {"imap://u@h:1143/Sent%20Items", "sendmail:/usr/sbin/sendmail", InboxSpec::Kind::Imap,
       OutgoingSpec::Kind::Sendmail, 1143, 0, "Sent Items"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("inbox=") + c.inbox + "\noutgoing=" + c.outgoing + "\nfrom=a@b\npassword_file=/p\n";
    auto p = ParseProfile(text, kFile);
    EXPECT_EQ(p.inbox.kind, c.inboxKind) << c.inbox;
    EXPECT_EQ(p.outgoing.kind, c.outgoingKind) << c.outgoing;
    EXPECT_EQ(p.inbox.server.port, c.inboxPort) << c.inbox;
    EXPECT_EQ(p.outgoing.server.port, c.outgoingPort) << c.outgoing;
    EXPECT_EQ(p.inbox.mailbox, c.mailbox) << c.inbox;
    EXPECT_EQ(p.timeout.count(), 30);
  }
}

TEST(Profile, ErrorsNameTheFileAndLine) {
  const std::string ok = "inbox = maildir:/in\noutgoing = maildir:/out\nfrom = a@b\n";
  struct Case {
    std::string text;
    const char* where;
    const char* fault;
  } cases[] = {
      {"inbox = maildir:/in\nnonsense\n", ":2:", "a line without ="},
      {"inbox = maildir:/in\ncolour = blue\n", ":2:", "unknown key (a typo must not pass)"},
      {ok + "from = c@d\n", ":4:", "a key given twice"},
      {"inbox = pop3://u@h\n", ":1:", "unknown inbox scheme"},
      {"inbox = imap://h/INBOX\n", ":1:", "IMAP without a user"},
      {"inbox = imap://u@h:99999/INBOX\n", ":1:", "port out of range"},
      {"inbox = imap://u@h:12a/INBOX\n", ":1:", "port not a number"},
      {"inbox = imap://u@h/Skład\n", ":1:", "non-ASCII mailbox"},
      {"inbox = imap://u@/INBOX\n", ":1:", "empty host"},
      {"outgoing = smtp://h/path\n", ":1:", "path after the SMTP server"},
      {"outgoing = ftp://h\n", ":1:", "unknown outgoing scheme"},
      {"from = Jan <a@b>\n", ":1:", "from must be a plain address"},
      {"from = a@b\r\nBcc: x@y\n", ":2:", "a header-looking line is no key"},
      {"timeout = 0\n", ":1:", "zero time-out"},
      {"inbox = maildir:\n", ":1:", "empty path"},
      {"outgoing = maildir:/out\nfrom = a@b\n", ":2:", "missing inbox, reported at the end"},
      {"inbox = imap://u@h/INBOX\noutgoing = maildir:/o\nfrom = a@b\n", ":3:", "a login without password_file"},
      {"note_directories = notes\n", ":1:", "a relative note directory"},
      {"note_directories = /a::/b\n", ":1:", "an empty note directory"},
      {"max_note_size = 10X\n", ":1:", "an unknown size unit"},
      {"max_note_size = 0\n", ":1:", "a zero note size"},
      {"max_message_size = 99999999999999999999\n", ":1:", "a size that overflows"},
      {"max_attachments = -1\n", ":1:", "a negative count"},
      {"max_recipients = 0\n", ":1:", "no recipient at all"},
      {"max_store_failures = 0\n", ":1:", "no attempt at all"},
      {"rejected_folder = ../INBOX\n", ":1:", "a folder path"},
      {"rejected_folder = .hidden\n", ":1:", "a Maildir++ dot"},
      {"rejected_folder = Odrzucone ś\n", ":1:", "non-ASCII folder"},
  };
  for (const Case& c : cases) {
    try {
      ParseProfile(c.text, kFile);
      ADD_FAILURE() << "accepted: " << c.fault;
    } catch (const MailError& e) {
      EXPECT_EQ(e.kind(), mailsys::ErrorKind::Config);
      std::string what = e.what();
      EXPECT_EQ(what.rfind(kFile.string() + c.where, 0), 0u) << c.fault << ": " << what;
    }
  }
}

TEST(Profile, LimitsAndTheirDefaults) {
  using mailsys::Profile;
  struct Case {
    const char* line;  // the key as a profile sets it
    std::function<std::string(const Profile&)> read;
    std::string byDefault, set;
  } cases[] = {
      {"max_note_size = 64K", [](const Profile& p) { return std::to_string(p.maxNoteSize); }, "10485760", "65536"},
      {"max_message_size = 2M", [](const Profile& p) { return std::to_string(p.limits.maxMessageBytes); }, "52428800",
       "2097152"},
      {"max_attachments = 0", [](const Profile& p) { return std::to_string(p.limits.maxAttachments); }, "1000", "0"},
      {"max_recipients = 20", [](const Profile& p) { return std::to_string(p.limits.maxRecipients); }, "1000", "20"},
      {"max_store_failures = 3", [](const Profile& p) { return std::to_string(p.limits.maxStoreFailures); }, "5", "3"},
      {"rejected_folder = Odrzucone", [](const Profile& p) { return p.rejectedFolder; }, "Tralvik-Rejected",
       "Odrzucone"},
      // Empty: the service's temporary directory. Each one is made canonical.
      {"note_directories = /srv/notes : /var/spool/../notes",
       [](const Profile& p) {
         std::string all;
         for (const auto& dir : p.noteDirectories) all += "[" + dir.string() + "]";
         return all;
       },
       "", "[/srv/notes][/var/notes]"},
  };
  const std::string base = "inbox = maildir:/in\noutgoing = maildir:/out\nfrom = a@b\n";
  const Profile defaults = ParseProfile(base, kFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.read(defaults), c.byDefault);
    EXPECT_EQ(c.read(ParseProfile(base + c.line + "\n", kFile)), c.set);
  }
}

// The profile names the sendmail program that the gateway runs: one that the group or others may
// write would let them run any program as the gateway's user.
TEST(Profile, AProfileOthersMayWriteIsRefused) {
  testenv::ScratchDir dir;
  const auto file = dir / "profile.ini";
  mailtest::WriteFile(file, "inbox = maildir:/in\noutgoing = sendmail:/usr/sbin/sendmail\nfrom = a@b\n");
  for (unsigned mode : {0600u, 0644u, 0400u, 0664u, 0646u, 0666u}) {
    ::chmod(file.c_str(), mode);
    const bool refused = (mode & 022) != 0;
    try {
      mailsys::LoadProfile(file);
      EXPECT_FALSE(refused) << std::oct << mode;
    } catch (const MailError& e) {
      EXPECT_TRUE(refused) << std::oct << mode << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("written by others"), std::string::npos) << e.what();
    }
  }
}

TEST(Profile, PathFromEnvironment) {
  const char* saved[] = {std::getenv("TRALVIK_PROFILE"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")};
  std::string copies[3];
  for (int i = 0; i < 3; ++i) copies[i] = saved[i] ? saved[i] : "";
  ::setenv("TRALVIK_PROFILE", "/named.ini", 1);
  EXPECT_EQ(mailsys::DefaultProfilePath(), "/named.ini");
  ::unsetenv("TRALVIK_PROFILE");
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(mailsys::DefaultProfilePath(), "/xdg/tralvik/profile.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/jan", 1);
  EXPECT_EQ(mailsys::DefaultProfilePath(), "/home/jan/.config/tralvik/profile.ini");
  const char* names[] = {"TRALVIK_PROFILE", "XDG_CONFIG_HOME", "HOME"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) ::setenv(names[i], copies[i].c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

TEST(PasswordFile, OnlyItsOwnerMayReadIt) {
  testenv::ScratchDir dir;
  struct Case {
    unsigned mode;
    bool accepted;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}, {0644, false}};
  for (const Case& c : cases) {
    mailtest::WriteFile(dir / "pw", "s3cret\nignored\n", c.mode);
    if (c.accepted) {
      EXPECT_EQ(mailsys::ReadPasswordFile(dir / "pw"), "s3cret") << std::oct << c.mode;
    } else {
      EXPECT_THROW(mailsys::ReadPasswordFile(dir / "pw"), MailError) << std::oct << c.mode;
    }
  }
  EXPECT_THROW(mailsys::ReadPasswordFile(dir / "missing"), MailError);
  mailtest::WriteFile(dir / "empty", "\n", 0600);
  EXPECT_THROW(mailsys::ReadPasswordFile(dir / "empty"), MailError);
  std::filesystem::create_symlink(dir / "pw", dir / "link");
  EXPECT_THROW(mailsys::ReadPasswordFile(dir / "link"), MailError) << "a symlink could point anywhere";
}

TEST(PasswordFile, ErrorNeverShowsThePassword) {
  testenv::ScratchDir dir;
  mailtest::WriteFile(dir / "pw", "topsecret\n", 0644);
  try {
    mailsys::ReadPasswordFile(dir / "pw");
    FAIL();
  } catch (const MailError& e) {
    EXPECT_EQ(std::string(e.what()).find("topsecret"), std::string::npos);
  }
}

}  // namespace
