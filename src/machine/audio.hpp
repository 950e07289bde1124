// What the sound devices exchange with the host: stereo 16-bit frames. The devices call the
// output with the frames their DAC consumed and the input for the frames their ADC takes;
// the host decides where they go (an SDL device, a WAV file, a test's vector).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

struct StereoFrame {
  int16_t left = 0;
  int16_t right = 0;
};

// The true rates of the board's rate codes, times 8 so that each is a whole number
// (44100, 33075, 22050, 16537.5, 11025, 8268.75, 5512.5, 4134.375 Hz).
constexpr uint32_t kRateCodeHzTimes8[8] = {352800, 264600, 176400, 132300, 88200, 66150, 44100, 33075};
// The rates the program names the codes by (what a WAV file of the output says).
constexpr uint32_t kRateCodeNominalHz[8] = {44100, 33080, 22050, 16540, 11030, 8270, 5520, 4130};

// What a mixer attenuation (0 loudest .. 15 silent) leaves of a signal: 3 dB a step, and
// nothing at 15.
inline float attenuation_gain(uint8_t attenuation) {
  if (attenuation >= 15) return 0.0f;
  float g = 1.0f;
  for (uint8_t i = 0; i < attenuation; ++i) g *= 0.70794578f;  // -3 dB
  return g;
}

// Which device played the frames (each has its own mixer).
enum class AudioSource : uint8_t { board86 = 0, av_driver = 1 };

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Frames played at rate code `rate_code`, in order, before any mixer.
  virtual void play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) = 0;
  // The device stopped playing (every frame it played has been given): an output that holds
  // frames back, as a rate converter does, lets them out now.
  virtual void playback_stopped() {}
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The next frame the microphone or line gives, for a recording at `rate_code` (only
  // called while something records).
  virtual StereoFrame take_frame(uint8_t rate_code) = 0;
  // A recording begins: nothing the input heard before it belongs to it.
  virtual void recording_started() {}
  // The recording has ended: the input may stop listening until the next one.
  virtual void recording_stopped() {}
};

}  // namespace pc98
