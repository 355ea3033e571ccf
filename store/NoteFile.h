// Note-text files: the body of a message, kept in a plain file whose path a detail row holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the text's bytes exactly as the file at `path`, crash-safe: under a temporary name in
// the same directory, flushed to disk (the file, then the directory), then renamed into place,
// so that the name only ever holds a whole text. The file is mode 0640. A name that exists
// already is replaced only when it is a regular file of this user (left by an interrupted
// attempt); anything else there (a link, a FIFO, another user's file) is refused and left
// untouched. True when the whole text is in place; otherwise false, with the reason in `why`.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* why = nullptr);

// Where the note files of outgoing messages may be read from. The path comes from a row that any
// client of the store may write, so it must not reach the gateway's own secrets.
struct NoteReadLimits {
  // Absolute directories; a note must lie below one of them once every link and ".." in its
  // path is resolved. /proc, /sys and /dev are never read, whatever this says.
  std::vector<std::string> directories;
  std::uint64_t maxSize = 10u << 20;  // bytes
};

// Reads the whole file into text, in blocks of 512 bytes, each block's text ending at its first
// zero byte. Only a regular file within the limits is read, opened without blocking and checked
// once open. False when the file is refused or cannot be opened (text left as it was, the reason
// in `why`) or a read fails (text keeps what was read before).
bool ReadTextFile(const std::string& path, std::string& text, const NoteReadLimits& limits,
                  std::string* why = nullptr);
