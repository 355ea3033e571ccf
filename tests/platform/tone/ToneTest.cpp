#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/tone/AlsaToneDevice.h"
#include "platform/tone/RecordingToneDevice.h"
#include "platform/tone/Tone.h"
#include "platform/tone/ToneSamples.h"

namespace {

// The frequency of a sampled wave from its sign changes: the time between the first and the
// last crossing (interpolated between samples) holds (crossings - 1) half periods.
double MeasuredFrequency(const std::vector<std::int16_t>& s, unsigned rate) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const double a = s[i - 1], b = s[i];
    if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) {
      if (a == b) continue;
      crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
  }
  if (crossings.size() < 2) return 0;
  const double seconds = (crossings.back() - crossings.front()) / rate;
  return static_cast<double>(crossings.size() - 1) / 2 / seconds;
}

struct ToneCase {
  unsigned frequency, duration;
  const char* use;
};

class ToneSamplesTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneSamplesTest, HasTheLengthAndFrequencyAsked) {
  const auto [frequency, duration, use] = GetParam();
  const auto samples = tone::SineSamples(frequency, duration);
  EXPECT_EQ(samples.size(), tone::kSampleRate * duration / 1000) << use;
  EXPECT_NEAR(MeasuredFrequency(samples, tone::kSampleRate), frequency, frequency * 0.005) << use;
  // Audible, yet not clipped.
  int peak = 0;
  for (auto v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 3000) << use;
  EXPECT_LT(peak, 32767) << use;
  // Starts and ends near silence, so the speaker does not click.
  EXPECT_LT(std::abs(samples.front()), 200) << use;
  EXPECT_LT(std::abs(samples.back()), 200) << use;
}

INSTANTIATE_TEST_SUITE_P(Signals, ToneSamplesTest,
                         ::testing::Values(ToneCase{600, 100, "start of every cycle"},
                                           ToneCase{800, 50, "refused status write"},
                                           ToneCase{900, 50, "refused counter write"}));

TEST(ToneSamples, EmptyForZeroLength) { EXPECT_TRUE(tone::SineSamples(600, 0).empty()); }

TEST(Tone, BeepGoesToTheInstalledDeviceInOrder) {
  {
    RecordingToneDevice recorder;
    Beep(600, 100);
    Beep(800, 50);
    Beep(800, 50);
    EXPECT_EQ(recorder.Tones(), (std::vector<RecordedTone>{{600, 100}, {800, 50}, {800, 50}}));
    EXPECT_EQ(recorder.Count(800), 2u);
    recorder.Clear();
    EXPECT_TRUE(recorder.Tones().empty());
  }
  // The recorder uninstalled itself: a second one sees only its own tones.
  RecordingToneDevice second;
  Beep(900, 50);
  EXPECT_EQ(second.Tones(), (std::vector<RecordedTone>{{900, 50}}));
}

// On a machine without a sound device (as in CI) the tone is skipped without a word; with one,
// it is played. Either way nothing is printed.
TEST(Tone, AlsaDeviceSaysNothing) {
  AlsaToneDevice alsa;
  ::testing::internal::CaptureStderr();
  alsa.Play(600, 100);
  alsa.Play(600, 100);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
