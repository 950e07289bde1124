// The end of a playback through the 86 board is heard: the driver's last interrupt comes
// while the FIFO still holds up to a threshold's worth of samples, so it queues silence
// behind them and stops only at the interrupt after that.
#include <gtest/gtest.h>

#include "sound/pcm86_driver.hpp"
#include "support/sound_fixture.hpp"

namespace {

using namespace sound_test;

class Pcm86EndingTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    board().record(true);
    ASSERT_EQ(pcm_open(0, 8192), 0);
  }
};

TEST_F(Pcm86EndingTest, EverySampleOfTheLastSegmentReachesTheDac) {
  struct Case {
    uint32_t length;
    uint8_t bits, channels;
    uint16_t loop_count;
  } cases[] = {{18, 8, 1, 0}, {40000, 16, 2, 0}, {100, 8, 2, 0}, {3000, 8, 1, 2}, {64, 16, 1, 0}};
  for (const Case& c : cases) {
    auto data = pattern(c.length, uint8_t(c.length));
    fill_work(0, data);
    size_t before = board().dac_consumed().size();
    pcm_play(handle_, 0, c.length, 2, c.bits, c.channels, c.loop_count ? 1 : 0);
    if (c.loop_count) pcm_set_loop(c.loop_count, 0, c.length, c.length);
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> expected;
    for (int pass = 0; pass <= c.loop_count; ++pass)
      expected.insert(expected.end(), data.begin(), data.end());
    if (c.channels == 1) {  // mono goes to both channels
      std::vector<uint8_t> doubled;
      size_t sample = c.bits / 8;
      for (size_t i = 0; i < expected.size(); i += sample)
        for (int k = 0; k < 2; ++k)
          doubled.insert(doubled.end(), expected.begin() + long(i), expected.begin() + long(i + sample));
      expected = doubled;
    }
    std::vector<uint8_t> dac(board().dac_consumed().begin() + long(before), board().dac_consumed().end());
    EXPECT_EQ(dac, expected) << c.length << " bytes, " << int(c.bits) << " bit, " << int(c.channels) << " ch";
    EXPECT_EQ(fifo_stream(), expected) << "the FIFO received the samples, then only silence";
  }
}

TEST_F(Pcm86EndingTest, AStopDuringTheEndingSilenceEndsAtOnce) {
  fill_work(0, pattern(18));
  pcm_play(handle_, 0, 18, 7, 8, 1, 0);
  m().idle();  // the first interrupt: the segment is all sent
  pcm_stop();
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_EQ(board().fifo_level(), 0u);
}

}  // namespace
