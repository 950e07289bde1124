// Gain of the whole track or a range by the vertical magnification, and the fade between two
// picked levels, on 8-bit and 16-bit, mono and stereo tracks: the samples after, the view's
// magnification after, and nothing outside the range touched.
#include "edit/commands/gain_commands.hpp"

#include <gtest/gtest.h>

#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "view/waveform_view.hpp"

namespace {

std::string samples(uint8_t bits, std::initializer_list<int> values) {
  std::string s;
  for (int v : values) {
    if (bits == 16) s += char(uint16_t(v) >> 8);
    s += char(v);
  }
  return s;
}

class GainTest : public view_test::ViewTest {
 protected:
  // On the waveform's middle row unless told otherwise.
  // A pick: column x on the zero line, unless another row is given.
  void click(int16_t x, int16_t y = kZeroRow, uint8_t b = kLeftButton) { tap(x, y, b); }
  void one_frame_per_column() {
    view.horizontal_magnification = 1;
    view.view_start = 0;
  }
  std::string track() { return work_bytes(0, current_entry().length); }
};

TEST_F(GainTest, TheWholeTrackByTheVerticalMagnification) {
  struct Case {
    uint8_t channels, bits;
    uint16_t vertical;
    std::initializer_list<int> before, after;
  } cases[] = {
      // x2.0 doubles -1 to -2 (the product -256 shifted right by 7); at x0.5 it stays -1.
      {1, 8, 256, {100, -1, -100, 50}, {127, -2, -128, 100}},
      {2, 8, 64, {100, -1, 1, -3}, {50, -1, 0, -2}},
      {1, 8, 128, {127, -128, -1, 1}, {127, -128, -1, 1}},
      {1, 16, 256, {16384, -1, -32768, 100}, {32767, -2, -32768, 200}},
      {2, 16, 64, {101, -1, 1, -3}, {50, -1, 0, -2}},
      {2, 16, 128, {32767, -32768, -1, 1}, {32767, -32768, -1, 1}},
  };
  for (const Case& c : cases) {
    std::string after_track(4, '\x40');
    make_current(samples(c.bits, c.before) + after_track, c.channels, c.bits, 3);
    current_entry().length -= 4;
    view.vertical_magnification = c.vertical;
    gain_whole_command();
    EXPECT_EQ(work_bytes(0, current_entry().length + 4), samples(c.bits, c.after) + after_track)
        << int(c.bits) << " bits at " << c.vertical;
    EXPECT_EQ(view.vertical_magnification, 128);
  }
  // An empty track: nothing happens, the magnification stays.
  make_current("", 1, 8, 3);
  view.vertical_magnification = 200;
  gain_whole_command();
  EXPECT_EQ(view.vertical_magnification, 200);
}

TEST_F(GainTest, ARangeWithItsEndFrameAndNothingElse) {
  std::string data = samples(16, {10, 10, 20, 20, 30, 30, 40, 40, 50, 50});  // stereo frames
  make_current(data, 2, 16, 3);
  one_frame_per_column();
  view.vertical_magnification = 256;
  click(1);
  click(3);
  gain_range_command();
  EXPECT_EQ(track(), samples(16, {10, 10, 40, 40, 60, 60, 80, 80, 50, 50}));
  EXPECT_EQ(view.vertical_magnification, 128);
  // Cancelled: the samples and the magnification stay.
  view.vertical_magnification = 256;
  click(1, 200, kRightButton);
  gain_range_command();
  EXPECT_EQ(track(), samples(16, {10, 10, 40, 40, 60, 60, 80, 80, 50, 50}));
  EXPECT_EQ(view.vertical_magnification, 256);
}

// A 16-bit sample of 256 scaled by f becomes 2 f: the factor of every frame can be read off.
class FadeTest : public GainTest {
 protected:
  void SetUp() override {
    GainTest::SetUp();
    fresh_track();
  }
  void fresh_track() {
    make_current(samples(16, std::vector<int>(200, 256)), 1, 16, 3);
    one_frame_per_column();
  }
  static std::string samples(uint8_t bits, const std::vector<int>& values) {
    std::string s;
    for (int v : values) {
      if (bits == 16) s += char(uint16_t(v) >> 8);
      s += char(v);
    }
    return s;
  }
  int factor_of(int frame) {
    std::string b = work_bytes(uint32_t(frame) * 2, 2);
    return int16_t(uint16_t((uint8_t(b[0]) << 8) | uint8_t(b[1]))) / 2;
  }
};

TEST_F(FadeTest, From128To0Over100FramesEitherWayRound) {
  for (bool right_to_left : {false, true}) {
    fresh_track();
    if (right_to_left) {
      click(149, 200);  // ratio 0 at frame 149
      click(50, 136);   // ratio 128 at frame 50
    } else {
      click(50, 136);
      click(149, 200);
    }
    view.vertical_magnification = 200;
    fade_command();
    EXPECT_EQ(factor_of(50), 128) << right_to_left;
    EXPECT_EQ(factor_of(100), 64);
    EXPECT_EQ(factor_of(149), 2);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(factor_of(50 + i), 128 + (-128 * i) / 100) << i;
    EXPECT_EQ(factor_of(49), 128) << "frames outside the range are untouched";
    EXPECT_EQ(factor_of(150), 128);
    EXPECT_EQ(factor_of(0), 128);
    EXPECT_EQ(factor_of(199), 128);
    EXPECT_EQ(view.vertical_magnification, 200) << "the fade leaves the magnification";
    EXPECT_EQ(host().pending(), 0u);
  }
}

TEST_F(FadeTest, OneFrameAndTheGuideLinesAndACancel) {
  click(20, 72);  // 256
  click(20, 200);
  fade_command();
  EXPECT_EQ(factor_of(20), 256) << "the same frame twice: scaled by the first ratio";
  EXPECT_EQ(factor_of(19), 128);
  EXPECT_EQ(factor_of(21), 128);
  click(30, 264);  // both on the guide lines: 128
  click(40, 136);
  fade_command();
  for (int f = 30; f <= 40; ++f) EXPECT_EQ(factor_of(f), 128);
  click(30, 200);
  click(40, 200, kRightButton);  // cancelled at the second point
  fade_command();
  EXPECT_EQ(factor_of(30), 128);
}

// Every width and channel count: frame i of the 100 gets 128 + trunc(-128 i / 100) on each of
// its samples; the frames on either side keep theirs.
TEST_F(FadeTest, EveryFormat) {
  struct Format {
    uint8_t channels, bits;
    int value;
  } formats[] = {{1, 8, 100}, {2, 8, -100}, {1, 16, 25600}, {2, 16, -25600}};
  for (const Format& f : formats) {
    int samples_per_frame = f.channels, bytes_per_sample = f.bits / 8;
    make_current(samples(f.bits, std::vector<int>(size_t(200 * f.channels), f.value)), f.channels, f.bits, 3);
    one_frame_per_column();
    click(10, 136);
    click(109, 200);
    fade_command();
    auto sample_at = [&](int frame, int channel) {
      std::string b = work_bytes(uint32_t((frame * samples_per_frame + channel) * bytes_per_sample),
                                 uint32_t(bytes_per_sample));
      return f.bits == 8 ? int(int8_t(b[0])) : int(int16_t(uint16_t((uint8_t(b[0]) << 8) | uint8_t(b[1]))));
    };
    for (int i : {0, 1, 50, 99})
      for (int c = 0; c < f.channels; ++c)
        EXPECT_EQ(sample_at(10 + i, c), (f.value * (128 + (-128 * i) / 100)) >> 7)
            << int(f.channels) << " x " << int(f.bits) << " frame " << i << " channel " << c;
    for (int c = 0; c < f.channels; ++c) {
      EXPECT_EQ(sample_at(9, c), f.value);
      EXPECT_EQ(sample_at(110, c), f.value);
    }
  }
}

// Stereo: both samples of a frame get the frame's factor; 8 bits round toward minus infinity.
TEST_F(FadeTest, StereoEightBitsAcrossAPage) {
  make_current(samples(8, std::vector<int>(18000, 100)), 2, 8, 3);
  view.horizontal_magnification = 1;
  view.view_start = 16384 - 20;  // column 0; the tenth frame after it starts page 1
  click(0, 136);                 // 128
  click(19, 200);                // 0: 20 frames
  fade_command();
  for (int i = 0; i < 20; ++i) {
    int expected = (100 * (128 + (-128 * i) / 20)) >> 7;
    uint32_t at = uint32_t(16384 - 20 + 2 * i);
    EXPECT_EQ(int(int8_t(work_bytes(at, 1)[0])), expected) << i;
    EXPECT_EQ(int(int8_t(work_bytes(at + 1, 1)[0])), expected) << i;
  }
  EXPECT_EQ(work_bytes(16384 - 22, 2), std::string(2, char(100))) << "the frame before the range";
  EXPECT_EQ(work_bytes(16384 + 20, 2), std::string(2, char(100))) << "the frame after it";
}

}  // namespace
