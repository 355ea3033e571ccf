#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/thread/PauseGate.h"

namespace {

using namespace std::chrono_literals;
using Clock = PauseGate::Clock;

// Waits (bounded) until the condition holds; true when it did.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5s) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(PauseGate, CheckpointPassesUnlessPaused) {
  PauseGate gate;
  EXPECT_TRUE(gate.Checkpoint());
  EXPECT_FALSE(gate.IsHeld());
  EXPECT_FALSE(gate.IsPauseRequested());
}

TEST(PauseGate, PausedCheckpointHoldsUntilResume) {
  PauseGate gate;
  gate.Pause();
  EXPECT_TRUE(gate.IsPauseRequested());
  EXPECT_FALSE(gate.IsHeld());  // nobody has reached a safe point yet
  auto passed = std::async(std::launch::async, [&] { return gate.Checkpoint(); });
  ASSERT_TRUE(WaitFor([&] { return gate.IsHeld(); }));
  EXPECT_EQ(passed.wait_for(50ms), std::future_status::timeout);
  gate.Resume();
  EXPECT_TRUE(passed.get());
  EXPECT_FALSE(gate.IsHeld());
}

TEST(PauseGate, ShutdownReleasesEveryWaitWithFalse) {
  PauseGate gate;
  gate.Pause();
  auto held = std::async(std::launch::async, [&] { return gate.Checkpoint(); });
  ASSERT_TRUE(WaitFor([&] { return gate.IsHeld(); }));
  gate.Shutdown();
  EXPECT_FALSE(held.get());
  // Final: later safe points leave at once, paused or not.
  EXPECT_FALSE(gate.Checkpoint());
  EXPECT_FALSE(gate.SleepUntil(Clock::now() + 1h));
  gate.Resume();
  EXPECT_FALSE(gate.Checkpoint());
}

// The shutdown must wake a thread that is already asleep: one that has not yet gone to sleep
// would leave at once without any wake-up, and prove nothing.
TEST(PauseGate, ShutdownWakesASleepingThread) {
  PauseGate gate;
  auto slept = std::async(std::launch::async, [&] { return gate.SleepUntil(Clock::now() + 1h); });
  ASSERT_TRUE(WaitFor([&] { return gate.IsAsleep(); }));
  gate.Shutdown();
  ASSERT_EQ(slept.wait_for(5s), std::future_status::ready) << "the sleeping thread was not woken";
  EXPECT_FALSE(slept.get());
  EXPECT_FALSE(gate.IsAsleep());
}

TEST(PauseGate, SleepRunsToItsDeadline) {
  PauseGate gate;
  const auto deadline = Clock::now() + 100ms;
  EXPECT_TRUE(gate.SleepUntil(deadline));
  EXPECT_GE(Clock::now(), deadline);
  // A deadline already passed returns at once.
  EXPECT_TRUE(gate.SleepUntil(Clock::now() - 1s));
}

// A pause and resume inside the sleep leave its length unchanged.
TEST(PauseGate, PauseDoesNotShortenTheSleep) {
  PauseGate gate;
  const auto deadline = Clock::now() + 400ms;
  auto slept = std::async(std::launch::async, [&] { return gate.SleepUntil(deadline); });
  ASSERT_TRUE(WaitFor([&] { return gate.IsAsleep(); }));
  gate.Pause();
  ASSERT_TRUE(WaitFor([&] { return gate.IsHeld(); }));  // held at once while asleep
  gate.Resume();
  EXPECT_TRUE(slept.get());
  EXPECT_GE(Clock::now(), deadline);
}

// A deadline that passes during a pause ends the sleep when the pause is lifted, not before.
TEST(PauseGate, DeadlinePassedDuringPauseEndsTheSleepAtResume) {
  PauseGate gate;
  const auto deadline = Clock::now() + 50ms;
  gate.Pause();
  auto slept = std::async(std::launch::async, [&] { return gate.SleepUntil(deadline); });
  ASSERT_TRUE(WaitFor([&] { return gate.IsHeld(); }));
  EXPECT_EQ(slept.wait_until(deadline + 200ms), std::future_status::timeout);
  const auto resumed = Clock::now();
  gate.Resume();
  EXPECT_TRUE(slept.get());
  // Right after the resume: nothing of the original sleep is repeated.
  EXPECT_LT(Clock::now() - resumed, 2s);
}

}  // namespace
