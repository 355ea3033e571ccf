// The samples of one tone, apart from any device so that a test can measure them.
#pragma once

#include <cstdint>
#include <vector>

namespace tone {

inline constexpr unsigned kSampleRate = 44100;  // Hz, mono, signed 16-bit

// A sine wave of frequency Hz lasting duration ms at rate samples per second: exactly
// rate * duration / 1000 samples (rounded down). The first and last few milliseconds fade in and
// out so that the speaker does not click; the fade leaves the period of the wave untouched.
std::vector<std::int16_t> SineSamples(unsigned frequency, unsigned duration, unsigned rate = kSampleRate);

}  // namespace tone
