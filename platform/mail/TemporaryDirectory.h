// The temporary directory of the gateway, where received note files and the attachment directory
// lie: "TEMP" when set, else TMPDIR, else a private directory of the user. Never a shared /tmp by
// default: there other local users could plant files under the predictable names and read notes.
#pragma once

#include <filesystem>

namespace mailsys {

// From the process's environment.
std::filesystem::path TemporaryDirectory();

// The same rule on given values (null or empty: unset), for tests. Without temp and tmpdir the
// directory is stateHome/tralvik (stateHome absolute), else home/.local/state/tralvik (home
// from the password database when null); it is created when missing, its missing parents 0700
// and itself 0750, so that client applications of the gateway's group can open the files. A
// failure to create it is not raised here: writing the first file there reports it.
std::filesystem::path TemporaryDirectoryFrom(const char* temp, const char* tmpdir, const char* stateHome,
                                             const char* home);

}  // namespace mailsys
