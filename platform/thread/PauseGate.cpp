#include "platform/thread/PauseGate.h"

void PauseGate::Pause() {
  std::lock_guard lock(m_mutex);
  m_paused = true;
  m_changed.notify_all();
}

void PauseGate::Resume() {
  std::lock_guard lock(m_mutex);
  m_paused = false;
  m_changed.notify_all();
}

void PauseGate::Shutdown() {
  std::lock_guard lock(m_mutex);
  m_shutdown = true;
  m_changed.notify_all();
}

bool PauseGate::IsPauseRequested() const {
  std::lock_guard lock(m_mutex);
  return m_paused;
}

bool PauseGate::IsHeld() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

bool PauseGate::IsAsleep() const {
  std::lock_guard lock(m_mutex);
  return m_asleep;
}

bool PauseGate::Checkpoint() {
  std::unique_lock lock(m_mutex);
  while (m_paused && !m_shutdown) {
    m_held = true;
    m_changed.wait(lock);
  }
  m_held = false;
  return !m_shutdown;
}

bool PauseGate::SleepUntil(Clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_shutdown) break;
    if (m_paused) {
      // Held for as long as the pause lasts; the deadline keeps running meanwhile, so a
      // deadline that passed during the pause ends the sleep as soon as the pause is lifted.
      m_held = true;
      m_changed.wait(lock);
      continue;
    }
    m_held = false;
    if (Clock::now() >= deadline) break;
    m_asleep = true;
    m_changed.wait_until(lock, deadline);
    m_asleep = false;
  }
  m_held = false;
  return !m_shutdown;
}
