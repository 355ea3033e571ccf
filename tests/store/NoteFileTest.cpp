// Note-text files: 512-byte blocks, a zero byte ending a block's text, and the target string
// left alone when the file cannot be opened; reading only inside the allowed directories and
// limits, and writing without ever touching what another user planted under a note's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

NoteReadLimits Within(const std::filesystem::path& dir, std::uint64_t maxSize = 10u << 20) {
  return NoteReadLimits{{dir.string()}, maxSize};
}

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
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
    EXPECT_EQ(ReadTextFile(file.string(), text, Within(dir.path())), c.result) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(NoteFile, ADirectoryIsNotRead) {
  testenv::ScratchDir dir;
  std::string text = "previous";
  EXPECT_FALSE(ReadTextFile(dir.path().string(), text, Within(dir.path())));
  EXPECT_EQ(text, "previous");
}

// The path comes from a row that any client of the store writes, so a row may name anything the
// gateway can read: each hostile path is refused, quickly and without reading it into memory,
// and the target is left as it was. Allowed here: the directory "notes" only, up to 1000 bytes.
TEST(NoteFile, HostileNotePathsAreRefusedInBoundedTimeAndMemory) {
  testenv::ScratchDir dir;
  const auto notes = dir / "notes", outside = dir / "outside";
  std::filesystem::create_directories(notes);
  std::filesystem::create_directories(outside);
  Put(outside / "secret", "password");
  Put(notes / "good.tvk", "note text");
  Put(notes / "limit.tvk", std::string(1000, 'x'));
  Put(notes / "over.tvk", std::string(1001, 'x'));
  std::filesystem::create_symlink(outside / "secret", notes / "link.tvk");
  std::filesystem::create_symlink(notes / "good.tvk", notes / "inner-link.tvk");
  std::filesystem::create_directory_symlink(outside, notes / "sub");
  ASSERT_EQ(::mkfifo((notes / "fifo.tvk").c_str(), 0600), 0);
  const auto sparse = notes / "sparse.tvk";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A file that claims a terabyte and holds nothing: read whole, it would fill the memory.
    const bool made = ::ftruncate(fd, off_t{1} << 40) == 0;
    ::close(fd);
    if (!made) std::filesystem::remove(sparse);
  }

  struct Case {
    const char* what;
    std::string path;
    NoteReadLimits limits;
    bool read;
    const char* reason;  // words of the refusal
  } cases[] = {
      {"a note in the allowed directory", (notes / "good.tvk").string(), Within(notes, 1000), true, ""},
      {"exactly at the size limit", (notes / "limit.tvk").string(), Within(notes, 1000), true, ""},
      {"a link that stays inside", (notes / "inner-link.tvk").string(), Within(notes, 1000), true, ""},
      {"outside the allowed directories", (outside / "secret").string(), Within(notes, 1000), false, "outside"},
      {"through a symbolic link", (notes / "link.tvk").string(), Within(notes, 1000), false, "outside"},
      {"through a linked directory", (notes / "sub" / "secret").string(), Within(notes, 1000), false, "outside"},
      {"through ..", (notes / ".." / "outside" / "secret").string(), Within(notes, 1000), false, "outside"},
      {"the gateway's environment", "/proc/self/environ", Within("/"), false, "/proc"},
      {"a file that reads for ever", "/proc/self/pagemap", Within("/"), false, "/proc"},
      {"a device that never ends", "/dev/zero", Within("/"), false, "/dev"},
      {"the kernel's settings", "/sys/kernel/mm/transparent_hugepage/enabled", Within("/"), false, "/sys"},
      {"a FIFO", (notes / "fifo.tvk").string(), Within(notes, 1000), false, "not a regular file"},
      {"over the size limit", (notes / "over.tvk").string(), Within(notes, 1000), false, "size limit"},
      {"a sparse terabyte", sparse.string(), Within(notes), false, "size limit"},
      {"missing", (notes / "missing.tvk").string(), Within(notes), false, "cannot open"},
  };
  const long rssBefore = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    if (c.path == sparse.string() && !std::filesystem::exists(sparse)) continue;
    std::string text = "previous", why;
    EXPECT_EQ(ReadTextFile(c.path, text, c.limits, &why), c.read) << c.what;
    if (c.read) continue;
    EXPECT_EQ(text, "previous") << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(PeakRssKb() - rssBefore, testenv::MemoryBoundKb(64 * 1024)) << "kB more at peak";
}

TEST(NoteFile, WriteCreatesReplacesAndKeepsBytes) {
  testenv::ScratchDir dir;
  const auto file = dir / "1234.tvk";
  const std::string text = "Dzień dobry\r\nzażółć\n" + Bytes(1500);
  EXPECT_TRUE(WriteTextFile(file.string(), text));
  EXPECT_EQ(Get(file), text);
  std::string back;
  EXPECT_TRUE(ReadTextFile(file.string(), back, Within(dir.path())));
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

// Note files are readable by the gateway's group (client applications open them) and by no one
// else, whatever the umask; the write leaves no temporary file behind.
TEST(NoteFile, WriteGivesMode0640AndLeavesOnlyTheNote) {
  testenv::ScratchDir dir;
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const mode_t old = ::umask(mask);
    const auto file = dir / ("mode-" + std::to_string(mask) + ".tvk");
    const bool written = WriteTextFile(file.string(), "text");
    ::umask(old);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "umask " << mask;
  }
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path().extension(), ".tvk") << entry.path();
  }
  EXPECT_EQ(entries, 3u);
}

// Received note files may lie in a shared directory under predictable names. What another local
// user planted under a note's name is never written into nor replaced: the write fails with a
// reason, at once (a FIFO must not block it), and the planted object stays as it was. A file of
// our own, left by an interrupted attempt, is replaced whole.
TEST(NoteFile, WriteNeverTouchesWhatWasPlantedUnderTheName) {
  testenv::ScratchDir dir;
  const auto victim = dir / "victim";
  Put(victim, "precious");
  std::filesystem::create_symlink(victim, dir / "1.tvk");
  ASSERT_EQ(::mkfifo((dir / "2.tvk").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "3.tvk");
  Put(dir / "4.tvk", "left by an interrupted attempt");
  const bool root = ::geteuid() == 0;
  if (root) {
    Put(dir / "5.tvk", "another user's file");
    ::chmod((dir / "5.tvk").c_str(), 0666);
    ASSERT_EQ(::chown((dir / "5.tvk").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* name;
    bool written;
    const char* reason;
  } cases[] = {
      {"1.tvk", false, "not a regular file"},
      {"2.tvk", false, "not a regular file"},
      {"3.tvk", false, "not a regular file"},
      {"4.tvk", true, ""},
      {"5.tvk", false, "another user"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    if (!root && std::string(c.name) == "5.tvk") continue;
    std::string why;
    EXPECT_EQ(WriteTextFile((dir / c.name).string(), "mail text", &why), c.written) << c.name;
    if (!c.written) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Get(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "1.tvk"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "2.tvk"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "3.tvk"));
  EXPECT_EQ(Get(dir / "4.tvk"), "mail text");
  if (root) {
    EXPECT_EQ(Get(dir / "5.tvk"), "another user's file");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "5.tvk").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
  }
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, root ? 6u : 5u) << "a temporary file was left behind";
}

TEST(NoteFile, WriteToADeviceFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(WriteTextFile("/dev/full", "text that cannot be stored"));
}

}  // namespace
