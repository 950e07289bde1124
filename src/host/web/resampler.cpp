/*
 * Turns batches of stereo floats into 16-bit frames at another rate. Each frame in is low-passed
 * if the rate falls, then closes an interval with the frame before it, where the frames out are
 * interpolated. Filter history, last frame and position outlive the call, so batches must come in
 * order.
 */
#include "host/web/resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc98 {

namespace {

// Filter overshoot beyond full scale is clipped here, before the narrowing.
int16_t pcm16(double v) { return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

}  // namespace

double Resampler::Section::run(int channel, double x) {
  double y = b0 * x + b1 * x1[channel] + b2 * x2[channel] - a1 * y1[channel] - a2 * y2[channel];
  x2[channel] = x1[channel];
  x1[channel] = x;
  y2[channel] = y1[channel];
  y1[channel] = y;
  return y;
}

// Zero rates make the next convert call design, which also empties the filter history.
void Resampler::reset() {
  started_ = false;
  from_hz_ = to_hz_ = 0;
}

void Resampler::design(double from_hz, double to_hz) {
  from_hz_ = from_hz;
  to_hz_ = to_hz;
  filtering_ = to_hz < from_hz;
  // The four sections of an eighth-order Butterworth low-pass (their Q), each in the bilinear
  // transform's cookbook form.
  const double kQ[kSections] = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
  double w0 = 2 * std::numbers::pi * 0.45 * to_hz / from_hz;
  for (int s = 0; s < kSections; ++s) {
    double alpha = std::sin(w0) / (2 * kQ[s]), c = std::cos(w0), a0 = 1 + alpha;
    sections_[s] = Section{};
    sections_[s].b0 = (1 - c) / 2 / a0;
    sections_[s].b1 = (1 - c) / a0;
    sections_[s].b2 = (1 - c) / 2 / a0;
    sections_[s].a1 = -2 * c / a0;
    sections_[s].a2 = (1 - alpha) / a0;
  }
}

void Resampler::convert(const float* left, const float* right, size_t count, double from_hz, double to_hz,
                        std::vector<StereoFrame>& out) {
  if (from_hz != from_hz_ || to_hz != to_hz_) design(from_hz, to_hz);
  double step = from_hz / to_hz;
  for (size_t i = 0; i < count; ++i) {
    float l = left[i], r = right[i];
    if (filtering_) {
      double fl = l, fr = r;
      for (Section& section : sections_) {
        fl = section.run(0, fl);
        fr = section.run(1, fr);
      }
      l = float(fl);
      r = float(fr);
    }
    // The first frame only opens an interval; it comes out once the second arrives.
    if (!started_) {
      started_ = true;
      position_ = 0;
    } else {
      // The frames out between the last frame in and this one.
      for (; position_ < 1.0; position_ += step) {
        double t = position_;
        out.push_back({pcm16(left_ + t * (l - left_)), pcm16(right_ + t * (r - right_))});
      }
      // From 48,000 to 16,000 Hz the step is 3: after a frame out the position is 3, then falls to
      // 2, 1 and 0 over three frames in, so one in three gives output.
      position_ -= 1.0;
    }
    left_ = l;
    right_ = r;
  }
}

}  // namespace pc98
