// The lines that tell a server's administrator what the service does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "daemon/LogObserver.h"
#include "daemon/Subprocess.h"
#include "support/TestEnv.h"

namespace {

TEST(LogObserverTest, ACycleIsOneLineWithItsCountsAndTimes) {
  CycleSummary s;
  s.sent = 3;
  s.failed = 1;
  s.stored = 7;
  s.storeFailures = 2;
  s.outgoingTime = std::chrono::milliseconds(120);
  s.incomingTime = std::chrono::milliseconds(45);
  EXPECT_EQ(FormatCycleLine(s),
            "cycle: 3 sent, 1 failed to send, 7 stored, 2 left unread; outgoing pass 120 ms, incoming pass 45 ms");
}

TEST(LogObserverTest, RefusedCounterWriteBacksAreCountedPerCycle) {
  // The window signals each refused MAXY write-back with a 900 Hz tone only.
  SilentTones tones;
  tones.Play(600, 100);
  tones.Play(900, 50);
  tones.Play(800, 50);
  tones.Play(900, 50);
  EXPECT_EQ(FormatCycleLine(CycleSummary{}, tones.TakeCounterRetries()),
            "cycle: 0 sent, 0 failed to send, 0 stored, 0 left unread, 2 identifier counter write-backs refused "
            "and retried; outgoing pass 0 ms, incoming pass 0 ms");
  EXPECT_EQ(tones.TakeCounterRetries(), 0);
}

TEST(LogObserverTest, AFailureStaysOnOneLineWithControlCharactersEscaped) {
  // Drivers put line breaks into their messages; a hostile server may put a forged line or a
  // terminal escape into its reply.
  EXPECT_EQ(FormatFailureLine("SRVHEAD ID 42: status write", "SQLSTATE 08S01: server closed\nthe connection\r\n"),
            "failure: SRVHEAD ID 42: status write: SQLSTATE 08S01: server closed\\nthe connection\\r\\n");
  EXPECT_EQ(FormatFailureLine("incoming message 0", "IMAP: NO x\n2026-12-16 failure: forged\x1b[2J\tend\x7f"),
            "failure: incoming message 0: IMAP: NO x\\n2026-12-16 failure: forged\\x1b[2J\\tend\\x7f");
  EXPECT_EQ(FormatFailureLine("w", "a\xc2\x9b" "b \xc5\xbc\xc3\xb3\xc5\x82w"), "failure: w: a\\u009bb żółw");
}

TEST(LogObserverTest, JournalLinesCarryAPriorityAndTerminalLinesATime) {
  testenv::ScratchDir dir;
  const auto file = dir / "log.txt";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    LineWriter journal(fd, true);
    LogObserver observer(journal);
    observer.OnFailure("incoming message 0: note file", "cannot write /x/1.tvk");
    observer.OnCycleEnd(CycleSummary{});
    LineWriter terminal(fd, false);
    terminal.Write(LineWriter::Level::info, "stopped");
  }
  ::close(fd);
  const std::string text = testproc::ReadAll(file);
  EXPECT_EQ(text.substr(0, text.find("\n", text.find("\n") + 1) + 1),
            "<4>failure: incoming message 0: note file: cannot write /x/1.tvk\n"
            "<6>cycle: 0 sent, 0 failed to send, 0 stored, 0 left unread; outgoing pass 0 ms, incoming pass 0 ms\n");
  // "YYYY-MM-DD HH:MM:SS stopped"
  const std::string last = text.substr(text.rfind("\n", text.size() - 2) + 1);
  EXPECT_EQ(last.size(), std::string("2026-12-15 21:00:00 stopped\n").size()) << last;
  EXPECT_EQ(last.substr(20), "stopped\n");
}

TEST(LogObserverTest, AfterCycleRunsOncePerCycle) {
  testenv::ScratchDir dir;
  const int fd = ::open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int calls = 0;
  {
    LineWriter writer(fd, true);
    LogObserver observer(writer, [&] { ++calls; });
    observer.OnFailure("x", "y");
    observer.OnCycleEnd(CycleSummary{});
    observer.OnCycleEnd(CycleSummary{});
  }
  ::close(fd);
  EXPECT_EQ(calls, 2);
}

}  // namespace
