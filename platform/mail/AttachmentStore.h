// Where attachment files go: a directory that the mail system owns below the temporary directory
// ("TEMP", else TMPDIR, else /tmp) and never empties, so that the paths stored for received
// messages stay valid. Each file gets a generated name, created exclusively, that cannot leave
// the directory; a cleaned form of the sender's file name ends it, for the reader's sake.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/mail/FileUtil.h"

namespace mailsys {

class AttachmentStore {
 public:
  // <temporary directory>/tralvik-attachments, created private (0700) when missing. Raises
  // MailError(Io) when it cannot be made or when it is not a directory of this user that only
  // this user may write (someone else could otherwise replace the files).
  static std::filesystem::path Directory();

  // Creates a new, empty, private file for an attachment; returns the open descriptor and path.
  static std::pair<UniqueFd, std::filesystem::path> Create(std::string_view suggestedName);

  // The sender's name made safe: the last path component only, no control characters, no
  // leading dots or spaces, valid UTF-8, at most `maxBytes` bytes (cut at a character, keeping a
  // short extension); `fallback` when nothing is left.
  static std::string SafeName(std::string_view suggested, std::string_view fallback = "attachment",
                              std::size_t maxBytes = 100);
};

// The temporary directory: "TEMP" when set and not empty, else TMPDIR, else /tmp.
std::filesystem::path TemporaryDirectory();

}  // namespace mailsys
