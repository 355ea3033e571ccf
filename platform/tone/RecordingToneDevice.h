// A tone device for tests: records every tone (frequency, duration, order) instead of playing it.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/tone/Tone.h"

struct RecordedTone {
  unsigned frequency;
  unsigned duration;
  bool operator==(const RecordedTone&) const = default;
};

class RecordingToneDevice : public ToneDevice {
 public:
  // Installs itself as the device that Beep uses, and restores the default when destroyed.
  RecordingToneDevice();
  ~RecordingToneDevice() override;
  RecordingToneDevice(const RecordingToneDevice&) = delete;
  RecordingToneDevice& operator=(const RecordingToneDevice&) = delete;

  void Play(unsigned frequency, unsigned duration) override;

  // Safe to call while another thread plays tones.
  std::vector<RecordedTone> Tones() const;
  std::size_t Count(unsigned frequency) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;  // guards m_tones
  std::vector<RecordedTone> m_tones;
};
