// Note-text files: 512-byte blocks, a zero byte ending a block's text, and the target string
// left alone when the file cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/NoteFile.h"
#include "support/TestEnv.h"

namespace {

std::string Bytes(std::size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 26);
  return s;
}

void Put(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

std::string Get(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ReadCase {
  const char* name;
  std::string content;   // written to the file first; unused when missing
  bool missing;
  std::string expected;  // the target afterwards
  bool result;
};

TEST(NoteFile, ReadTable) {
  std::string withZero = Bytes(600);
  withZero[10] = '\0';
  std::string binaryish = "line one\r\nline two\n\xc4\x85\xc5\x9b\xff";
  const ReadCase cases[] = {
      // An empty file: a single read that returns nothing, the empty text and true.
      {"empty", "", false, "", true},
      // Exactly one block: the second read returns nothing and ends the loop.
      {"512 bytes", Bytes(512), false, Bytes(512), true},
      // Two blocks, 512 and 488 bytes, both appended whole.
      {"1000 bytes", Bytes(1000), false, Bytes(1000), true},
      // The zero byte ends the first block's text; the second block (88 bytes) follows.
      {"zero at offset 10 of 600", withZero, false, withZero.substr(0, 10) + withZero.substr(512), true},
      // A zero byte in the second block ends only that block's text.
      {"zero at offset 700 of 1000", [] { auto s = Bytes(1000); s[700] = '\0'; return s; }(), false,
       Bytes(1000).substr(0, 700), true},
      // Bytes exactly as they are: no line-end or charset conversion.
      {"bytes kept", binaryish, false, binaryish, true},
      // Nothing to open: false, and the target is left as it was.
      {"missing path", "", true, "previous text", false},
  };
  for (const auto& c : cases) {
    testenv::ScratchDir dir;
    const auto file = dir / "note.tvk";
    if (!c.missing) Put(file, c.content);
    std::string text = "previous text";
    EXPECT_EQ(ReadTextFile(file.string(), text), c.result) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(NoteFile, ADirectoryIsNotRead) {
  testenv::ScratchDir dir;
  std::string text = "previous";
  EXPECT_FALSE(ReadTextFile(dir.path().string(), text));
  EXPECT_EQ(text, "previous");
}

// The path comes from a row that clients write: only a regular file is read. A FIFO would hold
// the service thread for good and /dev/zero would never end; both count as files that cannot be
// opened, and the target is left as it was.
TEST(NoteFile, OnlyRegularFilesAreRead) {
  testenv::ScratchDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero"), std::string("/dev/null")}) {
    std::string text = "previous";
    EXPECT_FALSE(ReadTextFile(path, text)) << path;
    EXPECT_EQ(text, "previous") << path;
  }
}

TEST(NoteFile, WriteCreatesReplacesAndKeepsBytes) {
  testenv::ScratchDir dir;
  const auto file = dir / "1234.tvk";
  const std::string text = "Dzień dobry\r\nzażółć\n" + Bytes(1500);
  EXPECT_TRUE(WriteTextFile(file.string(), text));
  EXPECT_EQ(Get(file), text);
  std::string back;
  EXPECT_TRUE(ReadTextFile(file.string(), back));
  EXPECT_EQ(back, text);
  // A shorter text replaces the file whole; an empty one leaves an empty file.
  EXPECT_TRUE(WriteTextFile(file.string(), "short"));
  EXPECT_EQ(Get(file), "short");
  EXPECT_TRUE(WriteTextFile(file.string(), ""));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(NoteFile, WriteFailsWhereNoFileCanBeMade) {
  testenv::ScratchDir dir;
  EXPECT_FALSE(WriteTextFile((dir / "no-such-dir" / "1.tvk").string(), "text"));
  EXPECT_FALSE(WriteTextFile(dir.path().string(), "text"));  // a directory
}

// Received note files lie in a shared directory under predictable names: a symbolic link planted
// there must not lead the write to another file.
TEST(NoteFile, WriteDoesNotFollowASymbolicLink) {
  testenv::ScratchDir dir;
  const auto victim = dir / "victim";
  Put(victim, "precious");
  std::filesystem::create_symlink(victim, dir / "77.tvk");
  EXPECT_FALSE(WriteTextFile((dir / "77.tvk").string(), "overwritten"));
  EXPECT_EQ(Get(victim), "precious");
}

TEST(NoteFile, WriteToAFullDeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(WriteTextFile("/dev/full", "text that cannot be stored"));
}

}  // namespace
