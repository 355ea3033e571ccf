// One cycle (one queued outgoing message, one unread incoming message) on a store that already
// holds many old messages, beside the same cycle on an empty store, on SQLite and on PostgreSQL in
// the same run: the cycle should cost the same however much mail the store has seen.
//
//   cycle_bench [OLD_MESSAGES [sqlite|postgresql]]
//   (default 1,000,000 old messages, each a head row and four detail rows as the service stores
//   them; PostgreSQL only when TRALVIK_TEST_PG_CONNECT is set)
//
// Each cycle runs in a process of its own (this program again, started with --cycle), so that
// its peak resident memory (VmHWM) counts that cycle alone and the empty store's and the full
// store's figures compare like with like. Every cycle is run several times, alternating between
// the two stores; the median time and the highest peak are printed, with their ratios.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/BenchProcess.h"
#include "bench/support/StartedService.h"
#include "platform/tone/Tone.h"
#include "service/ServiceContext.h"
#include "support/TestStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 9;
// The benchmark's own queued heads and their details lie far above the identifiers that the old
// messages and the incoming pass use.
constexpr long long kQueuedIds = 1'000'000'000'000LL;

// ---- the child: one cycle ----

// Opens the store, runs the outgoing and then the incoming pass once, as the service thread
// does, and prints "SECONDS PEAK_KB SENT STORED".
int RunCycle(const std::string& connect, const fs::path& work) {
  bench::SilentTone silent;
  SetToneDevice(&silent);
  setenv("TRALVIK_PROFILE", (work / "profile.ini").c_str(), 1);
  setenv("TEMP", (work / "attachments").c_str(), 1);
  bench::StartedService service(connect, work / "notes");
  ServiceContext& ctx = service.context();

  const auto start = Clock::now();
  RunOutgoingPass(ctx);
  RunIncomingPass(ctx);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.6f %ld %d %d\n", seconds, bench::PeakMemoryKb(), ctx.summary.sent, ctx.summary.stored);
  SetToneDevice(nullptr);
  return 0;
}

// ---- the parent ----

// Old messages as the service leaves them: heads sent (1) and received (2), each with a note
// file, an originator, a To and a Cc row. Made by the database itself, in one statement a table.
void FillOld(testdb::TestStore& store, long long count) {
  testdb::RawConnection& sql = store.other();
  const std::string n = std::to_string(count);
  if (store.driver() == testdb::Driver::SQLite) {
    sql.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
             ") INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"TYP\", \"STATUS\", \"DATA\") "
             "SELECT i, 'Zamówienie nr ' || i || ' - potwierdzenie', 'MAIL', 1 + i % 2, '2025/06/30 10:15' FROM n");
    sql.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4 * " + n +
             " - 1) INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") "
             "SELECT i + 1, i / 4 + 1, CASE i % 4 WHEN 0 THEN 4 WHEN 1 THEN 0 WHEN 2 THEN 1 ELSE 2 END, "
             "CASE i % 4 WHEN 0 THEN '/var/lib/tralvik/notes/' || (i + 1) || '.tvk' "
             "WHEN 1 THEN 'klient' || (i % 97) || '@example.com' WHEN 2 THEN 'biuro@example.com' "
             "ELSE 'archiwum@example.com' END FROM n");
  } else {
    sql.Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"TYP\", \"STATUS\", \"DATA\") "
             "SELECT i, 'Zamówienie nr ' || i || ' - potwierdzenie', 'MAIL', 1 + i % 2, '2025/06/30 10:15' "
             "FROM generate_series(1, " + n + ") AS i");
    sql.Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") "
             "SELECT i + 1, i / 4 + 1, CASE i % 4 WHEN 0 THEN 4 WHEN 1 THEN 0 WHEN 2 THEN 1 ELSE 2 END, "
             "CASE i % 4 WHEN 0 THEN '/var/lib/tralvik/notes/' || (i + 1) || '.tvk' "
             "WHEN 1 THEN 'klient' || (i % 97) || '@example.com' WHEN 2 THEN 'biuro@example.com' "
             "ELSE 'archiwum@example.com' END FROM generate_series(0, 4 * " + n + " - 1) AS i");
    // A database that grew over years has its statistics; a freshly filled one gets them now.
    sql.Exec("ANALYZE \"SRVHEAD\"");
    sql.Exec("ANALYZE \"SRVDET\"");
  }
  sql.Exec("UPDATE \"MAXY\" SET \"ID_HEAD\" = " + n + ", \"ID_DET\" = 4 * " + n);
}

// The cycle's work: one message queued by a client (a To row and a note file) and one unread
// message in the inbox.
void PrepareCycle(testdb::TestStore& store, const fs::path& work, int run) {
  const long long head = kQueuedIds + run;
  const std::string note = (work / "notes" / ("queued-" + std::to_string(run) + ".txt")).string();
  std::ofstream(note, std::ios::binary) << "Dzień dobry,\r\nprzesyłam zamówienie.\r\n";
  store.other().Exec("INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES (" + std::to_string(head) +
                     ", 'Zamówienie " + std::to_string(run) + "', 0)");
  store.other().Exec("INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES (" +
                     std::to_string(4 * head) + ", " + std::to_string(head) + ", 1, 'odbiorca@example.com'), (" +
                     std::to_string(4 * head + 1) + ", " + std::to_string(head) + ", 4, '" + note + "')");
  char name[64];
  std::snprintf(name, sizeof name, "1765800000.C%07d.bench", run);
  std::ofstream(work / "inbox" / "new" / name, std::ios::binary)
      << "From: Klient <klient@example.com>\r\nTo: biuro@example.com\r\nCc: archiwum@example.com\r\n"
         "Subject: Zamówienie nr " << run << "\r\nDate: Tue, 15 Dec 2026 10:30:00 +0100\r\n"
         "Message-ID: <cycle-" << run << "@bench>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "Proszę o potwierdzenie zamówienia.\r\n";
}

struct CycleResult {
  double seconds = 0;
  long peakKb = 0;
  int sent = 0;
  int stored = 0;
};

// This program again, with --cycle, in a process of its own; its one line of figures.
CycleResult RunChild(const std::string& connect, const fs::path& work) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/proc/self/exe", "cycle_bench", "--cycle", connect.c_str(), work.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  CycleResult r;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %ld %d %d", &r.seconds, &r.peakKb, &r.sent, &r.stored) != 4)
    throw std::runtime_error("the cycle process failed: " + text);
  return r;
}

struct Store {
  std::unique_ptr<testdb::TestStore> store;
  fs::path work;
  std::vector<CycleResult> runs;
};

void MakeWork(const fs::path& work) {
  fs::remove_all(work);
  for (const char* sub : {"inbox/cur", "inbox/new", "inbox/tmp", "out/cur", "out/new", "out/tmp", "notes",
                          "attachments"})
    fs::create_directories(work / sub);
  std::ofstream(work / "profile.ini") << "inbox = maildir:" << (work / "inbox").string()
                                      << "\noutgoing = maildir:" << (work / "out").string()
                                      << "\nfrom = bench@example.com\nnote_directories = "
                                      << (work / "notes").string() << "\n";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Bench(testdb::Driver driver, const fs::path& base, long long count) {
  const std::string name = testdb::DriverName(driver);
  const char* label = name.c_str();
  Store empty{std::make_unique<testdb::TestStore>(driver), base / (name + "-empty"), {}};
  Store full{std::make_unique<testdb::TestStore>(driver), base / (name + "-full"), {}};
  MakeWork(empty.work);
  MakeWork(full.work);
  const auto fillStart = Clock::now();
  FillOld(*full.store, count);
  const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
  std::printf("%-10s filled: %lld old messages (%lld head and %lld detail rows counted) in %.0f s\n", label, count,
              full.store->other().Number("SELECT COUNT(*) FROM \"SRVHEAD\""),
              full.store->other().Number("SELECT COUNT(*) FROM \"SRVDET\""), fillSeconds);
  std::fflush(stdout);

  for (int run = 0; run < kRuns; ++run) {
    for (Store* s : {&empty, &full}) {
      PrepareCycle(*s->store, s->work, run);
      s->runs.push_back(RunChild(s->store->connect(), s->work));
    }
  }

  int status = 0;
  auto summary = [&](const Store& s, const char* what) {
    std::vector<double> seconds;
    long peak = 0;
    int sent = 0, stored = 0;
    for (const CycleResult& r : s.runs) {
      seconds.push_back(r.seconds);
      peak = std::max(peak, r.peakKb);
      sent += r.sent;
      stored += r.stored;
    }
    if (sent != kRuns || stored != kRuns) status = 1;
    std::printf("%-10s cycle on %-34s median %7.1f ms (of %d: %.1f to %.1f ms), peak memory %.1f MB, "
                "%d of %d sent, %d of %d stored\n",
                label, what, 1000 * Median(seconds), kRuns, 1000 * *std::min_element(seconds.begin(), seconds.end()),
                1000 * *std::max_element(seconds.begin(), seconds.end()), peak / 1024.0, sent, kRuns, stored, kRuns);
    return std::make_pair(Median(seconds), peak);
  };
  const auto [emptySeconds, emptyPeak] = summary(empty, "an empty store:");
  const std::string fullLabel = "a store of " + std::to_string(count) + " old messages:";
  const auto [fullSeconds, fullPeak] = summary(full, fullLabel.c_str());
  std::printf("%-10s ratio full/empty: time %.2f (target at most 1.5), peak memory %.2f (target at most 1.2)\n",
              label, fullSeconds / emptySeconds, static_cast<double>(fullPeak) / emptyPeak);
  std::fflush(stdout);
  fs::remove_all(empty.work);
  fs::remove_all(full.work);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--cycle") == 0) {
    try {
      return RunCycle(argv[2], argv[3]);
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
      return 1;
    }
  }
  const long long count = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
  const std::string only = argc > 2 ? argv[2] : "";
  if (count < 1 || (only != "" && only != "sqlite" && only != "postgresql")) {
    std::fprintf(stderr, "usage: %s [OLD_MESSAGES (at least 1) [sqlite|postgresql]]\n", argv[0]);
    return 2;
  }
  const fs::path base = fs::temp_directory_path() / ("tralvik-cycle-bench-" + std::to_string(::getpid()));
  int status = 0;
  try {
    if (only != "postgresql") status |= Bench(testdb::Driver::SQLite, base, count);
    if (only == "sqlite") {
    } else if (!testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
      status |= Bench(testdb::Driver::PostgreSQL, base, count);
    } else {
      std::printf("PostgreSQL skipped: TRALVIK_TEST_PG_CONNECT is not set (start scripts/test-servers.sh)\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cycle_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(base);
  return status;
}
