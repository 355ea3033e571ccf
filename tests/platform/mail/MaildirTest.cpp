#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MaildirDrop.h"
#include "platform/mail/MaildirInbox.h"
#include "support/TestEnv.h"

namespace {

constexpr std::uint64_t kAnySize = std::uint64_t{1} << 40;

using mailsys::MaildirInbox;

TEST(MaildirInbox, SeenNameTable) {
  struct Case {
    const char* name;
    const char* seen;
    const char* fault;
  } cases[] = {
      {"123.M1P2.host", "123.M1P2.host:2,S", "a name from new/ gets its info"},
      {"123.host:2,", "123.host:2,S", "empty flags"},
      {"123.host:2,FR", "123.host:2,FRS", "flags stay in ASCII order"},
      {"123.host:2,T", "123.host:2,ST", "S before T"},
      {"123.host:2,S", "123.host:2,S", "already seen: unchanged"},
      {"123.host:2,DFPRST", "123.host:2,DFPRST", "every flag"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaildirInbox::SeenName(c.name), c.seen) << c.fault;
  EXPECT_TRUE(MaildirInbox::IsSeen("x:2,RS"));
  EXPECT_FALSE(MaildirInbox::IsSeen("x:2,R"));
  EXPECT_FALSE(MaildirInbox::IsSeen("xS"));
}

class MaildirInboxTest : public ::testing::Test {
 protected:
  void SetUp() override { mailtest::MakeMaildir(m_dir.path()); }
  void Put(const std::string& sub, const std::string& name, std::time_t time) {
    auto path = m_dir / sub / name;
    mailtest::WriteFile(path, "Subject: " + name + "\n\nbody\n");
    utimbuf times{time, time};
    ::utime(path.c_str(), &times);
  }
  std::vector<std::string> Keys(bool unreadOnly) {
    MaildirInbox inbox(m_dir.path());
    std::vector<std::string> keys;
    for (const auto& ref : inbox.List(unreadOnly)) keys.push_back(ref.key);
    return keys;
  }
  testenv::ScratchDir m_dir;
};

TEST_F(MaildirInboxTest, ListsUnreadInDeliveryOrder) {
  Put("new", "300.c", 300);
  Put("new", "100.a", 100);
  Put("cur", "200.b:2,", 200);
  Put("cur", "150.read:2,S", 150);
  Put("cur", "250.replied:2,RS", 250);
  Put("cur", "260.flagged:2,F", 260);
  Put("new", ".hidden", 50);
  EXPECT_EQ(Keys(true), (std::vector<std::string>{"new/100.a", "cur/200.b:2,", "cur/260.flagged:2,F", "new/300.c"}));
  EXPECT_EQ(Keys(false).size(), 6u);
}

TEST_F(MaildirInboxTest, MarkReadRenamesOnlyThatMessage) {
  Put("new", "100.a", 100);
  Put("new", "200.b", 200);
  Put("cur", "300.c:2,F", 300);
  MaildirInbox inbox(m_dir.path());
  auto refs = inbox.List(true);
  ASSERT_EQ(refs.size(), 3u);
  inbox.MarkRead(refs[0]);
  inbox.MarkRead(refs[2]);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "cur" / "100.a:2,S"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "new" / "200.b")) << "another message was renamed";
  EXPECT_TRUE(std::filesystem::exists(m_dir / "cur" / "300.c:2,FS"));
  EXPECT_EQ(Keys(true), (std::vector<std::string>{"new/200.b"}));
}

TEST_F(MaildirInboxTest, FetchReadsWithoutMarking) {
  Put("new", "100.a", 100);
  MaildirInbox inbox(m_dir.path());
  auto refs = inbox.List(true);
  auto raw = inbox.Read(refs.at(0), kAnySize);
  EXPECT_EQ(raw.bytes, "Subject: 100.a\n\nbody\n");
  EXPECT_EQ(raw.delivered, 100);
  EXPECT_EQ(Keys(true).size(), 1u);
}

TEST_F(MaildirInboxTest, FollowsAMessageThatAnotherReaderMoved) {
  Put("new", "100.a", 100);
  MaildirInbox inbox(m_dir.path());
  auto refs = inbox.List(true);
  std::filesystem::rename(m_dir / "new" / "100.a", m_dir / "cur" / "100.a:2,F");
  EXPECT_EQ(inbox.Read(refs[0], kAnySize).bytes, "Subject: 100.a\n\nbody\n");
  inbox.MarkRead(refs[0]);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "cur" / "100.a:2,FS"));
}

TEST_F(MaildirInboxTest, MissingMessageOrDirectoryRaises) {
  MaildirInbox inbox(m_dir.path());
  EXPECT_THROW(inbox.Read({"new/nothing", 0, "nothing"}, kAnySize), mailsys::MailError);
  EXPECT_THROW(inbox.MarkRead({"new/nothing", 0, "nothing"}), mailsys::MailError);
  std::filesystem::remove(m_dir / "tmp");
  EXPECT_THROW(MaildirInbox{m_dir.path()}, mailsys::MailError);
}

TEST(MaildirDrop, DeliversWholeMessagesWithLocalLineEnds) {
  testenv::ScratchDir dir;
  mailsys::MaildirDrop drop(dir / "out");  // created when missing
  drop.Send({"a@b", {"c@d"}}, "Subject: x\r\n\r\nline\r\n");
  drop.Send({"a@b", {"c@d"}}, "Subject: y\r\n\r\nline\r\n");
  std::vector<std::filesystem::path> files;
  for (auto& entry : std::filesystem::directory_iterator(dir / "out" / "new")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out" / "tmp"));
  std::string bytes = mailtest::ReadFile(files[0]);
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(bytes.rfind("Return-Path: <a@b>\n", 0), 0u);
  EXPECT_THROW(drop.Send({"a@b", {}}, "x"), mailsys::MailError);

  // A drop that cannot be written stops every message alike (root writes past any mode, so the
  // directory is taken away instead).
  std::filesystem::remove_all(dir / "out" / "tmp");
  try {
    drop.Send({"a@b", {"c@d"}}, "Subject: z\r\n\r\nline\r\n");
    ADD_FAILURE() << "delivered without a tmp/ directory";
  } catch (const mailsys::MailError& e) {
    EXPECT_EQ(e.sendFailure(), mailsys::SendFailure::RouteDown) << e.what();
  }
}

}  // namespace
