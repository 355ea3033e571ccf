// tralvik-service --check against the real servers: a good set-up and each kind of fault, every
// fault reported in one run, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "daemon/DataSourceFile.h"
#include "daemon/Subprocess.h"
#include "support/TestStore.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testdb::Driver;

namespace {

const std::string kProgram = TRALVIK_SERVICE_PATH;

// A server's set-up: a store on the driver, the data source "TralvikCheck" for it, an IMAP inbox
// on the test Dovecot and the outgoing route on the test SMTP server.
struct ServerSetup {
  explicit ServerSetup(testdb::TestStore& store) : store(store) {
    fs::copy_file(testenv::Get("TRALVIK_TEST_IMAP_PASSWORD_FILE"), dir / "password");
    fs::permissions(dir / "password", fs::perms::owner_read | fs::perms::owner_write);
    profile = {
        {"inbox", "imap://" + testenv::Get("TRALVIK_TEST_IMAP_USER") + "@" + testenv::Get("TRALVIK_TEST_IMAP_HOST") +
                      ":" + testenv::Get("TRALVIK_TEST_IMAP_PORT") + "/INBOX"},
        {"outgoing", "smtp://" + testenv::Get("TRALVIK_TEST_SMTP_HOST") + ":" + testenv::Get("TRALVIK_TEST_SMTP_PLAIN_PORT")},
        {"from", "biuro@example.com"},
        {"password_file", (dir / "password").string()},
        {"ca_file", testenv::Get("TRALVIK_TEST_IMAP_CA")},
        {"timeout", "10"},
    };
    fs::create_directories(dir / "notes");
  }

  testproc::Subprocess Run() {
    std::ofstream out(dir / "profile.ini");
    for (const auto& [key, value] : profile) out << key << " = " << value << "\n";
    out << extraProfileText;
    out.close();
    testdsn::Write(dir / "odbc.ini", "TralvikCheck", store.connect());
    return testproc::Subprocess({kProgram, "--check", "--dsn", "TralvikCheck", "--profile", (dir / "profile.ini").string()},
                                {{"ODBCINI", (dir / "odbc.ini").string()},
                                 {"TRALVIK_PROFILE", (dir / "ignored.ini").string()},
                                 {"TEMP", (dir / "notes").string()}},
                                dir.path());
  }

  testdb::TestStore& store;
  testenv::ScratchDir dir;
  std::map<std::string, std::string> profile;
  std::string extraProfileText;
};

struct CheckCase {
  const char* name;
  Driver driver;
  std::function<void(ServerSetup&)> spoil;
  int status;
  std::vector<std::string> expected;  // texts the report must hold
};

void ExpectReport(const CheckCase& c) {
  SCOPED_TRACE(c.name);
  if (c.driver == Driver::PostgreSQL && testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
    if (testenv::InCi()) FAIL() << "the PostgreSQL test server is not up";
    return;
  }
  testdb::TestStore store(c.driver);
  ServerSetup setup(store);
  c.spoil(setup);
  auto run = setup.Run();
  const int status = run.Wait(90s);
  const std::string report = run.Stdout();
  EXPECT_EQ(status, c.status) << report << run.Stderr();
  for (const std::string& text : c.expected) EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
  // No secret ever reaches the report: neither the mail password nor the database's.
  std::ifstream passwordFile(setup.dir / "password");
  std::string password;
  std::getline(passwordFile, password);
  EXPECT_EQ(report.find(password), std::string::npos) << report;
  EXPECT_EQ(report.find("Sekret-42"), std::string::npos) << report;
  if (!testenv::Get("TRALVIK_TEST_PG_PASSWORD").empty()) {
    EXPECT_EQ(report.find(testenv::Get("TRALVIK_TEST_PG_PASSWORD")), std::string::npos) << report;
  }
}

class CheckTest : public testing::Test {
 protected:
  void SetUp() override {
    TRALVIK_REQUIRE_ENV("TRALVIK_TEST_IMAP_PASSWORD_FILE");
    TRALVIK_REQUIRE_ENV("TRALVIK_TEST_SMTP_PLAIN_PORT");
  }
};

TEST_F(CheckTest, EachFaultIsReportedWithTheExitStatus) {
  const auto nothing = [](ServerSetup&) {};
  const CheckCase cases[] = {
      {"all good, SQLite", Driver::SQLite, nothing, 0,
       {"ok: the table SRVHEAD has the columns ID, TEMAT, TYP, STATUS, DATA", "ok: signed on to the IMAP server",
        "ok: the SMTP server", "data source: TralvikCheck (DSN=TralvikCheck;)", "Check passed: 0 problems"}},
      {"all good, PostgreSQL", Driver::PostgreSQL, nothing, 0,
       {"ok: MAXY holds the counter row (ID_HEAD 0, ID_DET 0)", "ok: SRVDET has an index on ID_HEAD",
        "Password: ********", "Check passed: 0 problems"}},
      {"a missing table", Driver::PostgreSQL, [](ServerSetup& s) { s.store.other().Exec("DROP TABLE \"SRVDET\""); }, 1,
       {"PROBLEM: the table SRVDET is missing or cannot be read", "ok: the table SRVHEAD", "Check failed: 1 problem"}},
      {"a missing column", Driver::SQLite,
       [](ServerSetup& s) { s.store.other().Exec("ALTER TABLE \"SRVDET\" DROP COLUMN \"FNAME\""); }, 1,
       {"PROBLEM: the table SRVDET lacks the column(s) FNAME", "Check failed: 1 problem"}},
      {"an empty MAXY", Driver::PostgreSQL, [](ServerSetup& s) { s.store.other().Exec("DELETE FROM \"MAXY\""); }, 1,
       {"PROBLEM: MAXY has no row, so no message can be stored: add it with INSERT INTO \"MAXY\" (\"ID\", \"ID_HEAD\", "
        "\"ID_DET\") VALUES (1, 0, 0);"}},
      {"counters behind the tables", Driver::SQLite,
       [](ServerSetup& s) { s.store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"STATUS\") VALUES (7, 2)"); }, 1,
       {"PROBLEM: the MAXY counters (0, 0) are below the highest identifiers in use (7, 0)"}},
      {"no index on STATUS: a warning only", Driver::SQLite,
       [](ServerSetup& s) { s.store.other().Exec("DROP INDEX \"SRVHEAD_STATUS\""); }, 0,
       {"WARNING: SRVHEAD has no index on STATUS, so every cycle reads the whole table; add one with CREATE INDEX "
        "\"SRVHEAD_STATUS\" ON \"SRVHEAD\" (\"STATUS\");",
        "Check passed: 0 problems, 1 warning"}},
      {"a wrong IMAP password", Driver::SQLite,
       [](ServerSetup& s) { std::ofstream(s.dir / "password") << "not-the-password\n"; }, 1,
       {"PROBLEM: inbox tralvik@127.0.0.1:", "Check failed: 1 problem"}},
      {"an unreachable SMTP server", Driver::SQLite, [](ServerSetup& s) { s.profile["outgoing"] = "smtp://127.0.0.1:1"; }, 1,
       {"PROBLEM: outgoing 127.0.0.1:1:", "Check failed: 1 problem"}},
      {"a profile error, and the store's faults still reported", Driver::SQLite,
       [](ServerSetup& s) {
         s.extraProfileText = "password = Sekret-42\n";
         s.store.other().Exec("DROP TABLE \"MAXY\"");
       },
       1,
       {"password: ********", ":7:", "PROBLEM: the table MAXY is missing", "PROBLEM: not signed on",
        "Check failed: 3 problems"}},
  };
  for (const CheckCase& c : cases) ExpectReport(c);
}

TEST_F(CheckTest, TheSendmailRouteWithASetgidHelperIsToldToUseSmtp) {
  testdb::TestStore store(Driver::SQLite);
  ServerSetup setup(store);
  // Postfix's layout: a plain sendmail that hands the message to the set-group-ID postdrop beside it.
  const fs::path bin = setup.dir / "sbin";
  fs::create_directories(bin);
  std::ofstream(bin / "sendmail") << "#!/bin/sh\nexit 0\n";
  std::ofstream(bin / "postdrop") << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(chmod((bin / "sendmail").c_str(), 0755), 0);
  ASSERT_EQ(chmod((bin / "postdrop").c_str(), 02755), 0);
  setup.profile["outgoing"] = "sendmail:" + (bin / "sendmail").string();
  auto run = setup.Run();
  EXPECT_EQ(run.Wait(60s), 0) << run.Stdout();
  const std::string report = run.Stdout();
  EXPECT_NE(report.find("WARNING: the sendmail route hands each message to the set-user/group-ID program " +
                        (bin / "postdrop").string()),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("use outgoing = smtp://localhost instead"), std::string::npos) << report;
}

}  // namespace
