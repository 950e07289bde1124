// The page's microphone to a recording's rate: the rate and the pitch kept, batches that join
// without a seam, and what lies above the new rate's half taken out instead of folding back.
#include "host/web/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using pc98::Resampler;
using pc98::StereoFrame;

std::vector<float> sine(double hz, double rate, size_t count, double amplitude = 0.5) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i)
    v[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  return v;
}

double rms(const std::vector<StereoFrame>& frames, size_t from) {
  double sum = 0;
  for (size_t i = from; i < frames.size(); ++i) sum += double(frames[i].left) * frames[i].left;
  return std::sqrt(sum / double(frames.size() - from)) / 32767.0;
}

// In batches of `batch` frames (the page's blocks).
std::vector<StereoFrame> convert(const std::vector<float>& left, const std::vector<float>& right,
                                 size_t batch, double from_hz, double to_hz) {
  Resampler r;
  std::vector<StereoFrame> out;
  for (size_t at = 0; at < left.size(); at += batch)
    r.convert(left.data() + at, right.data() + at, std::min(batch, left.size() - at), from_hz, to_hz, out);
  return out;
}

TEST(ResamplerTest, ATonesPitchAndLevelAtEveryRecordingRate) {
  const double kFrom[] = {48000, 44100, 22050};
  const double kTo[] = {44100, 33075, 22050, 16537.5, 11025, 8268.75, 5512.5, 4134.375};
  for (double from : kFrom) {
    for (double to : kTo) {
      std::vector<float> in = sine(440, from, size_t(from));  // one second
      std::vector<StereoFrame> out = convert(in, in, 1024, from, to);
      EXPECT_NEAR(double(out.size()), to, 2.0) << from << " to " << to;
      // The rises through zero, a second's worth of them: the tone's frequency.
      int rises = 0;
      for (size_t i = 1; i < out.size(); ++i) rises += out[i - 1].left < 0 && out[i].left >= 0;
      EXPECT_NEAR(rises, 440, 2) << from << " to " << to;
      // Below the filter's corner the level stays (a sine of 0.5 has an RMS of 0.354).
      EXPECT_NEAR(rms(out, out.size() / 4), 0.354, 0.02) << from << " to " << to;
      for (const StereoFrame& f : out) ASSERT_EQ(f.left, f.right);
    }
  }
}

TEST(ResamplerTest, BatchesJoinAsOneStream) {
  std::vector<float> left = sine(1000, 48000, 9600), right = sine(300, 48000, 9600, 0.8);
  std::vector<StereoFrame> whole = convert(left, right, left.size(), 48000, 16537.5);
  for (size_t batch : {1, 7, 480, 1024}) {
    std::vector<StereoFrame> pieces = convert(left, right, batch, 48000, 16537.5);
    ASSERT_EQ(pieces.size(), whole.size()) << batch;
    for (size_t i = 0; i < whole.size(); ++i) {
      ASSERT_EQ(pieces[i].left, whole[i].left) << batch << " at " << i;
      ASSERT_EQ(pieces[i].right, whole[i].right) << batch << " at " << i;
    }
  }
}

TEST(ResamplerTest, WhatTheNewRateCannotHoldIsTakenOut) {
  // 12 kHz at 48000 Hz would fold back to 4537 Hz at 16537.5 Hz: it must stay 26 dB below
  // the level a tone the new rate holds keeps.
  std::vector<float> high = sine(12000, 48000, 48000);
  std::vector<StereoFrame> out = convert(high, high, 1024, 48000, 16537.5);
  EXPECT_LT(rms(out, out.size() / 4), 0.354 * 0.05);
}

TEST(ResamplerTest, AResetStartsANewSound) {
  std::vector<float> in = sine(440, 48000, 4800);
  Resampler r;
  std::vector<StereoFrame> first, second;
  r.convert(in.data(), in.data(), in.size(), 48000, 22050, first);
  r.reset();
  r.convert(in.data(), in.data(), in.size(), 48000, 22050, second);
  EXPECT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].left, second[i].left) << i;
}

}  // namespace
