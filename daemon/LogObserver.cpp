#include "daemon/LogObserver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

// Texts from servers and drivers reach the log: a control character in them could end the line
// early and forge the next one, or drive the terminal that shows the log. Each is written as an
// escape instead (C0 and DEL as \n, \r, \t or \xNN; C1 as \u0080 to \u009F).
std::string OneLine(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      const auto next = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += hex[next >> 4];
      out += hex[next & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S ", &local);
  return std::string(buffer, n);
}

}  // namespace

LineWriter LineWriter::ForStandardError() {
  // systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it connected; standard error is
  // the journal only when it is still that stream (not redirected by a wrapper script).
  bool journal = false;
  if (const char* stream = std::getenv("JOURNAL_STREAM")) {
    struct stat st {};
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) == 2 && ::fstat(STDERR_FILENO, &st) == 0)
      journal = st.st_dev == dev && st.st_ino == ino;
  }
  return LineWriter(STDERR_FILENO, journal);
}

void LineWriter::Write(Level level, const std::string& text) {
  std::string line;
  if (m_journal) {
    // sd-daemon priority prefixes: 3 error, 4 warning, 6 info.
    line = level == Level::error ? "<3>" : level == Level::warning ? "<4>" : "<6>";
  } else {
    line = LocalTimestamp();
  }
  line += OneLine(text);
  line += '\n';
  std::lock_guard lock(m_mutex);
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(m_fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to tell it; the service goes on
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::string FormatCycleLine(const CycleSummary& s, int counterRetries) {
  if (!s.noPasses.empty()) return "cycle: no pass, " + s.noPasses;
  std::string line = "cycle: " + std::to_string(s.sent) + " sent, " + std::to_string(s.failed) + " failed to send, " +
                     std::to_string(s.stored) + " stored, " + std::to_string(s.storeFailures) + " left unread";
  if (s.deferred > 0) line += ", " + std::to_string(s.deferred) + " kept queued for a later attempt";
  if (counterRetries > 0)
    line += ", " + std::to_string(counterRetries) + " identifier counter write-backs refused and retried";
  return line + "; outgoing pass " + std::to_string(s.outgoingTime.count()) + " ms, incoming pass " +
         std::to_string(s.incomingTime.count()) + " ms";
}

std::string FormatFailureLine(const std::string& where, const std::string& error) {
  return OneLine("failure: " + where + ": " + error);
}

void LogObserver::OnNotice(const std::string& text) { m_writer.Write(LineWriter::Level::info, OneLine(text)); }

void LogObserver::OnFailure(const std::string& where, const std::string& error) {
  m_failures.fetch_add(1);
  m_writer.Write(LineWriter::Level::warning, FormatFailureLine(where, error));
}

void LogObserver::OnCycleEnd(const CycleSummary& summary) {
  m_failures.fetch_add(summary.failed + summary.storeFailures);
  m_writer.Write(LineWriter::Level::info, FormatCycleLine(summary, m_tones ? m_tones->TakeCounterRetries() : 0));
  if (m_afterCycle) m_afterCycle();
}
