// One incoming pass over a Maildir full of unread messages, into SQLite and into PostgreSQL,
// beside the raw rate of the same rows inserted with prepared ODBC statements on the same driver.
//
//   incoming_bench [MESSAGES [sqlite|postgresql]]
//   (default 10000 messages, both drivers; PostgreSQL only when TRALVIK_TEST_PG_CONNECT is set)
//
// Prints messages per second for the pass and for the raw inserts, their ratio, and the peak
// resident memory of the pass at a tenth of the messages and at all of them: a pass that keeps
// nothing per message peaks at about the same size for both. Beside them, the store's half of the
// pass alone (the same rows through the record sets, with the identifier allocation and one
// transaction per message, as the pass writes them) and, on PostgreSQL, that half again with the
// driver's own default of a savepoint around every statement.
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

#include "bench/support/BenchProcess.h"
#include "bench/support/StartedService.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "platform/odbc/Transaction.h"
#include "service/ServiceContext.h"
#include "store/AllocateIds.h"
#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"
#include "store/NoteFile.h"
#include "support/TestStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

  bench::StartedService service(connect, work / "notes");
  ServiceContext& ctx = service.context();

  bench::ResetPeakMemory();
  const auto start = Clock::now();
  RunIncomingPass(ctx);
  PassResult r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peakKb = bench::PeakMemoryKb();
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

Rows ReadRows(testdb::RawConnection& raw) {
  Rows rows;
  const auto number = [](const std::optional<std::string>& value) { return value ? std::stod(*value) : 0.0; };
  for (const auto& r : raw.Rows("SELECT \"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\" FROM \"SRVDET\" ORDER BY \"ID\"")) {
    rows.detId.push_back(number(r[0]));
    rows.detHead.push_back(number(r[1]));
    rows.detTyp.push_back(number(r[2]));
    rows.detName.push_back(r[3].value_or(""));
  }
  for (const auto& r : raw.Rows("SELECT \"ID\", \"TEMAT\", \"DATA\", \"TYP\" FROM \"SRVHEAD\" ORDER BY \"ID\"")) {
    rows.headId.push_back(number(r[0]));
    rows.headTemat.push_back(r[1].value_or(""));
    rows.headData.push_back(r[2].value_or(""));
    rows.headTyp.push_back(r[3].value_or(""));
  }
  return rows;
}

// The same rows, each message's detail rows then its head row, through two statements prepared
// once, in autocommit as the pass writes.
double RawInsertSeconds(testdb::RawConnection& raw, const Rows& rows) {
  testdb::RawStatement det(raw, "INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (?, ?, ?, ?)");
  testdb::RawStatement head(
      raw, "INSERT INTO \"SRVHEAD\" (\"ID\", \"STATUS\", \"TEMAT\", \"DATA\", \"TYP\") VALUES (?, 2, ?, ?, ?)");
  double dId = 0, dHead = 0, dTyp = 0, hId = 0;
  char dName[256], hTemat[256], hData[256], hTyp[256];
  SQLLEN dNameLen = 0, hTematLen = 0, hDataLen = 0, hTypLen = 0;
  det.BindDouble(1, &dId);
  det.BindDouble(2, &dHead);
  det.BindDouble(3, &dTyp);
  det.BindText(4, dName, &dNameLen);
  head.BindDouble(1, &hId);
  head.BindText(2, hTemat, &hTematLen);
  head.BindText(3, hData, &hDataLen);
  head.BindText(4, hTyp, &hTypLen);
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
      det.Execute();
    }
    hId = rows.headId[h];
    put(rows.headTemat[h], hTemat, hTematLen);
    put(rows.headData[h], hData, hDataLen);
    put(rows.headTyp[h], hTyp, hTypLen);
    head.Execute();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The store's half of the pass: the same rows, each message's identifiers reserved and its
// detail rows and head row written in one transaction, through the record sets.
double LayerInsertSeconds(const std::string& connect, const Rows& rows) {
  CDatabase database;
  database.OpenEx(connect, CDatabase::noOdbcDialog);
  CTableHead head(&database);
  CTableDet det(&database);
  CTableMaxy maxy(&database);
  head.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly);
  det.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly);
  const auto start = Clock::now();
  std::size_t d = 0;
  for (std::size_t h = 0; h < rows.headId.size(); ++h) {
    std::size_t end = d;
    while (end < rows.detId.size() && rows.detHead[end] == rows.headId[h]) ++end;
    int nHead = 1;
    int nDet = static_cast<int>(end - d);
    AllocateIds(maxy, nHead, nDet);
    Transaction transaction(database);
    for (int id = nDet; d < end; ++d) det.AddRow(id++, nHead, static_cast<int>(rows.detTyp[d]), rows.detName[d]);
    head.AddRow(nHead, 2, rows.headTemat[h], rows.headData[h], rows.headTyp[h]);
    transaction.Commit();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Bench(testdb::Driver driver, const fs::path& work, int count) {
  const std::string name = testdb::DriverName(driver);
  // The memory of a pass over a tenth of the messages, then the full pass.
  FillMaildir(work / "inbox", count / 10);
  PassResult tenth;
  {
    testdb::TestStore small(driver);
    tenth = RunPass(small.connect(), work);
  }

  FillMaildir(work / "inbox", count);
  PassResult full;
  Rows rows;
  {
    testdb::TestStore pass(driver);
    full = RunPass(pass.connect(), work);
    rows = ReadRows(pass.other());
  }

  double rawSeconds = 0;
  {
    testdb::TestStore baseline(driver);
    rawSeconds = RawInsertSeconds(baseline.other(), rows);
  }

  double layerSeconds = 0;
  {
    testdb::TestStore layer(driver);
    layerSeconds = LayerInsertSeconds(layer.connect(), rows);
  }
  // psqlODBC's default, which the layer replaces: a savepoint around every statement inside a
  // transaction.
  double savepointSeconds = 0;
  if (driver == testdb::Driver::PostgreSQL) {
    testdb::TestStore layer(driver);
    savepointSeconds = LayerInsertSeconds(layer.connect() + ";Protocol=7.4-2", rows);
  }

  FillMaildir(work / "inbox", count);
  const double mailSeconds = MailOnlySeconds(work);

  const char* label = name.c_str();
  const double passRate = full.stored / full.seconds;
  const double rawRate = rows.headId.size() / rawSeconds;
  std::printf("%-10s incoming pass: %d of %d messages stored in %.2f s = %.0f messages/s\n", label, full.stored, count,
              full.seconds, passRate);
  std::printf("%-10s raw prepared inserts of the same %zu head and %zu detail rows: %.2f s = %.0f messages/s\n",
              label, rows.headId.size(), rows.detId.size(), rawSeconds, rawRate);
  std::printf("%-10s ratio pass/raw: %.0f%% (target at least 100%%: one commit per message, the raw inserts one per row)\n",
              label, 100.0 * passRate / rawRate);
  std::printf("%-10s the store's half of the pass alone (allocation, one transaction a message): %.2f s = %.0f "
              "messages/s = %.0f%% of raw\n",
              label, layerSeconds, rows.headId.size() / layerSeconds, 100.0 * rawSeconds / layerSeconds);
  if (savepointSeconds > 0)
    std::printf("%-10s the same with psqlODBC's default savepoint around every statement (Protocol=7.4-2): %.2f s = "
                "%.0f messages/s = %.0f%% of raw\n",
                label, savepointSeconds, rows.headId.size() / savepointSeconds, 100.0 * rawSeconds / savepointSeconds);
  std::printf("%-10s of the pass, the mail system's reads, attachment files, note files and markings alone: %.2f s "
              "(%.0f%%)\n",
              label, mailSeconds, 100.0 * mailSeconds / full.seconds);
  std::printf("%-10s peak resident memory of the pass: %.1f MB over %d messages, %.1f MB over %d\n", label,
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
  bench::SilentTone silent;
  SetToneDevice(&silent);
  const fs::path work = fs::temp_directory_path() / ("tralvik-incoming-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // Attachment files go below TEMP.
  setenv("TEMP", work.c_str(), 1);

  if (only != "postgresql") Bench(testdb::Driver::SQLite, work, count);
  if (only == "sqlite") {
  } else if (!testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
    Bench(testdb::Driver::PostgreSQL, work, count);
  } else {
    std::printf("PostgreSQL skipped: TRALVIK_TEST_PG_CONNECT is not set (start scripts/test-servers.sh)\n");
  }

  fs::remove_all(work);
  SetToneDevice(nullptr);
  return 0;
}
