// The tone device of a real machine: plays through ALSA's default PCM device.
#pragma once

#include "platform/tone/Tone.h"

class AlsaToneDevice : public ToneDevice {
 public:
  // Opens the device afresh for every tone, so that a device that appears or goes away while
  // the program runs is simply used or not. Silent, without a word, where none can be opened.
  void Play(unsigned frequency, unsigned duration) override;
};
