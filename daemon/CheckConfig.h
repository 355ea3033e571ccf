// tralvik-service --check: what an administrator runs before starting the service. Prints the
// effective settings (the password masked), opens the data source and checks the message store's
// tables, signs on to the mail system, and reports every problem found rather than the first.
#pragma once

#include <ostream>

#include "daemon/CheckReport.h"
#include "daemon/ServiceOptions.h"

class CDatabase;
namespace mailsys {
struct Profile;
}

// Runs every check with the process's chosen profile and data source (startup::Apply first);
// returns the exit status: 0 when no problem was found (warnings allowed), else 1.
int RunCheck(const ServiceOptions& options, std::ostream& out);

// The parts of the check, each reporting into `report`.
// The three tables, their columns, the MAXY row and the indexes the passes select by, on an
// open connection.
void CheckStore(CDatabase& database, CheckReport& report);
// The password file, the inbox (an IMAP login), the outgoing route (an SMTP login, the sendmail
// program and what NoNewPrivileges does to it, or the Maildir drop).
void CheckMail(const mailsys::Profile& profile, CheckReport& report);
