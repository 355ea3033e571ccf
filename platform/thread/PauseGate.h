// The pause gate: how the control window pauses and resumes the service thread.
//
// POSIX has no safe way to freeze another thread at an arbitrary point, so a pause takes effect
// at the service thread's safe points only: while it sleeps between cycles and before it starts
// a cycle. A pass is never frozen half-way.
//
// Pause, Resume and Shutdown are called by the control side; Checkpoint and SleepUntil by the
// service thread only. All members are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class PauseGate {
 public:
  using Clock = std::chrono::steady_clock;

  // Requests a pause; the service thread stops at its next safe point.
  void Pause();
  void Resume();
  // Makes the service thread leave at its next safe point (even while paused); final.
  void Shutdown();
  bool IsPauseRequested() const;
  // True while the service thread is held at a safe point by a pause.
  bool IsHeld() const;
  // True while the service thread sleeps in SleepUntil towards its deadline (not held).
  bool IsAsleep() const;

  // Service thread: waits while a pause is requested. False once shut down.
  bool Checkpoint();
  // Service thread: waits until deadline. A pause does not shorten the wait; a deadline that
  // passes during a pause ends the wait at the resume. False once shut down.
  bool SleepUntil(Clock::time_point deadline);

 private:
  mutable std::mutex m_mutex;  // guards the four flags
  std::condition_variable m_changed;
  bool m_paused = false;
  bool m_held = false;
  bool m_asleep = false;
  bool m_shutdown = false;
};
