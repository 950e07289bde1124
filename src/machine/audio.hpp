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

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Frames played at rate code `rate_code`, in order.
  virtual void play(const StereoFrame* frames, size_t count, uint8_t rate_code) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The next frame the microphone or line gives (only called while something records).
  virtual StereoFrame take_frame() = 0;
};

}  // namespace pc98
