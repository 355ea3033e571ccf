// The incoming pass's test bench: a real store (an SQLite file, or a schema of its own on the
// PostgreSQL test server), a real mailbox (a Maildir, or a Dovecot IMAP mailbox) and a service
// context over both, in a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IncomingImap.h"
#include "daemon/TestMessages.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/mail/FaultInjection.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/RecordingToneDevice.h"
#include "service/ServiceContext.h"
#include "support/TestEnv.h"
#include "support/TestStore.h"

namespace incoming {

namespace fs = std::filesystem;

using StoreKind = testdb::Driver;
enum class InboxKind { Maildir, Imap };

struct Where {
  StoreKind store;
  InboxKind inbox;
};

inline std::string Name(const Where& w) {
  return testdb::DriverName(w.store) + "_" +
         (w.inbox == InboxKind::Maildir ? "Maildir" : "Imap");
}

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordingObserver : public ServiceObserver {
 public:
  void OnFailure(const std::string& where, const std::string& error) override {
    failures.push_back(where + ": " + error);
  }
  void OnCycleEnd(const CycleSummary&) override {}
  std::vector<std::string> failures;
};

// One store, one mailbox, one service context over them, all in a scratch directory.
class Harness {
 public:
  explicit Harness(const Where& where) : m_where(where) {
    // Attachment files go below TEMP; keep them in the scratch directory.
    m_oldTemp = std::getenv("TEMP") ? std::getenv("TEMP") : "";
    setenv("TEMP", m_dir.path().c_str(), 1);
    notes = m_dir / "notes";
    fs::create_directories(notes);
  }
  ~Harness() {
    m_ctx.reset();
    m_params.reset();
    if (m_database.IsOpen()) m_database.Close();
    mailsys::testing::ClearFaults();
    if (m_oldTemp.empty()) unsetenv("TEMP");
    else setenv("TEMP", m_oldTemp.c_str(), 1);
  }

  // Sets up the store and the mailbox; false (with the reason in `skip`) when a server is not up.
  bool Start(std::string& skip) {
    if (m_where.store == StoreKind::PostgreSQL && testenv::Get("TRALVIK_TEST_PG_CONNECT").empty())
      return skip = "TRALVIK_TEST_PG_CONNECT", false;
    m_store = std::make_unique<testdb::TestStore>(m_where.store, testdb::StoreOptions{.sqliteTimeoutMs = 2000});
    connect = m_store->connect();

    std::string inboxLine;
    if (m_where.inbox == InboxKind::Maildir) {
      maildir = m_dir / "inbox";
      testmail::MakeMaildir(maildir);
      inboxLine = "maildir:" + maildir.string();
    } else {
      if (!m_imap.Start(m_dir.path(), skip)) return false;
      inboxLine = m_imap.InboxUrl();
    }
    testmail::MakeMaildir(m_dir / "outgoing");
    const fs::path profile = m_dir / "profile.ini";
    static std::atomic<int> folders{0};
    rejectedFolder = "rejected-" + std::to_string(::getpid()) + "-" + std::to_string(folders++);
    std::ofstream(profile) << "inbox = " << inboxLine << "\noutgoing = maildir:" << (m_dir / "outgoing").string()
                           << "\nfrom = tralvik@example.com\n" << m_imap.ProfileLines()
                           << "rejected_folder = " << rejectedFolder << "\n" << extraProfile;
    setenv("TRALVIK_PROFILE", profile.c_str(), 1);

    m_session.SignOn();
    m_messages.SetSessionID(m_session.GetSessionID());
    if (!m_database.OpenEx(connect, CDatabase::noOdbcDialog)) throw std::runtime_error("cannot open " + connect);
    m_params = std::make_unique<CServiceParams>(24, 0, 1, &m_messages, &m_session, &m_database);
    m_params->m_pObserver = &observer;
    m_ctx = std::make_unique<ServiceContext>(*m_params);
    m_ctx->tempDir = notes.string() + "/";
    return true;
  }

  void Deliver(const testmail::Message& m) {
    if (m_where.inbox == InboxKind::Maildir) testmail::Deliver(maildir, m);
    else m_imap.Deliver(testmail::Render(m));
  }

  // A message as its bytes, for shapes that testmail::Message cannot give.
  void DeliverRaw(const std::string& bytes) {
    if (m_where.inbox == InboxKind::Imap) return m_imap.Deliver(bytes);
    static std::atomic<int> counter{0};
    const std::string name = "1765800000.R" + std::to_string(::getpid()) + "Q" + std::to_string(counter++) + ".test";
    std::ofstream(maildir / "tmp" / name, std::ios::binary) << bytes;
    fs::rename(maildir / "tmp" / name, maildir / "new" / name);
  }

  // The messages in the folder of rejected messages, and how many of them are unread.
  std::pair<int, int> SetAside() const {
    const fs::path folder = (m_where.inbox == InboxKind::Maildir ? maildir : fs::path(testenv::Get("TRALVIK_TEST_IMAP_MAILDIR"))) /
                            ("." + rejectedFolder);
    if (!fs::is_directory(folder)) return {0, 0};
    int all = 0;
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(folder / sub)) all += e.is_regular_file();
    return {all, testmail::UnreadInMaildir(folder)};
  }

  // Files below the attachment directory.
  std::size_t AttachmentFiles() const {
    const fs::path dir = m_dir / "tralvik-attachments";
    if (!fs::is_directory(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  const fs::path& scratch() const { return m_dir.path(); }

  CycleSummary Pass() {
    m_ctx->summary = CycleSummary{};
    RunIncomingPass(*m_ctx);
    return m_ctx->summary;
  }

  // Unread messages as the mail system itself lists them.
  long Unread() {
    m_messages.SetFetchUnreadOnly(true);
    m_messages.Fetch();
    return m_messages.GetMsgCount();
  }

  testdb::RawConnection& Sql() { return m_store->other(); }
  // The first column of the first row as a whole number; 0 when there is none or it is NULL.
  long long Number(const std::string& sql) { return Sql().Number(sql); }
  ServiceContext& ctx() { return *m_ctx; }

  std::string connect;
  std::string extraProfile;    // more profile lines, set before Start
  std::string rejectedFolder;  // made unique by Start
  fs::path notes;
  fs::path maildir;
  RecordingObserver observer;
  RecordingToneDevice tones;

 private:
  Where m_where;
  testenv::ScratchDir m_dir;
  std::string m_oldTemp;
  std::unique_ptr<testdb::TestStore> m_store;
  ImapMailbox m_imap;
  CMapiSession m_session;
  CMapiMessages m_messages;
  CDatabase m_database;
  std::unique_ptr<CServiceParams> m_params;
  std::unique_ptr<ServiceContext> m_ctx;
};

struct DetailRow {
  long long id, idHead, typ;
  std::string fname;
};

inline std::vector<DetailRow> Details(testdb::RawConnection& sql, const std::string& where = "1 = 1") {
  std::vector<DetailRow> rows;
  for (const auto& r : sql.Rows("SELECT \"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\" FROM \"SRVDET\" WHERE " + where +
                                 " ORDER BY \"ID\""))
    rows.push_back({std::stoll(*r[0]), std::stoll(*r[1]), std::stoll(*r[2]), r[3].value_or("")});
  return rows;
}

// What no client may ever see: a received head row without its note file, its originator row or
// a detail row that the identifier block promised. Returns the subjects of the heads.
inline std::multiset<std::string> CheckEveryHeadIsWhole(testdb::RawConnection& sql) {
  std::multiset<std::string> subjects;
  for (const auto& h : sql.Rows("SELECT \"ID\", \"TEMAT\" FROM \"SRVHEAD\" WHERE \"STATUS\" = 2")) {
    const long long id = std::stoll(*h[0]);
    subjects.insert(h[1].value_or(""));
    const auto rows = Details(sql, "\"ID_HEAD\" = " + std::to_string(id));
    EXPECT_GE(rows.size(), 2u) << "head " << id;
    if (rows.size() < 2) continue;
    EXPECT_EQ(rows[0].typ, 4) << "head " << id;
    EXPECT_TRUE(fs::is_regular_file(rows[0].fname)) << "head " << id << ": " << rows[0].fname;
    EXPECT_EQ(rows[1].typ, 0) << "head " << id;
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, rows[0].id + static_cast<long long>(i));
  }
  return subjects;
}


// Sets up the harness for a test, or skips (fails under CI) when its server is not up.
#define INCOMING_START(harness)                                                    \
  do {                                                                             \
    std::string skip_;                                                             \
    if (!(harness).Start(skip_)) {                                                 \
      if (::testenv::InCi()) FAIL() << skip_ << " is not set: its server is not up"; \
      GTEST_SKIP() << skip_ << " is not set: start scripts/test-servers.sh";       \
    }                                                                              \
  } while (0)

}  // namespace incoming
