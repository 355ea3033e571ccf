// The mail system part of tralvik-service --check.
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "daemon/CheckConfig.h"
#include "platform/mail/ImapInbox.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MaildirDrop.h"
#include "platform/mail/MaildirInbox.h"
#include "platform/mail/Profile.h"
#include "platform/mail/SmtpRoute.h"

namespace fs = std::filesystem;
using mailsys::InboxSpec;
using mailsys::OutgoingSpec;

namespace {

bool IsSetId(const fs::path& file) {
  struct stat st {};
  // True only for a regular file with the set-user-ID or set-group-ID bit; a file that cannot be
  // stat'ed counts as not set-ID.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID)) != 0;
}

// The privileged program that the sendmail interface hands the message to, or empty. Some
// programs are set-user/group-ID themselves (Exim, Sendmail); Postfix's sendmail hands the
// message to the set-group-ID postdrop beside it.
fs::path PrivilegedHelper(const fs::path& program) {
  std::error_code ec;
  // Links are resolved first, so that the program is judged by the file it points to and postdrop
  // is looked for beside that file; a path that cannot be resolved yields empty.
  const fs::path real = fs::canonical(program, ec);
  if (ec) return {};
  if (IsSetId(real)) return real;
  const fs::path postdrop = real.parent_path() / "postdrop";
  if (IsSetId(postdrop)) return postdrop;
  return {};
}

// True when this process runs with no_new_privs, as under NoNewPrivileges=yes.
bool RunsWithoutNewPrivileges() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("NoNewPrivs:", 0) == 0) return line.find('1') != std::string::npos;
  return false;
}

std::string ServerName(const mailsys::Server& server) {
  return (server.user.empty() ? "" : server.user + "@") + server.host + ":" + std::to_string(server.port);
}

void CheckSendmail(const fs::path& program, CheckReport& report) {
  if (::access(program.c_str(), X_OK) != 0) {
    report.Problem("the sendmail program " + program.string() + " cannot be run");
    return;
  }
  report.Ok("the sendmail program " + program.string() + " can be run");
  const fs::path helper = PrivilegedHelper(program);
  // A sendmail with no set-ID program behind it needs no privileges, so nothing more is checked.
  if (helper.empty()) return;
  const std::string advice =
      "the sendmail route hands each message to the set-user/group-ID program " + helper.string() +
      ", which cannot gain its privileges under NoNewPrivileges=yes (as the tralvik-service unit runs), "
      "so every message would fail; use outgoing = smtp://localhost instead";
  // Under no_new_privs the failure is certain, so it counts as a problem; otherwise it is only a
  // warning.
  if (RunsWithoutNewPrivileges())
    report.Problem("this process runs with no new privileges: " + advice);
  else
    report.Warning(advice);
}

}  // namespace

void CheckMail(const mailsys::Profile& profile, CheckReport& report) {
  const bool imap = profile.inbox.kind != InboxSpec::Kind::Maildir;
  const bool smtp = profile.outgoing.kind == OutgoingSpec::Kind::Smtp || profile.outgoing.kind == OutgoingSpec::Kind::Smtps;
  // A Maildir inbox needs no password, and SMTP needs one only when a login user is set.
  const bool needsPassword = imap || (smtp && !profile.outgoing.server.user.empty());

  std::string password;
  // Starts true when no password is needed, so the SMTP branch below goes ahead without one.
  bool havePassword = !needsPassword;
  if (needsPassword) {
    try {
      password = mailsys::ReadPasswordFile(profile.passwordFile);
      havePassword = true;
      report.Ok("the password (********) is read from " + profile.passwordFile.string());
    } catch (const std::exception& e) {
      // The failure is reported and checking goes on; the IMAP and SMTP steps then report that
      // they cannot sign on.
      report.Problem(e.what());
    }
  }

  if (!imap) {
    try {
      // Constructing the inbox is the whole check, and any error it throws is reported.
      mailsys::MaildirInbox inbox(profile.inbox.path);
      report.Ok("the inbox Maildir " + profile.inbox.path.string() + " can be read");
    } catch (const std::exception& e) {
      report.Problem("inbox: " + std::string(e.what()));
    }
  } else if (havePassword) {
    try {
      mailsys::ImapInbox inbox(profile, password);
      // Success is reported only after Connect returns without throwing.
      inbox.Connect();
      report.Ok("signed on to the IMAP server " + ServerName(profile.inbox.server) + ", mailbox " + profile.inbox.mailbox);
    } catch (const std::exception& e) {
      report.Problem("inbox " + ServerName(profile.inbox.server) + ": " + e.what());
    }
  } else {
    report.Problem("inbox " + ServerName(profile.inbox.server) + ": not signed on without the password");
  }

  switch (profile.outgoing.kind) {
    case OutgoingSpec::Kind::Smtp:
    case OutgoingSpec::Kind::Smtps:
      // An SMTP route without a login user already has havePassword set, so this stops only when a
      // needed password could not be read.
      if (!havePassword) {
        report.Problem("outgoing " + ServerName(profile.outgoing.server) + ": not signed on without the password");
        break;
      }
      try {
        mailsys::SmtpRoute route(profile, password);
        route.Verify();
        report.Ok("the SMTP server " + ServerName(profile.outgoing.server) +
                  (profile.outgoing.server.user.empty() ? " answers" : " takes the login"));
      } catch (const std::exception& e) {
        report.Problem("outgoing " + ServerName(profile.outgoing.server) + ": " + e.what());
      }
      break;
    case OutgoingSpec::Kind::Sendmail:
      CheckSendmail(profile.outgoing.path, report);
      break;
    case OutgoingSpec::Kind::Maildir:
      try {
        mailsys::MaildirDrop drop(profile.outgoing.path);
        // Creating the drop is not enough on its own: its tmp subdirectory must also be writable,
        // and that failure is thrown so that the same catch reports it.
        if (::access((profile.outgoing.path / "tmp").c_str(), W_OK) != 0)
          throw mailsys::MailError(mailsys::ErrorKind::Io, profile.outgoing.path.string() + "/tmp cannot be written");
        report.Ok("the outgoing Maildir drop " + profile.outgoing.path.string() + " can be written");
      } catch (const std::exception& e) {
        report.Problem("outgoing drop: " + std::string(e.what()));
      }
      break;
  }
}
