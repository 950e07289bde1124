// Sound from one rate to another, batch after batch, as the page's microphone reaches a
// recording: linear interpolation, its phase kept from one batch to the next (a boundary
// neither repeats nor drops a frame). Going down in rate, a low-pass (eighth-order
// Butterworth at 45 % of the new rate) first takes out what would fold back as noise.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/audio.hpp"

namespace pc98 {

class Resampler {
 public:
  // The next batch starts a new sound.
  void reset();
  // Appends to `out` the frames at `to_hz` that these `count` frames at `from_hz` (-1.0 to
  // 1.0) complete.
  void convert(const float* left, const float* right, size_t count, double from_hz, double to_hz,
               std::vector<StereoFrame>& out);

 private:
  // One second-order section of the low-pass, direct form I, for both channels.
  struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    double run(int channel, double x);
  };
  void design(double from_hz, double to_hz);

  bool started_ = false;
  float left_ = 0, right_ = 0;  // the last frame in
  double position_ = 0;         // of the next frame out, in frames in after the last one
  double from_hz_ = 0, to_hz_ = 0;
  bool filtering_ = false;
  static constexpr int kSections = 4;
  Section sections_[kSections];
};

}  // namespace pc98
