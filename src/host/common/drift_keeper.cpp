/*
 * Decides how many frames a batch should become from a smoothed ring level, and resamples the
 * batch to that count. The average carries over from call to call until a restart.
 */
#include "host/common/drift_keeper.hpp"

#include <cmath>

namespace pc98 {

namespace {
constexpr size_t kMaxChangePerFrames = 50;  // 2%
constexpr double kSmoothing = 0.05;         // the level swings by a callback's worth each time
constexpr size_t kLeastBatch = 16;          // shorter batches pass unchanged
}  // namespace

size_t DriftKeeper::adjusted_count(size_t count, size_t ring_level) {
  if (!started_) {
    average_ = double(ring_level);
    started_ = true;
  }
  // Moves a twentieth of the way to the new level: from 1000, a reading of 1100 gives 1005. Short
  // batches count here too, though they pass unchanged.
  average_ += kSmoothing * (double(ring_level) - average_);
  if (count < kLeastBatch) return count;
  size_t change = count / kMaxChangePerFrames;
  // A batch of 800 changes by 16 frames, one of 16 to 99 by a single frame.
  if (change == 0) change = 1;
  if (average_ < double(low_)) return count + change;
  if (average_ > double(high_)) return count - change;
  return count;
}

void stretch_frames(const StereoFrame* frames, size_t count, size_t out_count,
                    std::vector<StereoFrame>& out) {
  out.resize(out_count);
  if (out_count == 0 || count == 0) return;
  // Apart because out_count - 1 is a divisor below.
  if (count == 1 || out_count == 1) {
    for (size_t i = 0; i < out_count; ++i) out[i] = frames[i * count / out_count];
    return;
  }
  // Position i of the output reads the input at i * (count - 1) / (out_count - 1).
  for (size_t i = 0; i < out_count; ++i) {
    size_t num = i * (count - 1);
    size_t at = num / (out_count - 1);
    size_t frac = num % (out_count - 1);
    // The last output frame lands here with at = count - 1, so frames[at + 1] is not read past the
    // end.
    if (frac == 0) {
      out[i] = frames[at];
      continue;
    }
    double t = double(frac) / double(out_count - 1);
    const StereoFrame& a = frames[at];
    const StereoFrame& b = frames[at + 1];
    out[i] = {int16_t(std::lround(a.left + t * (b.left - a.left))),
              int16_t(std::lround(a.right + t * (b.right - a.right)))};
  }
}

}  // namespace pc98
