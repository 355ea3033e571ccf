// What the service benchmarks share about their own process: its peak memory, and a tone device
// that stays silent so that the cycle's tones cost nothing.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/tone/Tone.h"

namespace bench {

// The process's peak resident memory (VmHWM) in kB; -1 where /proc does not tell.
inline long PeakMemoryKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Starts a new peak from the memory the process holds now.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

class SilentTone : public ToneDevice {
 public:
  void Play(unsigned, unsigned) override {}
};

}  // namespace bench
