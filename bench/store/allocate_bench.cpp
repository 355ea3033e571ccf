// Identifier allocations per second from one process and from four, beside a raw single
// statement UPDATE "MAXY" SET "ID_HEAD" = "ID_HEAD" + ? ... loop on the same driver.
//   allocate_bench [--count N] [--driver sqlite|postgresql|all]   (N per process)
#include <sys/wait.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>

#include "BenchStore.h"
#include "platform/tone/RecordingToneDevice.h"
#include "store/AllocateIds.h"
#include "store/CTableMaxy.h"

using testdb::Driver;
using testdb::TestStore;

namespace {

// The work of one process: `count` allocations of 1 head and 4 details, either way.
void Allocate(const std::string& connect, int count) {
  CDatabase db;
  db.OpenEx(connect, CDatabase::noOdbcDialog);
  CTableMaxy maxy(&db);
  for (int i = 0; i < count; ++i) {
    int heads = 1, dets = 4;
    AllocateIds(maxy, heads, dets);
  }
}

void RawIncrement(const std::string& connect, int count) {
  testdb::RawConnection raw(connect);
  testdb::RawStatement stmt(raw, "UPDATE \"MAXY\" SET \"ID_HEAD\" = \"ID_HEAD\" + ?, \"ID_DET\" = \"ID_DET\" + ?");
  double heads = 1, dets = 4;
  stmt.BindDouble(1, &heads);
  stmt.BindDouble(2, &dets);
  for (int i = 0; i < count; ++i) {
    SQLRETURN rc = SQLExecute(stmt.get());
    // SQLite reports a lock held past the busy time-out; the raw loop simply goes again.
    if (!SQL_SUCCEEDED(rc)) --i;
  }
}

using Work = void (*)(const std::string&, int);

// Rate of `processes` processes doing `work` at once, timed from a common start.
double Rate(Work work, const std::string& connect, int count, int processes) {
  int go[2];
  if (pipe(go) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      close(go[1]);
      char c;
      int rc = 1;
      if (read(go[0], &c, 1) == 0) {  // the parent closes the pipe: start
        try {
          RecordingToneDevice silent;  // a refused write-back would otherwise cost 50 ms of tone
          work(connect, count);
          rc = 0;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "allocate_bench worker: %s\n", e.what());
        }
      }
      _exit(rc);
    }
    children.push_back(pid);
  }
  close(go[0]);
  auto start = std::chrono::steady_clock::now();
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a worker failed");
  }
  return processes * count / bench::Seconds(start);
}

void Run(Driver driver, int count) {
  TestStore store(driver);
  std::string name = testdb::DriverName(driver);
  std::printf("== %s, %d allocations per process\n", name.c_str(), count);
  for (int processes : {1, 4}) {
    double raw = 0, layer = 0;
    // Best of three runs each, taking turns at going first.
    for (int round = 0; round < 3; ++round) {
      for (int side = 0; side < 2; ++side) {
        if ((side + round) % 2 == 0)
          raw = std::max(raw, Rate(RawIncrement, store.connect(), count, processes));
        else
          layer = std::max(layer, Rate(Allocate, store.connect(), count, processes));
      }
    }
    bench::PrintRates(name + ", " + std::to_string(processes) + " process" + (processes > 1 ? "es" : "") +
                          ": AllocateIds",
                      layer, "raw UPDATE ... + ? loop", raw);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, 1000);
  try {
    for (Driver driver : options.drivers) Run(driver, options.count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "allocate_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
