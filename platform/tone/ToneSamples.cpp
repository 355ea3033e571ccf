#include "platform/tone/ToneSamples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tone {

namespace {
constexpr double kAmplitude = 0.3 * 32767;  // loud enough to notice, not to startle
constexpr unsigned kFadeMs = 5;
}  // namespace

std::vector<std::int16_t> SineSamples(unsigned frequency, unsigned duration, unsigned rate) {
  const std::size_t count = static_cast<std::size_t>(rate) * duration / 1000;
  std::vector<std::int16_t> samples(count);
  if (count == 0 || rate == 0) return samples;
  const std::size_t fade = std::min<std::size_t>(static_cast<std::size_t>(rate) * kFadeMs / 1000, count / 2);
  const double step = 2 * std::numbers::pi * frequency / rate;
  for (std::size_t i = 0; i < count; ++i) {
    double gain = 1.0;
    if (fade > 0) {
      const std::size_t edge = std::min(i, count - 1 - i);
      if (edge < fade) gain = static_cast<double>(edge) / fade;
    }
    samples[i] = static_cast<std::int16_t>(std::lround(kAmplitude * gain * std::sin(step * static_cast<double>(i))));
  }
  return samples;
}

}  // namespace tone
