// Note-text files: the body of a message, kept in a plain file whose path a detail row holds.
#pragma once

#include <string>

// Creates or truncates the file and writes the text's bytes exactly. True when the whole text
// was written and the file closed.
bool WriteTextFile(const std::string& path, const std::string& text);

// Reads the whole file into text, in blocks of 512 bytes, each block's text ending at its first
// zero byte. False when the file cannot be opened (text left as it was) or a read fails (text
// keeps what was read before).
bool ReadTextFile(const std::string& path, std::string& text);
