#include "platform/mail/AttachmentStore.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/TemporaryDirectory.h"
#include "support/TestEnv.h"

namespace {

using mailsys::AttachmentStore;

TEST(AttachmentStore, SafeNameTable) {
  struct Case {
    std::string suggested;
    const char* safe;
    const char* fault;
  } cases[] = {
      {"report.pdf", "report.pdf", "an ordinary name is kept"},
      {"../../etc/passwd", "passwd", "directory climbing"},
      {"..\\..\\evil.bat", "evil.bat", "backslash separators"},
      {"/abs/path/x", "x", "absolute path"},
      {"..", "attachment", "only dots"},
      {".hidden", "hidden", "a leading dot would hide the file"},
      {"a\nb\rc\td\x7f", "abcd", "control characters"},
      {std::string("a\0b", 3), "ab", "NUL"},
      {"", "attachment", "empty"},
      {"name. . .", "name", "trailing dots and spaces"},
      {"\xff\xfe.txt", "\xEF\xBF\xBD\xEF\xBF\xBD.txt", "invalid UTF-8"},
      {"Żółć.doc", "Żółć.doc", "UTF-8 names are kept"},
      // A right-to-left override shows "invoice\u202Efdp.exe" as "invoiceexe.pdf".
      {"invoice\u202Efdp.exe", "invoicefdp.exe", "direction override"},
      {"a\u200Eb\u200Fc\u2066d\u2069e\u061Cf", "abcdef", "direction marks and isolates"},
      {"\uFEFFx\u200By\u00ADz\u2060.txt", "xyz.txt", "byte order mark, zero-width and soft hyphen"},
      {"a\xC2\x85" "b\u2028c", "abc", "C1 control and line separator"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentStore::SafeName(c.suggested), c.safe) << c.fault;
}

TEST(AttachmentStore, LongNamesAreCutAtACharacterKeepingTheExtension) {
  std::string name;
  for (int i = 0; i < 80; ++i) name += "ż";
  name += ".pdf";
  std::string safe = AttachmentStore::SafeName(name);
  EXPECT_LE(safe.size(), 100u);
  EXPECT_TRUE(g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr));
  EXPECT_EQ(safe.substr(safe.size() - 4), ".pdf");
}

// Client applications open attachment files through the rows, as they open note files: both are
// readable by the gateway's group, whatever the umask.
TEST(AttachmentStore, CreatesDistinctFilesReadableByTheGroupInItsOwnDirectory) {
  testenv::ScratchDir temp;
  mailtest::TempDirOverride override(temp.path());
  const mode_t oldMask = ::umask(077);
  auto [fd1, path1] = AttachmentStore::Create("../same.txt");
  ::umask(oldMask);
  auto [fd2, path2] = AttachmentStore::Create("../same.txt");
  EXPECT_NE(path1, path2);
  EXPECT_EQ(path1.parent_path(), temp.path() / "tralvik-attachments");
  struct stat st {};
  ASSERT_EQ(::stat(path1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat(path1.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(AttachmentStore, PathsFitAStoreColumnUnderALongTemporaryDirectory) {
  testenv::ScratchDir temp;
  std::filesystem::path deep = temp / std::string(120, 'd');
  std::filesystem::create_directories(deep);
  mailtest::TempDirOverride override(deep);
  auto [fd, path] = AttachmentStore::Create(std::string(300, 'n') + ".pdf");
  EXPECT_LE(path.string().size(), 255u);
  EXPECT_EQ(path.extension(), ".pdf");
}

TEST(AttachmentStore, RefusesADirectoryOthersCanWriteOrOwnOrASymlink) {
  testenv::ScratchDir temp;
  mailtest::TempDirOverride override(temp.path());
  const auto dir = temp / "tralvik-attachments";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  EXPECT_THROW(AttachmentStore::Directory(), mailsys::MailError);
  std::filesystem::remove(dir);
  std::filesystem::create_directory(temp / "elsewhere");
  std::filesystem::create_directory_symlink(temp / "elsewhere", dir);
  EXPECT_THROW(AttachmentStore::Directory(), mailsys::MailError);
  EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
  std::filesystem::remove(dir);
  // Planted by another local user, even with a harmless mode: nothing is written into it.
  if (::geteuid() != 0) GTEST_SKIP() << "making a directory of another user needs root";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  try {
    AttachmentStore::Create("a.txt");
    ADD_FAILURE() << "a directory of uid 65534 was used";
  } catch (const mailsys::MailError& e) {
    EXPECT_NE(std::string(e.what()).find("owner uid 65534"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Where neither TEMP nor TMPDIR is set, notes and attachments go to a directory of the user's own,
// never to a shared /tmp where other users can plant files under the names they will get.
TEST(TemporaryDirectory, TempThenTmpdirThenAPrivateStateDirectory) {
  testenv::ScratchDir scratch;
  const std::string state = (scratch / "state").string(), home = (scratch / "home").string();
  struct Case {
    const char *temp, *tmpdir, *stateHome, *home;
    std::filesystem::path expected;
    const char* why;
  } cases[] = {
      {"/from/temp", "/from/tmpdir", nullptr, nullptr, "/from/temp", "TEMP first"},
      {"", "/from/tmpdir", nullptr, nullptr, "/from/tmpdir", "an empty TEMP counts as unset"},
      {nullptr, "", state.c_str(), home.c_str(), scratch / "state/tralvik", "XDG_STATE_HOME"},
      {nullptr, nullptr, nullptr, home.c_str(), scratch / "home/.local/state/tralvik", "else the home's state"},
      {nullptr, nullptr, "relative", home.c_str(), scratch / "home/.local/state/tralvik",
       "a relative XDG_STATE_HOME is ignored"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mailsys::TemporaryDirectoryFrom(c.temp, c.tmpdir, c.stateHome, c.home), c.expected) << c.why;
  }
  struct stat st {};
  ASSERT_EQ(::stat((scratch / "home/.local/state/tralvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u) << "the group opens note and attachment files";
  ASSERT_EQ(::stat((scratch / "home/.local").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a state directory made for the user is private";
  ASSERT_EQ(::stat((scratch / "state/tralvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

}  // namespace
