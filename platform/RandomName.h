// Twelve random hexadecimal digits for the name of a file about to be created.
//
// Callers create the file with O_EXCL, which alone makes the name theirs; the digits only make a
// clash with a name somebody planted or left unlikely.
#pragma once

#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace platform {

inline std::string RandomHexName() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Only before the kernel's pool is seeded, early at boot.
    const unsigned long seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    std::memcpy(bytes, &seed, sizeof bytes);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace platform
