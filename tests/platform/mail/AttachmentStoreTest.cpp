#include "platform/mail/AttachmentStore.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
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

TEST(AttachmentStore, CreatesDistinctPrivateFilesInItsOwnDirectory) {
  testenv::ScratchDir temp;
  mailtest::TempDirOverride override(temp.path());
  auto [fd1, path1] = AttachmentStore::Create("../same.txt");
  auto [fd2, path2] = AttachmentStore::Create("../same.txt");
  EXPECT_NE(path1, path2);
  EXPECT_EQ(path1.parent_path(), temp.path() / "tralvik-attachments");
  struct stat st {};
  ASSERT_EQ(::stat(path1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path1.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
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

TEST(AttachmentStore, RefusesADirectoryOthersCanWriteOrASymlink) {
  testenv::ScratchDir temp;
  mailtest::TempDirOverride override(temp.path());
  std::filesystem::create_directory(temp / "tralvik-attachments");
  ::chmod((temp / "tralvik-attachments").c_str(), 0777);
  EXPECT_THROW(AttachmentStore::Directory(), mailsys::MailError);
  std::filesystem::remove(temp / "tralvik-attachments");
  std::filesystem::create_directory(temp / "elsewhere");
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "tralvik-attachments");
  EXPECT_THROW(AttachmentStore::Directory(), mailsys::MailError);
}

TEST(TemporaryDirectory, TempThenTmpdirThenSlashTmp) {
  mailtest::TempDirOverride temp("/from/temp");
  EXPECT_EQ(mailsys::TemporaryDirectory(), "/from/temp");
  ::setenv("TEMP", "", 1);
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/from/tmpdir", 1);
  EXPECT_EQ(mailsys::TemporaryDirectory(), "/from/tmpdir");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(mailsys::TemporaryDirectory(), "/tmp");
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
