#include "platform/tone/RecordingToneDevice.h"

#include <algorithm>

RecordingToneDevice::RecordingToneDevice() { SetToneDevice(this); }

RecordingToneDevice::~RecordingToneDevice() { SetToneDevice(nullptr); }

void RecordingToneDevice::Play(unsigned frequency, unsigned duration) {
  std::lock_guard lock(m_mutex);
  m_tones.push_back({frequency, duration});
}

std::vector<RecordedTone> RecordingToneDevice::Tones() const {
  std::lock_guard lock(m_mutex);
  return m_tones;
}

std::size_t RecordingToneDevice::Count(unsigned frequency) const {
  std::lock_guard lock(m_mutex);
  return static_cast<std::size_t>(
      std::count_if(m_tones.begin(), m_tones.end(), [&](const RecordedTone& t) { return t.frequency == frequency; }));
}

void RecordingToneDevice::Clear() {
  std::lock_guard lock(m_mutex);
  m_tones.clear();
}
