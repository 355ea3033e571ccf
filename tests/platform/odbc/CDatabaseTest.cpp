// Opening the connection: without a prompt, then through the program's own login prompt.
#include "platform/odbc/CDatabase.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

namespace {

// Answers the login prompt as a user would, and counts how often it was asked.
class AnsweringPrompt : public LoginPrompt {
 public:
  explicit AnsweringPrompt(std::optional<DbCredentials> answer) : m_answer(std::move(answer)) {
    CDatabase::SetLoginPrompt(this);
  }
  ~AnsweringPrompt() override { CDatabase::SetLoginPrompt(nullptr); }
  std::optional<DbCredentials> Ask(const std::string& dataSource) override {
    ++asked;
    source = dataSource;
    return m_answer;
  }
  int asked = 0;
  std::string source;

 private:
  std::optional<DbCredentials> m_answer;
};

std::string SqliteConnect(const testenv::ScratchDir& dir) {
  return "ODBC;Driver=Tralvik SQLite3;Database=" + (dir / "db.sqlite").string() + ";Timeout=1000";
}

TEST(CDatabase, OpensWithoutPromptAndLearnsTheQuoteCharacter) {
  testenv::ScratchDir dir;
  CDatabase db;
  EXPECT_EQ(db.m_dwLoginTimeout, 15u);
  EXPECT_EQ(db.m_dwQueryTimeout, 15u);
  ASSERT_TRUE(db.OpenEx(SqliteConnect(dir), CDatabase::noOdbcDialog));
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.GetIdentifierQuoteChar(), '"');
  EXPECT_EQ(db.GetConnect(), SqliteConnect(dir));
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  db.Close();  // a second close is harmless
}

TEST(CDatabase, AMissingDataSourceRaisesWithTheDriverManagersState) {
  CDatabase db;
  try {
    db.OpenEx("DSN=TralvikNoSuchSource;", CDatabase::noOdbcDialog);
    FAIL() << "opened a data source that does not exist";
  } catch (const CDBException& e) {
    EXPECT_EQ(e.m_strSqlState, "IM002");
    EXPECT_FALSE(e.m_strError.empty());
  }
  EXPECT_FALSE(db.IsOpen());
}

TEST(CDatabase, WithoutAPromptInstalledOrWhenCancelledTheSecondAttemptFails) {
  testenv::ScratchDir dir;
  CDatabase db;
  EXPECT_FALSE(db.OpenEx(SqliteConnect(dir), 0));
  AnsweringPrompt cancel(std::nullopt);
  EXPECT_FALSE(db.OpenEx("DSN=Ostrenda;", 0));
  EXPECT_EQ(cancel.asked, 1);
  EXPECT_EQ(cancel.source, "Ostrenda");
  EXPECT_FALSE(db.IsOpen());
}

class PostgresLogin : public testing::Test {
 protected:
  void SetUp() override {
    TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_NOLOGIN_CONNECT");
    m_connect = testenv::Get("TRALVIK_TEST_PG_NOLOGIN_CONNECT");
  }
  std::string m_connect;
};

TEST_F(PostgresLogin, TheFirstAttemptFailsAndThePromptedOneConnects) {
  CDatabase db;
  EXPECT_THROW(db.OpenEx(m_connect, CDatabase::noOdbcDialog), CDBException);
  std::string password = testenv::Get("TRALVIK_TEST_PG_PASSWORD");
  AnsweringPrompt prompt(DbCredentials{testenv::Get("TRALVIK_TEST_PG_USER"), password});
  ASSERT_TRUE(db.OpenEx(m_connect, 0));
  EXPECT_EQ(prompt.asked, 1);
  EXPECT_EQ(db.GetIdentifierQuoteChar(), '"');
  EXPECT_NE(db.GetConnect().find("UID=tralvik;"), std::string::npos) << db.GetConnect();
  EXPECT_EQ(db.GetConnect().find(password), std::string::npos);
  EXPECT_EQ(db.GetConnect().find("PWD"), std::string::npos);
}

TEST_F(PostgresLogin, APasswordWithSeparatorsAndBracesTravelsWhole) {
  TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_TRICKY_PASSWORD");
  AnsweringPrompt prompt(
      DbCredentials{testenv::Get("TRALVIK_TEST_PG_TRICKY_USER"), testenv::Get("TRALVIK_TEST_PG_TRICKY_PASSWORD")});
  CDatabase db;
  // A login in the connect string is replaced by the prompted one, not added after it.
  ASSERT_TRUE(db.OpenEx(m_connect + ";UID=nobody;PWD=wrong", 0));
  EXPECT_EQ(db.GetConnect().find("nobody"), std::string::npos);
  EXPECT_EQ(db.GetConnect().find("wrong"), std::string::npos);
}

TEST_F(PostgresLogin, AUserNameCannotAddKeywordsAndAWrongPasswordIsNeverEchoed) {
  // Unbraced, this user name would end the value and set the password itself.
  std::string password = testenv::Get("TRALVIK_TEST_PG_PASSWORD");
  AnsweringPrompt prompt(DbCredentials{"tralvik;PWD=" + password, "not-the-password"});
  CDatabase db;
  try {
    db.OpenEx(m_connect, 0);
    FAIL() << "the user name added a password keyword";
  } catch (const CDBException& e) {
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db.IsOpen());
}

TEST_F(PostgresLogin, AGivenPasswordIsNotPartOfTheConnectStringShown) {
  TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_CONNECT");
  CDatabase db;
  ASSERT_TRUE(db.OpenEx("ODBC;" + testenv::Get("TRALVIK_TEST_PG_CONNECT"), CDatabase::noOdbcDialog));
  EXPECT_EQ(db.GetConnect().find(testenv::Get("TRALVIK_TEST_PG_PASSWORD")), std::string::npos);
  EXPECT_NE(db.GetConnect().find("UID=tralvik"), std::string::npos);
}

}  // namespace
