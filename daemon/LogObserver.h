// The headless program's account of what the service does: one line per cycle and one per
// failure, on standard error.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "daemon/SilentTones.h"
#include "service/ServiceObserver.h"

// Writes whole lines to a file descriptor, one write per line, so that lines from the service
// thread and the main thread never interleave.
class LineWriter {
 public:
  enum class Level { info, warning, error };

  // journal: the descriptor is systemd's journal stream, which stamps each line itself and reads
  // a "<N>" priority prefix; otherwise each line starts with the local time.
  LineWriter(int fd, bool journal) : m_fd(fd), m_journal(journal) {}
  // Standard error, in journal form when systemd connected it to the journal.
  static LineWriter ForStandardError();

  void Write(Level level, const std::string& text);

 private:
  std::mutex m_mutex;  // guards the descriptor's stream of lines
  int m_fd;
  bool m_journal;
};

// The two lines of a service event. Control characters inside the event's texts (drivers'
// messages have line breaks, servers' replies may have anything) are written as escapes such as
// \n or \x1b, so that an event stays one line and cannot forge another.
// counterRetries: refused write-backs of the identifier counters, each retried (shown when any).
std::string FormatCycleLine(const CycleSummary& summary, int counterRetries = 0);
std::string FormatFailureLine(const std::string& where, const std::string& error);

class LogObserver : public ServiceObserver {
 public:
  // afterCycle, when set, runs on the service thread after each cycle's line (--once uses it
  // to end the service). tones, when set, gives the cycle's count of counter retries.
  explicit LogObserver(LineWriter& writer, std::function<void()> afterCycle = {}, SilentTones* tones = nullptr)
      : m_writer(writer), m_afterCycle(std::move(afterCycle)), m_tones(tones) {}

  void OnFailure(const std::string& where, const std::string& error) override;
  void OnCycleEnd(const CycleSummary& summary) override;
  void OnNotice(const std::string& text) override;

  // Failures reported so far: failure lines, and messages that failed to send or to be stored.
  int failures() const { return m_failures.load(); }

 private:
  std::atomic<int> m_failures{0};
  LineWriter& m_writer;
  std::function<void()> m_afterCycle;
  SilentTones* m_tones;
};
