#include "platform/tone/AlsaToneDevice.h"

#include <alsa/asoundlib.h>

#include <memory>

#include "platform/tone/ToneSamples.h"

namespace {

// ALSA prints its own complaints to stderr (for example "cannot find card 0"); an unattended
// service on a machine without sound must stay quiet, so they are dropped.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

PcmHandle OpenDefaultPcm() {
  snd_lib_error_set_handler(&DropAlsaMessage);
  snd_pcm_t* raw = nullptr;
  // Non-blocking open: a device held by another program must not hold up the service thread.
  if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  PcmHandle pcm(raw);
  if (snd_pcm_nonblock(pcm.get(), 0) < 0) return nullptr;
  if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, tone::kSampleRate,
                         1, 50000) < 0)
    return nullptr;
  return pcm;
}

}  // namespace

void AlsaToneDevice::Play(unsigned frequency, unsigned duration) {
  const auto samples = tone::SineSamples(frequency, duration);
  {
    PcmHandle pcm = OpenDefaultPcm();
    if (pcm) {
      const std::int16_t* data = samples.data();
      snd_pcm_uframes_t left = samples.size();
      // Bounded: every pass either writes frames, recovers once from an underrun, or gives up.
      for (int attempts = 0; left > 0 && attempts < 16; ++attempts) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), data, left);
        if (written < 0) {
          if (snd_pcm_recover(pcm.get(), static_cast<int>(written), 1) < 0) break;
          continue;
        }
        data += written;
        left -= static_cast<snd_pcm_uframes_t>(written);
      }
      // Synchronous like the original call: return only once the tone has been heard.
      snd_pcm_drain(pcm.get());
    }
  }
  // ALSA caches its parsed configuration globally; free it so that nothing stays behind.
  snd_config_update_free_global();
}
