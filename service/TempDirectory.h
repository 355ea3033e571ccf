// The directory of received note files.
#pragma once

#include <string>

namespace service {

// The value of the variable named by string 112 ("TEMP") with one "/" appended, even when it
// already ends in one. Where that variable is unset or empty a lone "/" would name the root
// directory, which an ordinary user cannot write on Linux, so the note text would be lost: the
// system's temporary directory (TMPDIR, else /tmp) is used instead, again with one "/" appended.
std::string TempDirectory();

// The same rule on given values (null for an unset variable), for tests.
std::string TempDirectoryFrom(const char* temp, const char* tmpdir);

}  // namespace service
