// One outgoing pass over 10,000 queued messages (one To, one Cc, a 2 KB note file each) into a
// loopback SMTP sink (postfix's smtp-sink), on SQLite and on PostgreSQL, beside postfix's
// smtp-source sending the same 10,000 messages to the same sink in the same run.
//
//   outgoing_bench [MESSAGES]
// PostgreSQL is measured when TRALVIK_TEST_PG_CONNECT names the test server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/BenchProcess.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "service/ServiceContext.h"
#include "support/TestStore.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The same three addresses go into smtp-source's message file, the queued detail rows, the
// mail-only composition and the profile's sender, so every path sends the same header and
// recipients.
const std::string kFrom = "bench@tralvik.test";
const std::string kTo = "to@sink.test";
const std::string kCc = "cc@sink.test";

// Appends numbered lines until the text reaches 2048 bytes, then cuts it to exactly 2048, so the
// last line may end mid-line without its CRLF; every call returns the same text.
std::string NoteText() {
  std::string text;
  for (int line = 0; text.size() < 2048; ++line)
    text += "Line " + std::to_string(line) + " of the note text, plain ASCII, as a client writes it.\r\n";
  text.resize(2048);
  return text;
}

// Binding with the port left at zero lets the kernel pick a free loopback port, which getsockname
// reads back; the socket is closed at once, so the port is only known to be free at that moment,
// before smtp-sink binds it.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// True once a TCP connect to the loopback port succeeds; main polls this until smtp-sink is
// listening.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A child process, ended (SIGTERM) and reaped when the object goes away.
class Child {
 public:
  // The child copies argv's pointers into a null-terminated array and execs args[0] as a full path
  // (execv searches no PATH); if exec fails it exits with 127, which Wait reports as a failed run.
  explicit Child(std::vector<std::string> argv) {
    m_pid = ::fork();
    if (m_pid == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (m_pid < 0) throw std::runtime_error("fork failed");
  }
  // m_pid stays positive only while Wait has not run, so a process already reaped is never
  // signalled again.
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      Wait();
    }
  }
  // Blocks until the process ends and clears m_pid; returns the exit code, or -1 when a signal
  // ended it.
  int Wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
};

// Messages over elapsed seconds, e.g. 10,000 messages in 2.5 s gives 4,000 messages/s.
double Rate(int messages, Clock::duration took) {
  return messages / std::chrono::duration<double>(took).count();
}

// smtp-source: the same messages (To and Cc as recipients, the same header and 2 KB body) over
// one kept connection, as the pass sends them.
double MeasureSmtpSource(int port, int messages, const fs::path& dir) {
  // Written with bare LF line ends, so the note's CRLF pairs are turned into LF below before it is
  // appended after the blank header line.
  const fs::path file = dir / "message.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << "From: " << kFrom << "\nTo: " << kTo << "\nCc: " << kCc << "\nSubject: Queued message\n"
        << "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n\n";
    std::string note = NoteText();
    for (std::size_t at; (at = note.find("\r\n")) != std::string::npos;) note.replace(at, 2, "\n");
    out << note << "\n";
  }
  // The clock starts before the fork, so smtp-source's own start-up is part of the baseline time.
  const auto start = Clock::now();
  Child source({"/usr/sbin/smtp-source", "-d", "-s", "1", "-m", std::to_string(messages), "-r", "2", "-f", kFrom,
                "-t", kTo, "-F", file.string(), "127.0.0.1:" + std::to_string(port)});
  // A non-zero exit, or an end by signal (-1), fails the whole benchmark rather than printing a
  // rate.
  if (source.Wait() != 0) throw std::runtime_error("smtp-source failed");
  return Rate(messages, Clock::now() - start);
}

// Note files are named 1.txt to N.txt, the same paths FillQueue stores in each message's type-4
// detail row.
void WriteNotes(int messages, const fs::path& notes) {
  const std::string text = NoteText();
  fs::create_directories(notes);
  for (int id = 1; id <= messages; ++id) std::ofstream(notes / (std::to_string(id) + ".txt"), std::ios::binary) << text;
}

// Queues messages whose note files WriteNotes has written to `notes`.
void FillQueue(testdb::RawConnection& sql, int messages, const fs::path& notes) {
  // Up to 500 messages go into one multi-row INSERT per table; e.g. 1,200 messages give batches
  // starting at 1, 501 and 1001, the last holding 200. Each message id gets detail ids 3*id to
  // 3*id+2 (id 2 gives 6, 7, 8), so details never collide: type 1 the To, 2 the Cc, 4 the note
  // path, with the head at status 0.
  constexpr int kBatch = 500;
  for (int first = 1; first <= messages; first += kBatch) {
    std::string heads = "INSERT INTO \"SRVHEAD\" (\"ID\", \"TEMAT\", \"STATUS\") VALUES ";
    std::string details = "INSERT INTO \"SRVDET\" (\"ID\", \"ID_HEAD\", \"TYP\", \"FNAME\") VALUES ";
    for (int id = first; id < first + kBatch && id <= messages; ++id) {
      const std::string n = std::to_string(id);
      // A comma goes before every tuple except the batch's first.
      if (id != first) {
        heads += ",";
        details += ",";
      }
      heads += "(" + n + ", 'Queued message " + n + "', 0)";
      details += "(" + std::to_string(3 * id) + ", " + n + ", 1, '" + kTo + "'),(" + std::to_string(3 * id + 1) + ", " +
                 n + ", 2, '" + kCc + "'),(" + std::to_string(3 * id + 2) + ", " + n + ", 4, '" +
                 (notes / (n + ".txt")).string() + "')";
    }
    sql.Exec(heads);
    sql.Exec(details);
  }
}

// The mail system's share of a pass: the same messages composed from the same note files and sent
// on the same kind of connection, without the store.
double MailOnlyRate(CMapiMessages& messages, int count, const fs::path& notes) {
  // Recipient types 1 and 2 match the TYP values FillQueue gives the To and Cc rows; the text
  // buffer is reused for every message's note.
  std::string text;
  const auto start = Clock::now();
  for (int id = 1; id <= count; ++id) {
    messages.Compose();
    messages.SetMsgSubject("Queued message " + std::to_string(id));
    int index = 0;
    for (const auto& [address, type] : {std::pair{kTo, 1}, std::pair{kCc, 2}}) {
      messages.SetRecipIndex(index++);
      messages.SetRecipAddress(address);
      messages.SetRecipDisplayName(address);
      messages.SetRecipType(static_cast<short>(type));
    }
    std::ifstream in(notes / (std::to_string(id) + ".txt"), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    messages.SetMsgNoteText(text);
    messages.Send(false);
  }
  return Rate(count, Clock::now() - start);
}

// User plus system time of this whole process, in seconds.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct PassResult {
  double rate = 0;
  double cpuShare = 0;  // the pass's own processor time over its wall time
  int sent = 0;
  long long marked = 0;
};

// Opens a connection of its own for the pass; the session and message object are shared with the
// other measurements. The rate divides by count, not by the number sent, so the marked count is
// what shows whether every message went out.
PassResult MeasurePass(CMapiMessages& messages, CMapiSession& session, const std::string& connect,
                       testdb::RawConnection& sql, int count) {
  CDatabase db;
  if (!db.OpenEx(connect, CDatabase::noOdbcDialog)) throw std::runtime_error("cannot open " + connect);
  CServiceParams params(24, 0, 1, &messages, &session, &db);
  ServiceContext ctx(params);
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  RunOutgoingPass(ctx);
  const auto took = Clock::now() - start;
  PassResult result;
  result.rate = Rate(count, took);
  // E.g. 1.5 s of processor time over a 2 s pass gives 0.75, printed as 75%.
  result.cpuShare = (CpuSeconds() - cpuStart) / std::chrono::duration<double>(took).count();
  result.sent = ctx.summary.sent;
  result.marked = sql.Number("SELECT COUNT(*) FROM \"SRVHEAD\" WHERE \"STATUS\" = 1");
  return result;
}

// With no pass the line is the baseline itself and only its rate is printed.
void Print(const char* what, int count, double rate, double baseline, const PassResult* pass) {
  std::printf("%-34s %8.0f messages/s", what, rate);
  if (pass)
    std::printf("   %5.1f%% of smtp-source   (%d sent, %lld marked 1 of %d; processor busy %.0f%% of the pass)",
                100 * rate / baseline, pass->sent, pass->marked, count, 100 * pass->cpuShare);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
  bench::SilentTone silent;
  SetToneDevice(&silent);

  // mkdtemp replaces the Xs in place and returns the created directory's path.
  char tmpl[] = "/tmp/tralvik-outgoing-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  int status = 0;
  try {
    const int port = FreeLoopbackPort();
    std::vector<std::string> sink{"/usr/sbin/smtp-sink"};
    if (::geteuid() == 0) sink.insert(sink.end(), {"-u", "nobody"});  // it refuses to run as root otherwise
    sink.insert(sink.end(), {"127.0.0.1:" + std::to_string(port), "256"});
    Child sinkProcess(sink);
    // Waits at most 500 times 10 ms, five seconds, and goes on even if smtp-sink never accepts.
    for (int i = 0; i < 500 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    fs::create_directories(dir / "inbox/new");
    fs::create_directories(dir / "inbox/cur");
    fs::create_directories(dir / "inbox/tmp");
    std::ofstream(dir / "profile.ini") << "inbox = maildir:" << (dir / "inbox").string() << "\noutgoing = smtp://127.0.0.1:"
                                       << port << "\nfrom = " << kFrom << "\nnote_directories = " << (dir / "notes").string()
                                       << "\n";
    ::setenv("TRALVIK_PROFILE", (dir / "profile.ini").c_str(), 1);
    CMapiSession session;
    session.SignOn();
    CMapiMessages messages;
    messages.SetSessionID(session.GetSessionID());

    std::printf("Outgoing pass: %d queued messages, one To, one Cc, a 2 KB note file each, into smtp-sink on loopback\n",
                count);
    // The baseline runs before WriteNotes, from its own message file, so it needs no note files or
    // store.
    const double baseline = MeasureSmtpSource(port, count, dir);
    Print("smtp-source (baseline)", count, baseline, baseline, nullptr);
    WriteNotes(count, dir / "notes");
    const double mailOnly = MailOnlyRate(messages, count, dir / "notes");
    std::printf("%-34s %8.0f messages/s   %5.1f%% of smtp-source   (the same messages composed and sent without "
                "the store)\n",
                "mail system alone", mailOnly, 100 * mailOnly / baseline);

    // Each driver is measured twice, with its keys and without, every time on a fresh TestStore
    // refilled from the same note files.
    for (const testdb::Driver driver : testdb::AllDrivers()) {
      for (const bool bare : {false, true}) {
        const std::string label =
            "outgoing pass, " + testdb::DriverName(driver) + (bare ? ", no key or index" : "");
        if (driver == testdb::Driver::PostgreSQL && testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
          std::printf("%-34s skipped: TRALVIK_TEST_PG_CONNECT is not set\n", label.c_str());
          continue;
        }
        testdb::TestStore store(driver);
        // Dropped before FillQueue, so the queue rows go into tables with no key or index.
        if (bare) store.DropPrimaryKeys();  // made again from a select: no key and no index either
        FillQueue(store.other(), count, dir / "notes");
        const PassResult pass = MeasurePass(messages, session, store.connect(), store.other(), count);
        Print(label.c_str(), count, pass.rate, baseline, &pass);
        // Any pass that leaves other than exactly count heads at status 1 makes the program exit
        // with 1, though every line is still printed.
        if (pass.marked != count) status = 1;
      }
    }
  } catch (const std::exception& e) {
    // sinkProcess lives inside the try block, so unwinding has already ended and reaped smtp-sink
    // before this handler runs.
    std::fprintf(stderr, "outgoing_bench: %s\n", e.what());
    status = 1;
  }
  SetToneDevice(nullptr);
  // Runs on success and after a caught exception alike, removing the notes, profile, inbox and
  // smtp-source message file.
  fs::remove_all(dir);
  return status;
}
