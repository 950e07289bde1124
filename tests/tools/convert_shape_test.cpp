// The width and channels a track gets: the converter's pieces alone, then as a user runs it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/render.hpp"
#include "convert/shape.hpp"
#include "support/file_bytes.hpp"
#include "tools/convert_harness.hpp"

namespace {

using convert::MonoFrom;
using convert::Quantizer;
using convert::Shape;
using quivar_test::ConvertTest;

// The four floats serve as two stereo frames, as the start of a mono source, or as one frame of
// four channels, depending on in_channels. The expected values compare exactly because each is a
// binary fraction: the mix of the first stereo frame is (0.5 - 0.25) / 2 = 0.125, and the mean of
// all four is 1.25 / 4 = 0.3125.
TEST(ConvertChannelsTest, MonoAndStereoAreMadeAsAsked) {
  const float stereo[] = {0.5f, -0.25f, 1.0f, 0.0f};
  struct Case {
    uint16_t in_channels, channels;
    MonoFrom from;
    std::vector<float> out;
  } cases[] = {
      {2, 1, MonoFrom::mix, {0.125f, 0.5f}},
      {2, 1, MonoFrom::left, {0.5f, 1.0f}},
      {2, 1, MonoFrom::right, {-0.25f, 0.0f}},
      {2, 2, MonoFrom::mix, {0.5f, -0.25f, 1.0f, 0.0f}},
      {1, 2, MonoFrom::mix, {0.5f, 0.5f, -0.25f, -0.25f}},  // the first two frames of a mono source
      {4, 1, MonoFrom::mix, {0.3125f}},                     // the mean of all four
      {4, 2, MonoFrom::mix, {0.5f, -0.25f}},                // the first two of four
  };
  for (const Case& c : cases) {
    Shape s;
    s.channels = c.channels;
    s.mono_from = c.from;
    // The frame count comes from the expected output, so a case must list whole output frames and
    // ask for no more input than the four floats: 1 to 2 channels gives 4 / 2 = 2 frames and reads
    // two floats, while 4 to 1 gives one frame and reads all four.
    size_t frames = c.out.size() / c.channels;
    std::vector<float> out(c.out.size());
    convert::map_channels(stereo, frames, c.in_channels, s, out.data());
    EXPECT_EQ(out, c.out) << c.in_channels << " to " << c.channels;
  }
}

TEST(ConvertQuantizerTest, WithoutDitherSamplesRoundToTheNearestStep) {
  // Full scale is 32768 steps, so 0.5 becomes 16384 and 1.0 lands one past the top of int16_t and
  // is held at 32767. The last two inputs sit off a step on either side of zero: 100.4 goes to 100
  // and -100.6 to -101.
  const float in[] = {0.0f, 0.5f, -1.0f, 1.0f, 2.5f, -3.0f, 100.4f / 32768, -100.6f / 32768};
  std::vector<uint8_t> out;
  Quantizer(16, false).put(in, std::size(in), out);
  const int16_t want[] = {0, 16384, -32768, 32767, 32767, -32768, 100, -101};  // clipped, not wrapped
  ASSERT_EQ(out.size(), 2 * std::size(want));
  // Samples come out low byte first. The cast to int16_t brings back the sign: bytes 0x00 0x80
  // join to 0x8000, which is -32768.
  for (size_t i = 0; i < std::size(want); ++i)
    EXPECT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), want[i]) << i;
  out.clear();
  // Only the first four inputs are used: 0.5 is 64 steps above the middle value 0x80, hence 0xC0,
  // and 1.0 would be 256, so it is held at 0xFF.
  Quantizer(8, false).put(in, 4, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0xC0, 0x00, 0xFF}));  // WAVE's unsigned bytes
}

// Triangular dither of one step each way: the error stays under 1.5 steps, averages to
// nothing and has the power of the dither and the rounding together (1/6 + 1/12 step^2).
TEST(ConvertQuantizerTest, DitherIsTriangularAndUnbiased) {
  // The sine peaks at 0.7 * 128 = 89.6 steps, so even with 1.5 steps of error nothing clips;
  // clipping would bias the error and spoil the statistics below.
  std::vector<float> in(200000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(double(i) * 0.001) * 0.7);
  std::vector<uint8_t> out;
  Quantizer(8, true).put(in.data(), in.size(), out);
  double sum = 0, square = 0, worst = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    // The error is counted in 8-bit steps: 128 is taken off the unsigned byte, and the input is
    // scaled by 128 steps to full scale.
    double e = (double(out[i]) - 128) - double(in[i]) * 128;
    sum += e, square += e * e, worst = std::max(worst, std::fabs(e));
  }
  EXPECT_LT(worst, 1.5);
  EXPECT_NEAR(sum / double(in.size()), 0.0, 0.01);
  EXPECT_NEAR(square / double(in.size()), 0.25, 0.01);
}

// Reads a whole file through libsndfile as interleaved 16-bit samples. A file that does not open
// records a test failure and gives an empty vector, with *channels left as it was.
std::vector<int16_t> samples16(const std::string& path, int* channels = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<int16_t> s;
  if (!f) {
    ADD_FAILURE() << path;
    return s;
  }
  s.resize(size_t(info.frames * info.channels));
  sf_readf_short(f, s.data(), info.frames);
  sf_close(f);
  if (channels) *channels = info.channels;
  return s;
}

TEST_F(ConvertTest, ChannelsAndWidthAreTheUsersChoice) {
  // Each side has its own pitch, so a swapped or mixed channel cannot pass for the right one.
  ASSERT_TRUE(make("sox -n -r 22050 -b 16 -c 2 st.flac synth 0.5 sine 300 sine 700 gain -3"));
  ASSERT_TRUE(make("sox -n -r 22050 -b 16 -c 1 mono.flac synth 0.5 sine 300 gain -3"));
  std::vector<int16_t> st = samples16(path("st.flac")), mono = samples16(path("mono.flac"));
  size_t frames = st.size() / 2;

  int channels = 0;
  ASSERT_EQ(run({"--channels", "1", "st.flac", "mix.wav"}), 0) << err_;
  std::vector<int16_t> mix = samples16(path("mix.wav"), &channels);
  ASSERT_EQ(channels, 1);
  ASSERT_EQ(mix.size(), frames);
  // Doubling the mix avoids halving an odd sum: for 3 and 4 the sum is 7, and a mix of either 3 or
  // 4 is within 1 of it when doubled.
  for (size_t i = 0; i < frames; ++i) ASSERT_LE(std::abs(2 * mix[i] - (st[2 * i] + st[2 * i + 1])), 1) << i;

  for (const char* side : {"left", "right"}) {
    ASSERT_EQ(run({"--mono-from", side, "st.flac", "side.wav"}), 0) << err_;
    std::vector<int16_t> one = samples16(path("side.wav"), &channels);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(one.size(), frames);
    size_t offset = std::string(side) == "left" ? 0 : 1;
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(one[i], st[2 * i + offset]) << side << " " << i;
  }

  ASSERT_EQ(run({"--channels", "2", "mono.flac", "dup.wav"}), 0) << err_;
  std::vector<int16_t> dup = samples16(path("dup.wav"), &channels);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(dup.size(), 2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i)
    ASSERT_TRUE(dup[2 * i] == mono[i] && dup[2 * i + 1] == mono[i]) << i;

  // 8 bits, dithered: within 1.5 steps of 256, and not merely rounded.
  ASSERT_EQ(run({"--bits", "8", "mono.flac", "narrow.wav"}), 0) << err_;
  std::string narrow = read("narrow.wav");
  // One byte a sample follows the 44 header bytes, and RIFF pads an odd chunk to an even length:
  // 11025 samples make 44 + 11025 + 1 bytes.
  ASSERT_EQ(narrow.size(), 44 + mono.size() + (mono.size() & 1));
  size_t not_rounded = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    int q = int(uint8_t(narrow[44 + i])) - 128;
    ASSERT_LT(std::abs(q * 256 - mono[i]), 384) << i;
    // Plain rounding would match here for every sample, so the count shows that dither was really
    // applied.
    if (q != int(std::lrint(mono[i] / 256.0))) ++not_rounded;
  }
  EXPECT_GT(not_rounded, mono.size() / 10);
}

// A WAV the editor reads converts through the editor alone without options; with them, or
// for a PVI, it is brought to the asked shape.
TEST_F(ConvertTest, AnEditorWaveTakesOptionsAndPviNeedsNone) {
  // The two sides carry different ramps, so the left one can be recognised below. At i = 3999 they
  // reach 27993 and -19995, which still fit in 16 bits.
  std::string data;
  for (int i = 0; i < 4000; ++i)
    data += quivar_test::le16(uint16_t(i * 7)) + quivar_test::le16(uint16_t(-i * 5));
  write("native.wav", quivar_test::wave_bytes(2, 16, 22050, data));
  ASSERT_EQ(run({"native.wav", "copy.wav"}), 0) << err_;
  EXPECT_TRUE(read("copy.wav") == read("native.wav"));
  ASSERT_EQ(run({"--mono-from", "left", "native.wav", "left.wav"}), 0) << err_;
  std::vector<int16_t> left = samples16(path("left.wav"));
  ASSERT_EQ(left.size(), 4000u);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(left[size_t(i)], int16_t(i * 7)) << i;
  ASSERT_EQ(run({"native.wav", "voice.pvi"}), 0) << err_;
  ASSERT_EQ(run({"--info", "voice.pvi"}), 0) << err_;
  EXPECT_NE(out_.find("   1  PVI_0000   8 bit  mono    16540 Hz"), std::string::npos) << out_;
  ASSERT_TRUE(make("sox -n -r 44100 -b 16 -c 2 st.wav synth 0.3 sine 300"));
  ASSERT_EQ(run({"st.wav", "st.pvi"}), 0) << err_;
  // Cut short: as the editor loads it the rest is silent; converted, it ends where the file does.
  std::string cut = read("native.wav").substr(0, 44 + 4000);
  write("cut.wav", cut);
  ASSERT_EQ(run({"--channels", "1", "cut.wav", "cut_mono.wav"}), 0) << err_;
  EXPECT_EQ(err_,
            "quivar-convert: warning: cut.wav declares 16000 bytes of samples but holds 4000 of them; the "
            "converted track ends where they do\n");
  // A stereo 16-bit frame is 4 bytes, so the 4000 bytes kept are 1000 frames, and one channel of
  // them is 1000 samples.
  EXPECT_EQ(samples16(path("cut_mono.wav")).size(), 1000u);
}

}  // namespace
