// Tones: the unattended service's only signals.
//
// Beep plays a sine tone synchronously, like the original kernel call, through the installed
// ToneDevice. The default device plays through ALSA and stays silent where no sound device can
// be opened. Tests install a recording device instead.
#pragma once

class ToneDevice {
 public:
  virtual ~ToneDevice() = default;
  // Plays frequency (Hz) for duration (ms) and returns when it has finished. Never throws.
  virtual void Play(unsigned frequency, unsigned duration) = 0;
};

// Installs the device that Beep uses; null restores the default (ALSA). Not owned. Call it
// while no thread is sounding a tone.
void SetToneDevice(ToneDevice* device);

void Beep(unsigned frequency, unsigned duration);
