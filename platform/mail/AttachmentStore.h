// Where attachment files go: a directory that the mail system owns below the temporary directory
// (see TemporaryDirectory.h) and never empties, so that the paths stored for received messages
// stay valid. Each file gets a generated name, created exclusively, that cannot leave the
// directory; a cleaned form of the sender's file name ends it, for the reader's sake. Files are
// 0640 in a 0750 directory: client applications open them through the rows, as they open notes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/mail/FileUtil.h"

namespace mailsys {

class AttachmentStore {
 public:
  // <temporary directory>/tralvik-attachments, created 0750 when missing. Raises MailError(Io)
  // when it cannot be made or when it is not a directory of this user that only this user may
  // write (someone else could otherwise replace the files); nothing is written into it then.
  static std::filesystem::path Directory();

  // Creates a new, empty file (0640) for an attachment; returns the open descriptor and path.
  static std::pair<UniqueFd, std::filesystem::path> Create(std::string_view suggestedName);

  // The sender's name made safe: the last path component only, no control or format characters
  // (direction overrides would make "exe.txt" look like "txt.exe"), no leading dots or spaces, valid UTF-8, at most `maxBytes` bytes (cut at a character, keeping a
  // short extension); `fallback` when nothing is left.
  static std::string SafeName(std::string_view suggested, std::string_view fallback = "attachment",
                              std::size_t maxBytes = 100);
};

}  // namespace mailsys
