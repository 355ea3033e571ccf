// The tone device of the headless program: plays nothing, and counts the tones that stand for a
// refused write-back of the identifier counters, so that the cycle's line can tell of them.
#pragma once

#include <atomic>

#include "platform/tone/Tone.h"

class SilentTones : public ToneDevice {
 public:
  // The tone of a refused MAXY write-back, which the allocation then retries.
  static constexpr unsigned kCounterRetryHz = 900;

  void Play(unsigned frequency, unsigned) override {
    if (frequency == kCounterRetryHz) m_counterRetries.fetch_add(1, std::memory_order_relaxed);
  }
  // The count since the last call.
  int TakeCounterRetries() { return m_counterRetries.exchange(0, std::memory_order_relaxed); }

 private:
  std::atomic<int> m_counterRetries{0};
};
