// tralvik-queue end to end: a message it queues is sent by the service's next cycle over the test
// SMTP server, on both drivers; and beside another writer that follows the protocol of
// docs/clients.md (its SQL read from that page) no identifier is handed out twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/DataSourceFile.h"
#include "daemon/Subprocess.h"
#include "support/TestStore.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testdb::Driver;

namespace {

const std::string kQueue = TRALVIK_QUEUE_PATH;
const std::string kService = TRALVIK_SERVICE_PATH;
const std::string kSourceDir = TRALVIK_SOURCE_DIR;

// The statements of the ```sql block that follows "<!-- marker -->" in docs/clients.md.
std::vector<std::string> DocumentedSql(const std::string& marker) {
  const std::string page = testproc::ReadAll(kSourceDir + "/docs/clients.md");
  const auto at = page.find("<!-- " + marker + " -->");
  if (at == std::string::npos) throw std::runtime_error("docs/clients.md has no block " + marker);
  const auto start = page.find("```sql\n", at) + 7;
  const std::string block = page.substr(start, page.find("```", start) - start);
  std::vector<std::string> statements;
  std::size_t from = 0;
  for (std::size_t end; (end = block.find(";\n", from)) != std::string::npos; from = end + 2)
    statements.push_back(block.substr(from, end - from));
  return statements;
}

// A documented statement with its parameter markers replaced, in order, by the given literals.
std::string Bind(std::string sql, const std::vector<std::string>& literals) {
  std::size_t at = 0;
  for (const std::string& literal : literals) {
    at = sql.find('?', at);
    if (at == std::string::npos) throw std::runtime_error("fewer markers than values in " + sql);
    sql.replace(at, 1, literal);
    at += literal.size();
  }
  if (sql.find('?', at) != std::string::npos) throw std::runtime_error("a marker left unbound in " + sql);
  return sql;
}

long long Whole(const std::optional<std::string>& text) { return text ? std::llround(std::stod(*text)) : -1; }

std::string UniqueSubject(const std::string& what) {
  return what + " " + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
}

// The store, the data source "TralvikQueue" for it, and a profile that sends to the test SMTP server.
class QueueTest : public testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    TRALVIK_REQUIRE_ENV("TRALVIK_TEST_SMTP_RECEIVED");
    if (GetParam() == Driver::PostgreSQL) TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_CONNECT");
    store = std::make_unique<testdb::TestStore>(GetParam());
    testdsn::Write(dir / "odbc.ini", "TralvikQueue", store->connect());
    for (const char* sub : {"inbox/new", "inbox/cur", "inbox/tmp", "notes", "out"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "profile.ini") << "inbox = maildir:" << (dir / "inbox").string() << "\noutgoing = smtp://"
                                       << testenv::Get("TRALVIK_TEST_SMTP_HOST") << ":"
                                       << testenv::Get("TRALVIK_TEST_SMTP_PLAIN_PORT")
                                       << "\nfrom = biuro@example.com\n";
    env = {{"ODBCINI", (dir / "odbc.ini").string()}, {"TEMP", (dir / "notes").string()}, {"JOURNAL_STREAM", ""}};
  }

  int Queue(const std::vector<std::string>& args, const fs::path& outputDir, std::string* output = nullptr) {
    std::vector<std::string> argv = {kQueue, "--dsn", "TralvikQueue", "--note-dir", (dir / "notes").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testproc::Subprocess run(argv, env, outputDir);
    const int status = run.Wait(120s);
    if (output) *output = run.Stdout() + run.Stderr();
    return status;
  }

  int RunServiceOnce(std::string& log) {
    testproc::Subprocess run({kService, "--once", "--dsn", "TralvikQueue", "--profile", (dir / "profile.ini").string()},
                             env, dir / "out");
    const int status = run.Wait(120s);
    log = run.Stderr();
    return status;
  }

  // The message the test SMTP server took for this recipient, and its envelope.
  static std::pair<std::string, std::string> Received(const std::string& recipient) {
    for (const auto& entry : fs::directory_iterator(testenv::Get("TRALVIK_TEST_SMTP_RECEIVED"))) {
      if (entry.path().extension() != ".env") continue;
      const std::string envelope = testproc::ReadAll(entry.path());
      if (envelope.find("rcpt: " + recipient + "\n") != std::string::npos) {
        fs::path message = entry.path();
        return {testproc::ReadAll(message.replace_extension(".eml")), envelope};
      }
    }
    return {};
  }

  testenv::ScratchDir dir;
  std::unique_ptr<testdb::TestStore> store;
  std::map<std::string, std::string> env;
};

TEST_P(QueueTest, AQueuedMessageIsSentByTheNextCycle) {
  const std::string subject = "Zażółć gęślą jaźń";
  // A recipient of this run alone finds its message among the server's.
  const std::string jan = "jan." + std::to_string(getpid()) + "." + std::to_string(std::random_device{}()) + "@example.com";
  std::ofstream(dir / "body.txt") << "Dzień dobry,\nthe backup finished.\n";
  std::string output;
  ASSERT_EQ(Queue({"--to", jan, "--to=ewa@example.com", "--cc", "szef@example.com", "--bcc",
                   "archiwum@example.com", "--subject", subject, "--body-file", (dir / "body.txt").string()},
                  dir / "out", &output),
            0)
      << output;
  EXPECT_EQ(output, "1\n");  // the head identifier, from MAXY's 0

  auto& sql = store->other();
  EXPECT_EQ(Whole(sql.Value("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = 1")), 0);
  const auto details = sql.Rows("SELECT \"ID\", \"TYP\", \"FNAME\" FROM \"SRVDET\" WHERE \"ID_HEAD\" = 1 ORDER BY \"ID\"");
  ASSERT_EQ(details.size(), 5u);
  EXPECT_EQ(*details[0][2], (dir / "notes/1.tvk").string());  // the note file first, named by its row
  EXPECT_EQ(Whole(details[0][1]), 4);
  EXPECT_EQ(Whole(details[4][1]), 3);
  EXPECT_EQ(Whole(sql.Value("SELECT \"ID_HEAD\" FROM \"MAXY\"")), 1);
  EXPECT_EQ(Whole(sql.Value("SELECT \"ID_DET\" FROM \"MAXY\"")), 5);

  std::string log;
  ASSERT_EQ(RunServiceOnce(log), 0) << log;
  EXPECT_EQ(Whole(sql.Value("SELECT \"STATUS\" FROM \"SRVHEAD\" WHERE \"ID\" = 1")), 1) << log;
  const auto [message, envelope] = Received(jan);
  ASSERT_FALSE(message.empty()) << "the SMTP server got no message for " << jan << "\n" << log;
  EXPECT_NE(message.find("=?"), std::string::npos) << "the Polish subject travels encoded\n" << message;
  EXPECT_NE(message.find("To: " + jan + ", ewa@example.com"), std::string::npos) << message;
  EXPECT_EQ(message.find("archiwum@example.com"), std::string::npos) << "a blind copy shows in the headers";
  EXPECT_NE(envelope.find("rcpt: archiwum@example.com"), std::string::npos) << envelope;
}

TEST_P(QueueTest, ABadRequestIsRefusedAndNothingIsQueued) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"--cc", "szef@example.com"}, 2, "at least one --to is needed"},
      {{"--to", "jan@example.com", "--subject", std::string(256, 'x')}, 1, "the subject is longer than 255 bytes"},
      {{"--to", "jan@example.com", "--body-file", (dir / "missing.txt").string()}, 1, "cannot read the message text"},
      {{"--to", "jan@example.com", "--dsn", "NoSuchSource"}, 1, "not queued (DSN=NoSuchSource;)"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Queue(c.args, dir / "out", &output), c.status) << c.error;
    EXPECT_NE(output.find(c.error), std::string::npos) << output;
  }
  EXPECT_EQ(Whole(store->other().Value("SELECT COUNT(*) FROM \"SRVHEAD\"")), 0);
  EXPECT_EQ(Whole(store->other().Value("SELECT COUNT(*) FROM \"SRVDET\"")), 0);
}

// Another client application, queueing with the statements of docs/clients.md: the read and the
// conditional write-back, or the one-statement reservation, then its rows, the head last.
class DocumentedWriter {
 public:
  DocumentedWriter(const std::string& connect, fs::path noteDir) : m_sql(connect), m_noteDir(std::move(noteDir)) {
    // SQLite: the one-statement form runs in the sqlite3 shell, as the page says.
    const auto at = connect.find("Database=");
    if (connect.find("SQLite") != std::string::npos && at != std::string::npos)
      m_sqliteFile = connect.substr(at + 9, connect.find(';', at) - at - 9);
  }

  // Queues one message with a note file, a To and a Cc; returns its head identifier.
  long long QueueOne(const std::string& subject, bool oneStatement) {
    long long head = 0, det = 0;
    if (oneStatement) {
      const auto row = Returning(DocumentedSql("maxy-returning").at(0));
      head = Whole(row[0]);
      det = Whole(row[1]) - 3;
    } else {
      for (;;) {
        const auto row = m_sql.Rows(DocumentedSql("maxy-read").at(0)).at(0);
        const long long h = Whole(row[0]), d = Whole(row[1]);
        const std::string update = Bind(DocumentedSql("maxy-write-back").at(0),
                                         {std::to_string(h + 1), std::to_string(d + 3), std::to_string(h), std::to_string(d)});
        if (m_sql.Exec(update) == 1) {
          head = h + 1;
          det = d;
          break;
        }
        ++refusedWriteBacks;
      }
    }
    const fs::path note = m_noteDir / ("client-" + std::to_string(det + 1) + ".txt");
    std::ofstream(note) << "Text of " << subject << "\n";
    const auto rows = DocumentedSql("queue-rows");
    const std::string h = std::to_string(head);
    m_sql.Exec(Bind(rows.at(0), {std::to_string(det + 1), h, "'" + note.string() + "'"}));
    m_sql.Exec(Bind(rows.at(1), {std::to_string(det + 2), h, "'jan@example.com'"}));
    m_sql.Exec(Bind(rows.at(2), {std::to_string(det + 3), h, "'ewa@example.com'"}));
    m_sql.Exec(Bind(rows.at(3), {h, "'" + subject + "'", "'2026/12/16 05:00'"}));
    return head;
  }

  int refusedWriteBacks = 0;

 private:
  std::vector<std::optional<std::string>> Returning(const std::string& statement) {
    if (m_sqliteFile.empty()) return m_sql.Rows(statement).at(0);
    const fs::path out = m_noteDir / "sqlite3-output.txt";
    testproc::Subprocess shell({"/usr/bin/sqlite3", "-bail", "-cmd", ".timeout 15000", m_sqliteFile, statement + ";"}, {},
                               m_noteDir);
    if (shell.Wait(60s) != 0) throw std::runtime_error("sqlite3: " + shell.Stderr());
    const std::string line = shell.Stdout();
    const auto bar = line.find('|');
    if (bar == std::string::npos) throw std::runtime_error("sqlite3 printed " + line);
    return {line.substr(0, bar), line.substr(bar + 1, line.find('\n') - bar - 1)};
  }

  std::string m_sqliteFile;
  testdb::RawConnection m_sql;
  fs::path m_noteDir;
};

TEST_P(QueueTest, BesideAnotherWriterOnTheDocumentedProtocolNoIdentifierIsTakenTwice) {
  constexpr int kClientMessages = 30;
  constexpr int kQueueRuns = 6;
  const std::string tag = UniqueSubject("race");
  std::set<long long> clientHeads;
  std::atomic<bool> clientFailed{false};
  std::thread client([&] {
    try {
      DocumentedWriter writer(store->connect(), dir / "notes");
      for (int i = 0; i < kClientMessages; ++i)
        clientHeads.insert(writer.QueueOne(tag + " client " + std::to_string(i), i % 3 == 2));
    } catch (const std::exception& e) {
      clientFailed = true;
      ADD_FAILURE() << "the documented protocol failed: " << e.what();
    }
  });
  // The queue runs in pairs at once, while the client writes.
  for (int i = 0; i < kQueueRuns; i += 2) {
    fs::create_directories(dir / ("q" + std::to_string(i)));
    fs::create_directories(dir / ("q" + std::to_string(i + 1)));
    auto args = [&](int n) {
      return std::vector<std::string>{kQueue, "--dsn", "TralvikQueue", "--note-dir", (dir / "notes").string(), "--to",
                                      "jan@example.com", "--subject", tag + " queue " + std::to_string(n),
                                      "--body-file", (dir / "profile.ini").string()};
    };
    testproc::Subprocess first(args(i), env, dir / ("q" + std::to_string(i)));
    testproc::Subprocess second(args(i + 1), env, dir / ("q" + std::to_string(i + 1)));
    EXPECT_EQ(first.Wait(120s), 0) << first.Stderr();
    EXPECT_EQ(second.Wait(120s), 0) << second.Stderr();
  }
  client.join();
  ASSERT_FALSE(clientFailed);

  auto& sql = store->other();
  // Every message is there once (the keys would have refused a second use of an identifier), and
  // the counters stand at the last identifiers handed out.
  const long long heads = kClientMessages + kQueueRuns;
  const long long dets = 3 * kClientMessages + 2 * kQueueRuns;
  EXPECT_EQ(Whole(sql.Value("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 0")), heads);
  EXPECT_EQ(Whole(sql.Value("SELECT COUNT(*) FROM \"SRVDET\"")), dets);
  EXPECT_EQ(Whole(sql.Value("SELECT \"ID_HEAD\" FROM \"MAXY\"")), heads);
  EXPECT_EQ(Whole(sql.Value("SELECT \"ID_DET\" FROM \"MAXY\"")), dets);
  EXPECT_EQ(clientHeads.size(), static_cast<std::size_t>(kClientMessages));

  // And the service sends them all, the client's rows as well as the queue's.
  std::string log;
  ASSERT_EQ(RunServiceOnce(log), 0) << log;
  EXPECT_EQ(Whole(sql.Value("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 1")), heads) << log;
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueueTest, testing::ValuesIn(testdb::AllDrivers()), testdb::DriverParamName);

}  // namespace
