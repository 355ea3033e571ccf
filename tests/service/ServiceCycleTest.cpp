// The cycle of the service thread with the passes replaced: its order, its flags, its tones and
// how the pause gate holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tone/RecordingToneDevice.h"
#include "service/CServiceParams.h"
#include "service/ServiceThread.h"
#include "service/TempDirectory.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs ServiceThreadProc on a record without connection or mail control, the passes replaced by
// the test's own, and stops it at a safe point when the test ends.
class CycleFixture : public ::testing::Test {
 protected:
  void SetUp() override { service::SetMinuteForTesting(m_minute); }

  void TearDown() override {
    StopThread();
    service::SetPassesForTesting(nullptr);
    service::SetMinuteForTesting(0ms);
  }

  void Start(int interval) {
    m_params.m_nInterval = interval;
    m_passes.outgoing = [this] { Event("outgoing"); };
    m_passes.incoming = [this] {
      Event("incoming");
      m_incomingEnd = Clock::now();
    };
    service::SetPassesForTesting(&m_passes);
    m_thread = std::thread([this] { m_exit = ServiceThreadProc(&m_params); });
  }

  // Stops the thread when it goes out of scope. A test whose own passes use its locals declares
  // one after them, so that the thread, which runs passes until stopped, is joined before they
  // go, also when an assertion ends the test early.
  class StopOnExit {
   public:
    explicit StopOnExit(CycleFixture& fixture) : m_fixture(fixture) {}
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { m_fixture.StopThread(); }

   private:
    CycleFixture& m_fixture;
  };

  void StopThread() {
    if (!m_thread.joinable()) return;
    m_params.m_bStop = true;
    m_params.m_gate.Shutdown();
    m_thread.join();
  }

  void Event(const std::string& what) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(what + (m_params.m_bBusy ? "+busy" : "-busy") + " tones=" +
                       std::to_string(m_tones.Count(600)));
    ++m_passCount;
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  std::chrono::milliseconds m_minute{100ms};
  RecordingToneDevice m_tones;
  CServiceParams m_params{24, 0, 1, nullptr, nullptr, nullptr};
  service::PassOverride m_passes;
  std::thread m_thread;
  std::atomic<int> m_exit{-2};
  std::atomic<int> m_passCount{0};
  std::atomic<Clock::time_point> m_incomingEnd{};  // when the last incoming pass of Start ended
  std::mutex m_mutex;  // guards m_events
  std::vector<std::string> m_events;
};

TEST(ServiceThread, NullRecordEndsAtOnceWithMinusOne) { EXPECT_EQ(ServiceThreadProc(nullptr), -1); }

// Busy flag up, the tone, outgoing, then incoming; the gate's shutdown ends the thread with 0.
TEST_F(CycleFixture, CycleRunsBusyToneOutgoingIncomingInThatOrder) {
  Start(1000);
  ASSERT_TRUE(WaitFor([&] { return m_passCount >= 2; }));
  ASSERT_TRUE(WaitFor([&] { return !m_params.m_bBusy; }));  // asleep
  EXPECT_EQ(Events(), (std::vector<std::string>{"outgoing+busy tones=1", "incoming+busy tones=1"}));
  EXPECT_EQ(m_tones.Tones(), (std::vector<RecordedTone>{{600, 100}}));
  StopThread();
  EXPECT_EQ(m_exit, 0);
  EXPECT_FALSE(m_params.m_bBusy);
}

TEST_F(CycleFixture, IntervalZeroGivesBackToBackCycles) {
  Start(0);
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 20; }));
  StopThread();
  const auto events = Events();
  ASSERT_GE(events.size(), 38u);
  // Every cycle has its tone before its passes.
  for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
    const std::string n = std::to_string(i / 2 + 1);
    EXPECT_EQ(events[i], "outgoing+busy tones=" + n);
    EXPECT_EQ(events[i + 1], "incoming+busy tones=" + n);
  }
}

// With the stop flag set a cycle is the busy flag, the tone and the sleep: no pass runs.
TEST_F(CycleFixture, StopFlagLeavesOnlyBusyToneAndSleep) {
  m_params.m_bStop = true;
  Start(0);
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 10; }));
  EXPECT_EQ(m_passCount, 0);
  StopThread();
  EXPECT_EQ(m_exit, 0);
}

// A stop request during the outgoing pass leaves out the incoming pass of that cycle.
TEST_F(CycleFixture, StopDuringOutgoingSkipsIncoming) {
  m_params.m_nInterval = 0;
  m_passes.outgoing = [this] {
    Event("outgoing");
    m_params.m_bStop = true;
  };
  m_passes.incoming = [this] { Event("incoming"); };
  service::SetPassesForTesting(&m_passes);
  m_thread = std::thread([this] { m_exit = ServiceThreadProc(&m_params); });
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 3; }));
  StopThread();
  EXPECT_EQ(Events(), (std::vector<std::string>{"outgoing+busy tones=1"}));
}

// A pass that lets an error escape does not end the thread: the next pass and cycle still run.
TEST_F(CycleFixture, AnErrorEscapingAPassDoesNotEndTheThread) {
  m_params.m_nInterval = 0;
  m_passes.outgoing = [this] {
    Event("outgoing");
    throw std::runtime_error("lost connection");
  };
  m_passes.incoming = [this] { Event("incoming"); };
  service::SetPassesForTesting(&m_passes);
  m_thread = std::thread([this] { m_exit = ServiceThreadProc(&m_params); });
  ASSERT_TRUE(WaitFor([&] { return m_passCount >= 4; }));
  StopThread();
  const auto events = Events();
  EXPECT_EQ(events[0], "outgoing+busy tones=1");
  EXPECT_EQ(events[1], "incoming+busy tones=1");
  EXPECT_EQ(events[2], "outgoing+busy tones=2");
}

// Asleep: a pause holds the thread at once; no cycle starts while paused.
TEST_F(CycleFixture, PauseWhileAsleepHoldsTheThread) {
  m_minute = 50ms;
  SetUp();
  Start(1);
  ASSERT_TRUE(WaitFor([&] { return m_passCount >= 2 && !m_params.m_bBusy; }));
  m_params.m_gate.Pause();
  ASSERT_TRUE(WaitFor([&] { return m_params.m_gate.IsHeld(); }));
  const auto tones = m_tones.Count(600);
  std::this_thread::sleep_for(300ms);  // six intervals
  EXPECT_EQ(m_tones.Count(600), tones);
  EXPECT_FALSE(m_params.m_bBusy);
  // The deadline passed during the pause: the next cycle starts right after the resume.
  m_params.m_gate.Resume();
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) > tones; }, 5s));
}

// A pause asked for during a pass does not freeze the pass: it runs to its end, the busy flag
// drops, and the thread is then held in its sleep.
TEST_F(CycleFixture, PauseDuringAPassTakesEffectAfterIt) {
  std::atomic<bool> release{false};
  std::atomic<bool> inPass{false};
  const StopOnExit stop(*this);
  m_params.m_nInterval = 0;
  m_passes.outgoing = [&] {
    inPass = true;
    WaitFor([&] { return release.load(); });
    Event("outgoing");
  };
  m_passes.incoming = [this] { Event("incoming"); };
  service::SetPassesForTesting(&m_passes);
  m_thread = std::thread([this] { m_exit = ServiceThreadProc(&m_params); });
  ASSERT_TRUE(WaitFor([&] { return inPass.load(); }));
  EXPECT_TRUE(m_params.m_bBusy);
  m_params.m_gate.Pause();
  release = true;
  ASSERT_TRUE(WaitFor([&] { return !m_params.m_bBusy; }));
  ASSERT_TRUE(WaitFor([&] { return m_params.m_gate.IsHeld(); }));
  EXPECT_EQ(m_passCount, 2);  // the incoming pass still ran
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(m_tones.Count(600), 1u);  // interval 0, yet no new cycle while paused
  m_params.m_gate.Resume();
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 2; }));
}

// A new interval confirmed while paused leaves the sleep under way unchanged and applies from
// the next sleep.
TEST_F(CycleFixture, IntervalConfirmedWhilePausedAppliesFromTheNextSleep) {
  m_minute = 500ms;
  SetUp();
  Start(2);  // a second
  ASSERT_TRUE(WaitFor([&] { return m_passCount >= 2 && !m_params.m_bBusy; }));
  // The sleep begins after the incoming pass returns: its end is the earliest start of the sleep.
  const Clock::time_point sleepStart = m_incomingEnd;
  m_params.m_gate.Pause();
  ASSERT_TRUE(WaitFor([&] { return m_params.m_gate.IsHeld(); }));
  m_params.m_nInterval = 0;  // the window writes settings only while the thread is held
  m_params.m_gate.Resume();
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 2; }));
  EXPECT_GE(Clock::now() - sleepStart, 1000ms);  // the first sleep kept its length
  // From then on back-to-back cycles.
  ASSERT_TRUE(WaitFor([&] { return m_tones.Count(600) >= 12; }, 5s));
}

// The window's side of the pause, over and over at random moments: it asks for the pause and
// then reads the busy flag; when clear, it counts the thread as stopped at once. The thread must
// then never enter a pass until the resume: no gap between the flag test and the pause.
TEST_F(CycleFixture, NoPassRunsAfterAPauseThatSawTheThreadIdle) {
  std::atomic<bool> windowHoldsPause{false};
  std::atomic<int> violations{0};
  const StopOnExit stop(*this);
  m_params.m_nInterval = 0;
  m_passes.outgoing = [&] {
    if (windowHoldsPause) ++violations;
    ++m_passCount;
  };
  m_passes.incoming = {};  // left out
  service::SetPassesForTesting(&m_passes);
  m_thread = std::thread([this] { m_exit = ServiceThreadProc(&m_params); });
  int pausesTaken = 0;
  // At least 3000 rounds, and on a loaded machine as many more as the thread needs to get through
  // the gate into 50 passes between them: every eighth resume lasts a little longer.
  const auto deadline = Clock::now() + 30s;
  for (int round = 0; round < 3000 || (m_passCount < 50 && Clock::now() < deadline); ++round) {
    m_params.m_gate.Pause();
    if (!m_params.m_bBusy) {
      windowHoldsPause = true;
      ++pausesTaken;
      std::this_thread::yield();
      windowHoldsPause = false;
    }
    m_params.m_gate.Resume();
    if (round % 8 == 0) std::this_thread::sleep_for(50us);
    else std::this_thread::yield();
  }
  StopThread();
  EXPECT_EQ(violations, 0);
  EXPECT_GT(pausesTaken, 0);
  EXPECT_GT(m_passCount, 0);
}

TEST_F(CycleFixture, ShutdownWhilePausedEndsTheThreadWithZero) {
  Start(1000);
  ASSERT_TRUE(WaitFor([&] { return m_passCount >= 2 && !m_params.m_bBusy; }));
  m_params.m_gate.Pause();
  ASSERT_TRUE(WaitFor([&] { return m_params.m_gate.IsHeld(); }));
  StopThread();
  EXPECT_EQ(m_exit, 0);
}

struct TempCase {
  const char* temp;
  const char* tmpdir;
  std::string expected;
  const char* why;
};

TEST(TempDirectory, OneSeparatorAppendedAndAPrivateFallbackWhereTempIsUnset) {
  testenv::ScratchDir home;
  const std::string privateDir = (home / ".local/state/tralvik").string() + "/";
  const TempCase cases[] = {
      {"/var/tmp", nullptr, "/var/tmp/", "the value with one separator"},
      {"/var/tmp/", nullptr, "/var/tmp//", "a value ending in the separator still gets one more"},
      {"/var/tmp", "/other", "/var/tmp/", "TEMP wins over TMPDIR"},
      {nullptr, "/run/user/1000", "/run/user/1000/", "unset: the system's temporary directory"},
      {"", "/run/user/1000", "/run/user/1000/", "empty counts as unset"},
      {nullptr, nullptr, privateDir, "neither set: the user's own directory, never /tmp nor the root"},
      {"", "", privateDir, "both empty"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service::TempDirectoryFrom(c.temp, c.tmpdir, nullptr, home.path().c_str()), c.expected) << c.why;
  EXPECT_TRUE(std::filesystem::is_directory(privateDir));
}

}  // namespace
