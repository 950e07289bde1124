// Streams an audio file into a plain 44-byte-header WAVE file of the track's shape, which
// the editor's own reader then loads: channels mapped, resampled with libsoxr (high
// quality), and quantised with TPDF dither where bits are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/audio_source.hpp"
#include "convert/shape.hpp"

namespace convert {

// Maps `frames` frames of `in_channels` floats to the shape's channels (mono as the mean,
// the left or the right channel; stereo from the first two, or mono duplicated).
void map_channels(const float* in, size_t frames, uint16_t in_channels, const Shape& shape, float* out);

// Float samples to the track's width in the WAVE encoding (8-bit unsigned, 16-bit
// little-endian), rounded to nearest, with triangular dither of +-1 step when `dither`.
// The same seed gives the same noise, so a conversion is reproducible.
class Quantizer {
 public:
  Quantizer(uint16_t bits, bool dither, uint32_t seed = 0x2545F491u)
      : bits_(bits), dither_(dither), state_(seed) {}
  void put(const float* samples, size_t n, std::vector<uint8_t>& out);

 private:
  float uniform();
  uint16_t bits_;
  bool dither_;
  uint32_t state_;
};

// Writes the WAVE file; refuses (Failure naming `label`) samples of more than `max_bytes`.
// Returns the data bytes written.
uint64_t render_to_wave(AudioSource& source, const Shape& shape, const std::string& label,
                        const std::string& wave_host_path, uint64_t max_bytes);

}  // namespace convert
