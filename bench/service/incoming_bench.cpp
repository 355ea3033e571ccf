// One incoming pass over a Maildir full of unread messages, into SQLite and into PostgreSQL,
// beside the raw rate of the same rows inserted with prepared ODBC statements on the same driver.
//
//   incoming_bench [MESSAGES [sqlite|postgresql]]
//   (default 10000 messages, both drivers; PostgreSQL only when TRALVIK_TEST_PG_CONNECT is set)
//
// Prints messages per second for the pass and for the raw inserts, their ratio, and the peak
// resident memory of the pass at a tenth of the messages and at all of them: a pass that keeps
// nothing per message peaks at about the same size for both.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "service/ServiceContext.h"
#include "store/NoteFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ---- plain ODBC, for set-up and for the baseline ----

struct HandleFree {
  SQLSMALLINT type;
  void operator()(SQLHANDLE h) const { SQLFreeHandle(type, h); }
};
using Handle = std::unique_ptr<void, HandleFree>;

[[noreturn]] void Die(const std::string& what, SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
  std::fprintf(stderr, "%s: %s %s\n", what.c_str(), state, text);
  std::exit(1);
}

class Raw {
 public:
  explicit Raw(const std::string& connect) {
    SQLHANDLE env = nullptr, dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    m_env.reset(env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    m_dbc.reset(dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT)))
      Die("connect", SQL_HANDLE_DBC, dbc);
  }
  ~Raw() { SQLDisconnect(m_dbc.get()); }

  Handle Statement() {
    SQLHANDLE stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc.get(), &stmt);
    return Handle(stmt, HandleFree{SQL_HANDLE_STMT});
  }
  void Exec(const std::string& sql) {
    Handle stmt = Statement();
    const SQLRETURN rc = SQLExecDirect(stmt.get(), (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Die(sql, SQL_HANDLE_STMT, stmt.get());
  }

 private:
  Handle m_env{nullptr, HandleFree{SQL_HANDLE_ENV}};
  Handle m_dbc{nullptr, HandleFree{SQL_HANDLE_DBC}};
};

std::vector<std::string> SchemaStatements(const fs::path& file) {
  std::ifstream in(file);
  std::string line, text;
  while (std::getline(in, line)) {
    const auto comment = line.find("--");
    text += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
  }
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1) {
    const std::string s = text.substr(start, semi - start);
    if (s.find_first_not_of(" \n\t") != std::string::npos) out.push_back(s);
  }
  return out;
}

// ---- the mailbox ----

std::string Words(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"faktura", "zamówienie", "termin", "dostawa", "proszę", "o", "potwierdzenie",
                                "w", "załączeniu", "przesyłam", "pozdrawiam", "spotkanie", "jutro", "biuro"};
  std::string out;
  while (out.size() < bytes) {
    out += words[rng() % 14];
    out += out.size() % 70 < 8 ? "\r\n" : " ";
  }
  return out;
}

std::string Base64(std::mt19937& rng, std::size_t bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes * 4 / 3; ++i) {
    out += digits[rng() % 64];
    if (i % 76 == 75) out += "\r\n";
  }
  return out + "\r\n";
}

// Typical office mail: 1 to 6 kB of text, one or two primary recipients, sometimes a copy, and
// one message in ten with an attachment of 20 to 60 kB.
void FillMaildir(const fs::path& dir, int count) {
  fs::remove_all(dir);
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir / sub);
  std::mt19937 rng(12345);
  for (int i = 0; i < count; ++i) {
    std::string m = "From: Klient " + std::to_string(i % 97) + " <klient" + std::to_string(i % 97) +
                    "@example.com>\r\nTo: biuro@example.com";
    if (rng() % 2) m += ", handel@example.com";
    m += "\r\n";
    if (rng() % 4 == 0) m += "Cc: archiwum@example.com\r\n";
    m += "Subject: Zamówienie nr " + std::to_string(10000 + i) + " - potwierdzenie\r\n";
    m += "Date: Tue, 15 Dec 2026 10:30:00 +0100\r\nMessage-ID: <" + std::to_string(i) + "@bench>\r\n";
    m += "MIME-Version: 1.0\r\n";
    const std::string body = Words(rng, 1000 + rng() % 5000);
    if (i % 10 == 9) {
      m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           body + "\r\n--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
                  "filename=\"faktura-" + std::to_string(i) + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(rng, 20000 + rng() % 40000) + "--b--\r\n";
    } else {
      m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
    }
    char name[64];
    std::snprintf(name, sizeof name, "1765800000.B%07d.bench", i);
    std::ofstream(dir / "new" / name, std::ios::binary) << m;
  }
}

// ---- measurement ----

// Note files are never overwritten in use; rewriting the last run's files would cost what a
// pass never pays (a file system flushes a file that is cut and written again).
void FreshDirectory(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}


void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakMemoryKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

class Silent : public ToneDevice {
 public:
  void Play(unsigned, unsigned) override {}
};

struct PassResult {
  double seconds = 0;
  int stored = 0;
  long peakKb = 0;
};

PassResult RunPass(const std::string& connect, const fs::path& work) {
  std::ofstream(work / "profile.ini") << "inbox = maildir:" << (work / "inbox").string()
                                      << "\noutgoing = maildir:" << (work / "out").string()
                                      << "\nfrom = bench@example.com\n";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(work / "out" / sub);
  setenv("TRALVIK_PROFILE", (work / "profile.ini").c_str(), 1);
  FreshDirectory(work / "notes");

  CMapiSession session;
  CMapiMessages messages;
  session.SignOn();
  messages.SetSessionID(session.GetSessionID());
  CDatabase database;
  database.OpenEx(connect, CDatabase::noOdbcDialog);
  CServiceParams params(24, 0, 1, &messages, &session, &database);
  ServiceContext ctx(params);
  ctx.tempDir = (work / "notes").string() + "/";

  ResetPeakMemory();
  const auto start = Clock::now();
  RunIncomingPass(ctx);
  PassResult r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peakKb = PeakMemoryKb();
  r.stored = ctx.summary.stored;
  return r;
}

// The mail system's share of a pass: every read the pass makes of each message (attachment files
// included), its note file and its marking, without the store.
double MailOnlySeconds(const fs::path& work) {
  CMapiSession session;
  CMapiMessages msgs;
  session.SignOn();
  msgs.SetSessionID(session.GetSessionID());
  FreshDirectory(work / "notes");
  const auto start = Clock::now();
  msgs.SetFetchUnreadOnly(true);
  msgs.Fetch();
  for (long k = 0; k < msgs.GetMsgCount(); ++k) {
    msgs.SetMsgIndex(k);
    const long recips = msgs.GetRecipCount();
    const long attachments = msgs.GetAttachmentCount();
    const std::string note = msgs.GetMsgNoteText();
    msgs.GetMsgOrigAddress();
    for (long i = 0; i < recips; ++i) {
      msgs.SetRecipIndex(i);
      msgs.GetRecipType();
      msgs.GetRecipAddress();
    }
    for (long i = 0; i < attachments; ++i) {
      msgs.SetAttachmentIndex(i);
      msgs.GetAttachmentPathName();
    }
    msgs.GetMsgType();
    msgs.GetMsgDateReceived();
    msgs.GetMsgSubject();
    WriteTextFile((work / "notes" / (std::to_string(k) + ".mail")).string(), note);
    msgs.MarkRead();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Rows {
  std::vector<double> detId, detHead, detTyp;
  std::vector<std::string> detName;
  std::vector<double> headId;
  std::vector<std::string> headTemat, headData, headTyp;
};

Rows ReadRows(Raw& raw) {
  Rows rows;
  auto read = [&](const char* sql, auto&& take) {
    Handle stmt = raw.Statement();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(), (SQLCHAR*)sql, SQL_NTS))) Die(sql, SQL_HANDLE_STMT, stmt.get());
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) take(stmt.get());
  };
  auto text = [](SQLHANDLE s, SQLUSMALLINT c) {
    char buf[512];
    SQLLEN ind = 0;
    SQLGetData(s, c, SQL_C_CHAR, buf, sizeof buf, &ind);
    return ind == SQL_NULL_DATA ? std::string() : std::string(buf);
  };
  auto number = [](SQLHANDLE s, SQLUSMALLINT c) {
    double v = 0;
    SQLGetData(s, c, SQL_C_DOUBLE, &v, 0, nullptr);
    return v;
  };
  read("SELECT \"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\" FROM \"SRVDET\" ORDER BY \"ID\"", [&](SQLHANDLE s) {
    rows.detId.push_back(number(s, 1));
    rows.detHead.push_back(number(s, 2));
    rows.detTyp.push_back(number(s, 3));
    rows.detName.push_back(text(s, 4));
  });
  read("SELECT \"ID\", \"TEMAT\", \"DATA\", \"TYP\" FROM \"SRVHEAD\" ORDER BY \"ID\"", [&](SQLHANDLE s) {
    rows.headId.push_back(number(s, 1));
    rows.headTemat.push_back(text(s, 2));
    rows.headData.push_back(text(s, 3));
    rows.headTyp.push_back(text(s, 4));
  });
  return rows;
}

// The same rows, each message's detail rows then its head row, through two statements prepared
// once, in autocommit as the pass writes.
double RawInsertSeconds(Raw& raw, const Rows& rows) {
  Handle det = raw.Statement(), head = raw.Statement();
  const char* detSql = "INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (?, ?, ?, ?)";
  const char* headSql =
      "INSERT INTO \"SRVHEAD\" (\"ID\", \"STATUS\", \"TEMAT\", \"DATA\", \"TYP\") VALUES (?, 2, ?, ?, ?)";
  if (!SQL_SUCCEEDED(SQLPrepare(det.get(), (SQLCHAR*)detSql, SQL_NTS))) Die(detSql, SQL_HANDLE_STMT, det.get());
  if (!SQL_SUCCEEDED(SQLPrepare(head.get(), (SQLCHAR*)headSql, SQL_NTS))) Die(headSql, SQL_HANDLE_STMT, head.get());
  double dId = 0, dHead = 0, dTyp = 0, hId = 0;
  char dName[256], hTemat[256], hData[256], hTyp[256];
  SQLLEN dNameLen = 0, hTematLen = 0, hDataLen = 0, hTypLen = 0;
  SQLBindParameter(det.get(), 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dId, 0, nullptr);
  SQLBindParameter(det.get(), 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dHead, 0, nullptr);
  SQLBindParameter(det.get(), 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dTyp, 0, nullptr);
  SQLBindParameter(det.get(), 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, dName, sizeof dName, &dNameLen);
  SQLBindParameter(head.get(), 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &hId, 0, nullptr);
  SQLBindParameter(head.get(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, hTemat, sizeof hTemat, &hTematLen);
  SQLBindParameter(head.get(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, hData, sizeof hData, &hDataLen);
  SQLBindParameter(head.get(), 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, hTyp, sizeof hTyp, &hTypLen);
  auto put = [](const std::string& s, char* buf, SQLLEN& len) {
    std::snprintf(buf, 256, "%s", s.c_str());
    len = s.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(std::strlen(buf));
  };

  const auto start = Clock::now();
  std::size_t d = 0;
  for (std::size_t h = 0; h < rows.headId.size(); ++h) {
    for (; d < rows.detId.size() && rows.detHead[d] == rows.headId[h]; ++d) {
      dId = rows.detId[d];
      dHead = rows.detHead[d];
      dTyp = rows.detTyp[d];
      put(rows.detName[d], dName, dNameLen);
      if (!SQL_SUCCEEDED(SQLExecute(det.get()))) Die("detail insert", SQL_HANDLE_STMT, det.get());
    }
    hId = rows.headId[h];
    put(rows.headTemat[h], hTemat, hTematLen);
    put(rows.headData[h], hData, hDataLen);
    put(rows.headTyp[h], hTyp, hTypLen);
    if (!SQL_SUCCEEDED(SQLExecute(head.get()))) Die("head insert", SQL_HANDLE_STMT, head.get());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh, empty store on the driver: an SQLite file, or a schema of its own on the server.
struct Store {
  std::string connect;
  std::string cleanup;  // statement that removes a server-side store
};

Store MakeStore(bool postgres, const fs::path& work, const std::string& name) {
  Store store;
  const fs::path source = TRALVIK_SOURCE_DIR;
  if (!postgres) {
    store.connect = "Driver=Tralvik SQLite3;Database=" + (work / (name + ".db")).string() +
                    ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=15000";
    Raw raw(store.connect);
    for (const auto& s : SchemaStatements(source / "store/schema/sqlite.sql")) raw.Exec(s);
  } else {
    const std::string base = std::getenv("TRALVIK_TEST_PG_CONNECT");
    const std::string schema = "bench_" + name + "_" + std::to_string(::getpid());
    Raw(base).Exec("CREATE SCHEMA " + schema);
    store.connect = base + ";ConnSettings=SET search_path TO " + schema;
    store.cleanup = "DROP SCHEMA " + schema + " CASCADE";
    Raw raw(store.connect);
    for (const auto& s : SchemaStatements(source / "store/schema/postgresql.sql")) raw.Exec(s);
  }
  return store;
}

void DropStore(const Store& store) {
  if (!store.cleanup.empty()) Raw(std::getenv("TRALVIK_TEST_PG_CONNECT")).Exec(store.cleanup);
}

void Bench(const char* driver, bool postgres, const fs::path& work, int count) {
  // The memory of a pass over a tenth of the messages, then the full pass.
  FillMaildir(work / "inbox", count / 10);
  const Store small = MakeStore(postgres, work, "small");
  const PassResult tenth = RunPass(small.connect, work);
  DropStore(small);

  FillMaildir(work / "inbox", count);
  const Store pass = MakeStore(postgres, work, "pass");
  const PassResult full = RunPass(pass.connect, work);
  Rows rows;
  {
    Raw raw(pass.connect);
    rows = ReadRows(raw);
  }
  DropStore(pass);

  const Store baseline = MakeStore(postgres, work, "raw");
  double rawSeconds = 0;
  {
    Raw raw(baseline.connect);
    rawSeconds = RawInsertSeconds(raw, rows);
  }
  DropStore(baseline);

  FillMaildir(work / "inbox", count);
  const double mailSeconds = MailOnlySeconds(work);

  const double passRate = full.stored / full.seconds;
  const double rawRate = rows.headId.size() / rawSeconds;
  std::printf("%-10s incoming pass: %d of %d messages stored in %.2f s = %.0f messages/s\n", driver, full.stored, count,
              full.seconds, passRate);
  std::printf("%-10s raw prepared inserts of the same %zu head and %zu detail rows: %.2f s = %.0f messages/s\n",
              driver, rows.headId.size(), rows.detId.size(), rawSeconds, rawRate);
  std::printf("%-10s ratio pass/raw: %.0f%% (target at least 50%%)\n", driver, 100.0 * passRate / rawRate);
  std::printf("%-10s of the pass, the mail system's reads, attachment files, note files and markings alone: %.2f s "
              "(%.0f%%)\n",
              driver, mailSeconds, 100.0 * mailSeconds / full.seconds);
  std::printf("%-10s peak resident memory of the pass: %.1f MB over %d messages, %.1f MB over %d\n", driver,
              tenth.peakKb / 1024.0, tenth.stored, full.peakKb / 1024.0, full.stored);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string only = argc > 2 ? argv[2] : "";
  if (count < 10 || (only != "" && only != "sqlite" && only != "postgresql")) {
    std::fprintf(stderr, "usage: %s [MESSAGES (at least 10) [sqlite|postgresql]]\n", argv[0]);
    return 2;
  }
  Silent silent;
  SetToneDevice(&silent);
  const fs::path work = fs::temp_directory_path() / ("tralvik-incoming-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // Attachment files go below TEMP.
  setenv("TEMP", work.c_str(), 1);

  if (only != "postgresql") Bench("SQLite", false, work, count);
  if (only == "sqlite") {
  } else if (std::getenv("TRALVIK_TEST_PG_CONNECT")) {
    Bench("PostgreSQL", true, work, count);
  } else {
    std::printf("PostgreSQL skipped: TRALVIK_TEST_PG_CONNECT is not set (start scripts/test-servers.sh)\n");
  }

  fs::remove_all(work);
  SetToneDevice(nullptr);
  return 0;
}
