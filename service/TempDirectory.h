// The directory of received note files.
#pragma once

#include <string>

namespace service {

// The value of the variable named by string 112 ("TEMP") with one "/" appended, even when it
// already ends in one. Where that variable is unset or empty a lone "/" would name the root
// directory, which an ordinary user cannot write on Linux, so the note text would be lost: TMPDIR
// is used instead, else a private directory of the user (see mailsys::TemporaryDirectory), again
// with one "/" appended.
std::string TempDirectory();

// The same rule on given values (null for an unset variable), for tests.
std::string TempDirectoryFrom(const char* temp, const char* tmpdir, const char* stateHome, const char* home);

}  // namespace service
