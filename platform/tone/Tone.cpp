#include "platform/tone/Tone.h"

#include <atomic>

#include "platform/tone/AlsaToneDevice.h"

namespace {

AlsaToneDevice g_alsa;
std::atomic<ToneDevice*> g_device{nullptr};

}  // namespace

void SetToneDevice(ToneDevice* device) { g_device.store(device); }

void Beep(unsigned frequency, unsigned duration) {
  ToneDevice* device = g_device.load();
  (device ? *device : static_cast<ToneDevice&>(g_alsa)).Play(frequency, duration);
}
