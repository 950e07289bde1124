// Keeps an output ring near its cushion when the audio device's clock and the machine's
// differ. The machine makes frames by the host's monotonic clock; a device plays them by its
// own crystal (a few ppm off) or, with SDL's dummy driver, by rounded sleeps (about 1.6%
// fast). Left alone, the ring slowly runs dry (a gap every so often) or fills up (frames
// dropped). Each batch of frames is stretched or shrunk by at most 2% when the ring's
// average level leaves its band: a pitch change too small to hear, and no gap.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/audio.hpp"

namespace pc98 {

class DriftKeeper {
 public:
  // The ring level is kept between low and high (frames).
  DriftKeeper(size_t low_frames, size_t high_frames) : low_(low_frames), high_(high_frames) {}

  // How many frames a batch of `count` should become, given the ring's level now.
  size_t adjusted_count(size_t count, size_t ring_level);
  // Resets the average: the ring starts again from its cushion (after a gap, or a new stream).
  void restart() { started_ = false; }

 private:
  size_t low_, high_;
  double average_ = 0;
  bool started_ = false;
};

// `count` frames resampled linearly to `out_count` frames (first and last kept).
void stretch_frames(const StereoFrame* frames, size_t count, size_t out_count, std::vector<StereoFrame>& out);

}  // namespace pc98
