// tralvik-service as a whole program, run as a server would run it: the embedded default made by
// the project's own script in a scratch home, real drivers, real Maildirs, real signals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "daemon/Subprocess.h"
#include "daemon/TestMessages.h"
#include "support/RawConnection.h"
#include "support/TestStore.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = TRALVIK_SERVICE_PATH;
const std::string kSourceDir = TRALVIK_SOURCE_DIR;

// The SQLite driver leaks a little while it reads a data source's definition, in code that is
// unloaded before the process ends. The leak check of a sanitizer build matches that against the
// suppressed driver only with full stacks, which frame-pointer unwinding cannot give through the
// unloaded code. Ignored by a normal build.
std::string SanitizerOptions() {
  const std::string inherited = testenv::Get("ASAN_OPTIONS");
  return (inherited.empty() ? "" : inherited + ":") + "fast_unwind_on_malloc=0";
}

int CountFiles(const fs::path& dir) {
  int n = 0;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// A scratch home with the embedded default of scripts/embedded-default.sh: the SQLite store, the
// data source Ostrenda in its own odbc.ini, a Maildir inbox and a Maildir outgoing drop.
class EmbeddedDefault {
 public:
  EmbeddedDefault() {
    env = {
        {"HOME", dir.path().string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"ODBCINI", (dir / "odbc.ini").string()},
        {"TRALVIK_PROFILE", (dir / "profile.ini").string()},
        {"TEMP", (dir / "notes").string()},
        {"JOURNAL_STREAM", ""},
        {"ASAN_OPTIONS", SanitizerOptions()},
    };
    fs::create_directories(dir / "notes");
    testproc::Subprocess setup({"/bin/bash", kSourceDir + "/scripts/embedded-default.sh"}, env, dir.path());
    status = setup.Wait(60s);
    setupOutput = setup.Stdout() + setup.Stderr();
    database = dir / "data/tralvik/ostrenda.db";
    inbox = dir / "data/tralvik/mail/inbox";
    outbox = dir / "data/tralvik/mail/outgoing";
  }

  testdb::RawConnection Connect() const {
    return testdb::RawConnection("Driver=Tralvik SQLite3;Database=" + database.string() + ";Timeout=15000");
  }

  // Queues a message as a client application does: head row with STATUS 0, a primary
  // recipient and a note file.
  void Queue(testdb::RawConnection& sql, int id, const std::string& subject) {
    const fs::path note = dir / "notes" / ("queued-" + std::to_string(id) + ".txt");
    std::ofstream(note) << "Body of " << subject << "\n";
    const std::string n = std::to_string(id);
    sql.Exec("INSERT INTO SRVHEAD (ID, TEMAT, STATUS) VALUES (" + n + ", '" + subject + "', 0)");
    sql.Exec("INSERT INTO SRVDET (ID, ID_HEAD, TYP, FNAME) VALUES (" + n + "0, " + n + ", 1, 'to" + n + "@example.com')");
    sql.Exec("INSERT INTO SRVDET (ID, ID_HEAD, TYP, FNAME) VALUES (" + n + "1, " + n + ", 4, '" + note.string() + "')");
  }

  testenv::ScratchDir dir;
  std::map<std::string, std::string> env;
  int status = -1;
  std::string setupOutput;
  fs::path database, inbox, outbox;
};

TEST(TralvikServiceTest, OnceSendsTheQueueAndStoresTheInboxThenExits) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  {
    auto sql = home.Connect();
    home.Queue(sql, 100, "Queued one");
    sql.Exec("UPDATE MAXY SET ID_HEAD = 200, ID_DET = 2000");
  }
  testmail::Message incoming;
  incoming.to = {"office@example.com"};
  incoming.subject = "Incoming one";
  testmail::Deliver(home.inbox, incoming);

  testproc::Subprocess run({kProgram, "--once"}, home.env, home.dir.path());
  ASSERT_EQ(run.Wait(60s), 0) << run.Stderr();
  const std::string log = run.Stderr();

  auto sql = home.Connect();
  EXPECT_EQ(sql.Number("SELECT STATUS FROM SRVHEAD WHERE ID = 100"), 1);
  EXPECT_EQ(CountFiles(home.outbox / "new") + CountFiles(home.outbox / "cur"), 1);
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 2 AND TEMAT = 'Incoming one' AND ID = 201"), 1);
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVDET WHERE ID_HEAD = 201"), 3);  // note, originator, To
  EXPECT_TRUE(fs::exists(home.dir / "notes/2001.tvk"));
  EXPECT_EQ(testmail::UnreadInMaildir(home.inbox), 0);

  EXPECT_NE(log.find("started: data source DSN=Ostrenda;"), std::string::npos) << log;
  EXPECT_NE(log.find("cycle: 1 sent, 0 failed to send, 1 stored, 0 left unread"), std::string::npos) << log;
  EXPECT_EQ(log.find("failure"), std::string::npos) << log;
}

TEST(TralvikServiceTest, SigtermDuringALongOutgoingPassFinishesTheMessageAndExitsZero) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  // A slow outgoing route: a sendmail stand-in that records each message and takes its time.
  const fs::path sent = home.dir / "sent";
  fs::create_directories(sent);
  const fs::path sendmail = home.dir / "slow-sendmail";
  std::ofstream(sendmail) << "#!/bin/sh\nf=$(mktemp '" << sent.string() << "/msg.XXXXXX')\ncat > \"$f\"\nsleep 0.4\n";
  fs::permissions(sendmail, fs::perms::owner_all);
  std::ofstream(home.env["TRALVIK_PROFILE"]) << "inbox = maildir:" << home.inbox.string()
                                             << "\noutgoing = sendmail:" << sendmail.string()
                                             << "\nfrom = tralvik@example.com\n";
  constexpr int kQueued = 10;
  {
    auto sql = home.Connect();
    for (int id = 1; id <= kQueued; ++id) home.Queue(sql, id, "Queued " + std::to_string(id));
  }

  testproc::Subprocess run({kProgram, "--interval", "1"}, home.env, home.dir.path());
  ASSERT_TRUE(testproc::WaitFor([&] { return CountFiles(sent) >= 2; }, 30s)) << run.Stderr();
  run.Signal(SIGTERM);
  ASSERT_EQ(run.Wait(30s), 0) << run.Stderr();

  auto sql = home.Connect();
  const int sentCount = CountFiles(sent);
  EXPECT_LT(sentCount, kQueued) << "the pass should have stopped early";
  // Every message handed over has its status written, and none was handed over twice.
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 1"), sentCount);
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 0"), kQueued - sentCount);
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS NOT IN (0, 1)"), 0);
  const std::string log = run.Stderr();
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST(TralvikServiceTest, SigintDuringTheSleepEndsItAtOnce) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  testproc::Subprocess run({kProgram, "--interval", "1000"}, home.env, home.dir.path());
  ASSERT_TRUE(testproc::WaitFor([&] { return run.Stderr().find("cycle:") != std::string::npos; }, 30s))
      << run.Stderr();
  const auto start = std::chrono::steady_clock::now();
  run.Signal(SIGINT);
  ASSERT_EQ(run.Wait(30s), 0) << run.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_NE(run.Stderr().find("stopping on SIGINT"), std::string::npos) << run.Stderr();
}

TEST(TralvikServiceTest, ABadOptionIsNamedAndExitsTwo) {
  testenv::ScratchDir dir;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--interval", "1001"}, "--interval takes a whole number of minutes from 0 to 1000, not '1001'"},
      {{"--retries", "0"}, "--retries takes a whole number of retries from 1 to 20, not '0'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--interval"}, "--interval needs a value"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    testproc::Subprocess run(argv, {}, dir.path());
    EXPECT_EQ(run.Wait(10s), 2) << message;
    EXPECT_EQ(run.Stderr(), "tralvik-service: " + message + "\nTry 'tralvik-service --help'.\n");
  }
}

TEST(TralvikServiceTest, AnUnreachableDataSourceIsNamedWithoutItsPassword) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  // Nothing listens on port 1 of the loopback.
  std::ofstream(home.env["ODBCINI"]) << "[Ostrenda]\nDriver = Tralvik PostgreSQL\nServername = 127.0.0.1\n"
                                        "Port = 1\nDatabase = ostrenda\nUsername = tralvik\n"
                                        "Password = Sekret-Haslo-42\n";
  testproc::Subprocess run({kProgram, "--once"}, home.env, home.dir.path());
  EXPECT_EQ(run.Wait(60s), 1);
  const std::string log = run.Stderr();
  EXPECT_NE(log.find("cannot open the data source (DSN=Ostrenda;)"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sekret-Haslo-42"), std::string::npos) << log;
}

TEST(TralvikServiceTest, AMissingMailProfileIsNamed) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  home.env["TRALVIK_PROFILE"] = (home.dir / "no-such-profile.ini").string();
  testproc::Subprocess run({kProgram, "--once"}, home.env, home.dir.path());
  EXPECT_EQ(run.Wait(30s), 1);
  const std::string log = run.Stderr();
  EXPECT_NE(log.find("cannot sign on to the mail system"), std::string::npos) << log;
  EXPECT_NE(log.find("no-such-profile.ini"), std::string::npos) << log;
}

TEST(TralvikServiceTest, OnceExitsOneWhenItsCycleReportedAFailure) {
  struct Case {
    const char* name;
    const char* sendmailExit;  // what the sendmail stand-in returns
    int status;
  };
  for (const Case& c : {Case{"the send refused", "1", 1}, Case{"the send accepted", "0", 0}}) {
    SCOPED_TRACE(c.name);
    EmbeddedDefault home;
    ASSERT_EQ(home.status, 0) << home.setupOutput;
    const fs::path sendmail = home.dir / "sendmail";
    std::ofstream(sendmail) << "#!/bin/sh\ncat >/dev/null\nexit " << c.sendmailExit << "\n";
    fs::permissions(sendmail, fs::perms::owner_all);
    // Named by --profile, which wins over TRALVIK_PROFILE (here a file that does not exist).
    const fs::path profile = home.dir / "chosen.ini";
    std::ofstream(profile) << "inbox = maildir:" << home.inbox.string() << "\noutgoing = sendmail:" << sendmail.string()
                           << "\nfrom = tralvik@example.com\n";
    home.env["TRALVIK_PROFILE"] = (home.dir / "no-such-profile.ini").string();
    {
      auto sql = home.Connect();
      home.Queue(sql, 5, "Queued five");
    }
    testproc::Subprocess run({kProgram, "--once", "--profile", profile.string()}, home.env, home.dir.path());
    EXPECT_EQ(run.Wait(60s), c.status) << run.Stderr();
  }
}

// Two headless programs on one store: only the one that holds the store's lease runs passes;
// killed, it is replaced by the other within a cycle. A slow sendmail stand-in records every
// message handed to it.
TEST(TralvikServiceTest, TwoProgramsOnOneStoreTakeTurnsAndNothingIsDoneTwice) {
  struct Case {
    const char* what;
    bool postgres;
  } cases[] = {{"one SQLite store", false}, {"one PostgreSQL store", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.postgres && testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
      if (testenv::InCi()) ADD_FAILURE() << "the test PostgreSQL server is not up";
      continue;
    }
    EmbeddedDefault home;
    ASSERT_EQ(home.status, 0) << home.setupOutput;
    std::string connect = "Driver=Tralvik SQLite3;Database=" + home.database.string() + ";Timeout=15000";
    std::unique_ptr<testdb::TestStore> pgStore;
    if (c.postgres) {
      pgStore = std::make_unique<testdb::TestStore>(testdb::Driver::PostgreSQL);
      connect = pgStore->connect();
      // The data source Ostrenda names the same server and the test's own schema.
      std::string odbcIni = "[Ostrenda]\n";
      const std::pair<std::string, std::string> keys[] = {{"Driver", "Driver"},     {"Server", "Servername"},
                                                          {"Port", "Port"},         {"Database", "Database"},
                                                          {"UID", "Username"},      {"ConnSettings", "ConnSettings"}};
      for (const auto& [inConnect, inIni] : keys) {
        const auto at = connect.find(inConnect + "=");
        if (at == std::string::npos) continue;
        const auto start = at + inConnect.size() + 1;
        // A braced value ends at its closing brace; odbc.ini takes it without the braces.
        const bool braced = connect[start] == '{';
        const auto end = braced ? connect.find('}', start) : connect.find(';', start);
        const auto from = braced ? start + 1 : start;
        odbcIni += inIni + " = " + connect.substr(from, end == std::string::npos ? std::string::npos : end - from) + "\n";
      }
      odbcIni += "Password = " + testenv::Get("TRALVIK_TEST_PG_PASSWORD") + "\n";
      std::ofstream(home.env["ODBCINI"]) << odbcIni;
    }
    const fs::path sent = home.dir / "sent";
    fs::create_directories(sent);
    const fs::path sendmail = home.dir / "slow-sendmail";
    std::ofstream(sendmail) << "#!/bin/sh\nf=$(mktemp '" << sent.string() << "/msg.XXXXXX')\ncat > \"$f\"\nsleep 0.3\n";
    fs::permissions(sendmail, fs::perms::owner_all);
    std::ofstream(home.env["TRALVIK_PROFILE"]) << "inbox = maildir:" << home.inbox.string()
                                               << "\noutgoing = sendmail:" << sendmail.string()
                                               << "\nfrom = tralvik@example.com\n";
    testdb::RawConnection sql(connect);
    auto queue = [&](int id) {
      const std::string n = std::to_string(id);
      sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (" + n + ", 'Queued " + n + "', 0)");
      sql.Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (" + n + "0, " + n +
               ", 1, 'to" + n + "@example.com')");
    };
    auto deliver = [&](int n) {
      testmail::Message incoming;
      incoming.to = {"office@example.com"};
      incoming.subject = "Incoming " + std::to_string(n);
      testmail::Deliver(home.inbox, incoming);
    };
    sql.Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = 1000, \"ID_DET\" = 10000");
    for (int id = 1; id <= 8; ++id) queue(id);
    for (int n = 1; n <= 3; ++n) deliver(n);

    fs::create_directories(home.dir / "a");
    fs::create_directories(home.dir / "b");
    testproc::Subprocess a({kProgram, "--interval", "0"}, home.env, home.dir / "a");
    ASSERT_TRUE(testproc::WaitFor([&] { return a.Stderr().find("holding the store") != std::string::npos; }, 30s))
        << a.Stderr();
    testproc::Subprocess b({kProgram, "--interval", "0"}, home.env, home.dir / "b");
    ASSERT_TRUE(testproc::WaitFor([&] { return b.Stderr().find("standing by") != std::string::npos; }, 30s))
        << b.Stderr();

    ASSERT_TRUE(testproc::WaitFor([&] { return CountFiles(sent) >= 3; }, 30s)) << a.Stderr();
    a.Signal(SIGKILL);
    a.Wait(10s);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(testproc::WaitFor([&] { return b.Stderr().find("took over the store") != std::string::npos; }, 30s))
        << b.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s) << "within a cycle of the interval 0";
    for (int id = 9; id <= 10; ++id) queue(id);
    for (int n = 4; n <= 5; ++n) deliver(n);
    ASSERT_TRUE(testproc::WaitFor(
        [&] {
          return sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 1") == 10 &&
                 sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 2") >= 5;
        },
        60s))
        << b.Stderr();
    b.Signal(SIGTERM);
    EXPECT_EQ(b.Wait(30s), 0) << b.Stderr();

    // B ran no pass before it took over.
    const std::string logB = b.Stderr();
    EXPECT_LT(logB.find("took over the store"), logB.find(" sent, ")) << logB;
    // No message stored twice; none sent twice except the one under way at the kill.
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 2 AND \"TEMAT\" = 'Incoming " +
                           std::to_string(n) + "'"),
                1)
          << n;
    int twice = 0;
    for (int id = 1; id <= 10; ++id) {
      int copies = 0;
      for (const auto& file : fs::directory_iterator(sent))
        copies += testproc::ReadAll(file.path()).find("Subject: Queued " + std::to_string(id) + "\n") != std::string::npos;
      EXPECT_GE(copies, 1) << id;
      EXPECT_LE(copies, 2) << id;
      twice += copies == 2;
    }
    EXPECT_LE(twice, 1);
  }
}

TEST(TralvikServiceTest, SighupLetsTheMessageUnderWayFinishAndExitsZero) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  const fs::path sent = home.dir / "sent";
  fs::create_directories(sent);
  const fs::path sendmail = home.dir / "slow-sendmail";
  // Records the message only once it has taken its time: a message cut short is never recorded.
  std::ofstream(sendmail) << "#!/bin/sh\nf=$(mktemp '" << sent.string() << "/msg.XXXXXX')\ncat > \"$f.part\"\nsleep 0.6\n"
                          << "mv \"$f.part\" \"$f\"\n";
  fs::permissions(sendmail, fs::perms::owner_all);
  std::ofstream(home.env["TRALVIK_PROFILE"]) << "inbox = maildir:" << home.inbox.string()
                                             << "\noutgoing = sendmail:" << sendmail.string()
                                             << "\nfrom = tralvik@example.com\n";
  {
    auto sql = home.Connect();
    for (int id = 1; id <= 5; ++id) home.Queue(sql, id, "Queued " + std::to_string(id));
  }
  testproc::Subprocess run({kProgram, "--interval", "1"}, home.env, home.dir.path());
  // In the middle of the first message's hand-over.
  ASSERT_TRUE(testproc::WaitFor(
      [&] {
        for (const auto& file : fs::directory_iterator(sent))
          if (file.path().extension() == ".part") return true;
        return false;
      },
      30s))
      << run.Stderr();
  run.Signal(SIGHUP);
  ASSERT_EQ(run.Wait(30s), 0) << run.Stderr();
  auto sql = home.Connect();
  int handedOver = 0;
  for (const auto& file : fs::directory_iterator(sent)) handedOver += file.path().extension() != ".part";
  EXPECT_GE(handedOver, 1) << "the message under way was finished";
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 1"), handedOver);
  EXPECT_NE(run.Stderr().find("stopping on SIGHUP"), std::string::npos) << run.Stderr();
}

// Killed at random moments of its incoming passes, over and over, the program never leaves a
// stored message whose note file is missing or cut short: each note is whole on disk before the
// rows that name it are committed. A message killed between its commit and its mark as read may be
// stored again by the next run; that copy's note must be whole too.
TEST(TralvikServiceTest, KilledDuringIncomingPassesLeavesEveryStoredNoteWhole) {
  EmbeddedDefault home;
  ASSERT_EQ(home.status, 0) << home.setupOutput;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  // Bodies of about 50 KB, so that a kill often lands in the middle of a note's write.
  std::map<std::string, std::string> bodies;  // subject -> body
  auto deliver = [&](int count) {
    for (int i = 0; i < count; ++i) {
      testmail::Message m;
      m.to = {"office@example.com"};
      m.subject = "Incoming " + std::to_string(bodies.size() + 1);
      m.body.clear();
      for (int line = 1; line <= 700; ++line)
        m.body += m.subject + ", wiersz " + std::to_string(line) + ": zażółć gęślą jaźń\n";
      m.body += "Koniec.\n";
      bodies[m.subject] = m.body;
      testmail::Deliver(home.inbox, m);
    }
  };
  // Each run is killed after it has stored a random number of the messages waiting, and a few
  // milliseconds more: in the middle of its incoming pass.
  auto watch = home.Connect();
  auto storedSoFar = [&] { return watch.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 2"); };
  constexpr int kKills = 22, kWaiting = 40;
  for (int kill = 0; kill < kKills; ++kill) {
    deliver(kWaiting - testmail::UnreadInMaildir(home.inbox));
    const long long before = storedSoFar();
    const int storedFirst = std::uniform_int_distribution<int>(1, kWaiting - 5)(random);
    const fs::path out = home.dir / ("run-" + std::to_string(kill));
    fs::create_directories(out);
    testproc::Subprocess run({kProgram, "--interval", "0"}, home.env, out);
    ASSERT_TRUE(testproc::WaitFor([&] { return storedSoFar() >= before + storedFirst; }, 60s)) << run.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 25)(random)));
    run.Signal(SIGKILL);
    ASSERT_EQ(run.Wait(10s), 128 + SIGKILL) << run.Stderr();
  }
  testproc::Subprocess last({kProgram, "--once"}, home.env, home.dir.path());
  ASSERT_EQ(last.Wait(120s), 0) << last.Stderr();
  ASSERT_EQ(testmail::UnreadInMaildir(home.inbox), 0);

  auto strip = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  auto sql = home.Connect();
  std::map<std::string, int> stored;
  for (const auto& row : sql.Rows("SELECT h.TEMAT, d.FNAME FROM SRVHEAD h JOIN SRVDET d ON d.ID_HEAD = h.ID "
                                  "WHERE h.STATUS = 2 AND d.TYP = 4")) {
    const std::string subject = row[0].value_or(""), note = row[1].value_or("");
    SCOPED_TRACE(subject + " in " + note);
    ASSERT_EQ(bodies.count(subject), 1u);
    ++stored[subject];
    ASSERT_TRUE(fs::is_regular_file(note));
    EXPECT_NE(strip(testproc::ReadAll(note)).find(bodies[subject]), std::string::npos) << "the note is not whole";
  }
  EXPECT_EQ(sql.Number("SELECT COUNT(*) FROM SRVHEAD WHERE STATUS = 2"),
            sql.Number("SELECT COUNT(*) FROM SRVHEAD h WHERE STATUS = 2 AND EXISTS "
                       "(SELECT 1 FROM SRVDET d WHERE d.ID_HEAD = h.ID AND d.TYP = 4)"))
      << "every stored head names its note";
  for (const auto& [subject, body] : bodies) EXPECT_GE(stored[subject], 1) << subject << " was lost";
}

}  // namespace
