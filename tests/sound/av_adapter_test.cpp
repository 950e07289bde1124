// The AV sound driver back end: the requests it queues and the calls it makes.
#include "sound/av_adapter.hpp"

#include <gtest/gtest.h>

#include "machine/bytes.hpp"
#include "support/sound_fixture.hpp"

namespace {

using namespace sound_test;

// Opens the AV back end for each test, then reads the emulated driver's logs to see which request
// blocks it accepted and which calls it got. A failed open in SetUp skips the test body.
class AvAdapterTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(pcm_open(kPcmOptionAvDriver, 8192), 0);
  }
  pc98::AvDriver& driver() { return *m().av_driver(); }
  const std::vector<std::vector<uint8_t>>& blocks() { return driver().accepted_blocks(); }
};

TEST_F(AvAdapterTest, OpenUnmutesAndSetsUp) {
  EXPECT_EQ(driver().mute_calls(), std::vector<uint8_t>{0});
  EXPECT_EQ(driver().setup_calls(), std::vector<uint8_t>{0x0A});
}

// Byte 0 combines the format and the kind of request: 0x80 for 16 bits, 0x20 for stereo, 0x10 for
// mono playback or the right channel alone, 0 for the left alone. The low digit is 1 for playback
// and 6 for recording, or 8 once record select 3 is set, which also holds for the recording after
// it. Byte 1 is the fourth argument of pcm_play.
TEST_F(AvAdapterTest, ModeBytesOfRequests) {
  pcm_play(handle_, 0, 4000, 0, 16, 2, 0);
  EXPECT_EQ(blocks().back()[0], 0xA1);
  pcm_play(handle_, 0, 4000, 5, 8, 1, 0);
  EXPECT_EQ(blocks().back()[0], 0x11);
  EXPECT_EQ(blocks().back()[1], 5);
  pcm_record(handle_, 0, 4000, 3, 8, RecordChannelMode::right_only);
  EXPECT_EQ(blocks().back()[0], 0x16);
  pcm_set_record_select(3);
  pcm_record(handle_, 0, 4000, 3, 16, RecordChannelMode::stereo);
  EXPECT_EQ(blocks().back()[0], 0xA8);
  pcm_record(handle_, 0, 4000, 3, 8, RecordChannelMode::left_only);
  EXPECT_EQ(blocks().back()[0], 0x08);
  pcm_stop();
}

// A count of 12 would need 11 loop segments before the final one, but 8 is the limit, and an
// endless loop gets the same 8. The final segment has the same start and its own length, 500
// instead of 3000.
TEST_F(AvAdapterTest, LoopQueuesEightLoopSegmentsAndAFinalOneAtMost) {
  for (uint16_t count : {uint16_t(12), kLoopEndless}) {
    pcm_play(handle_, 0, 100000, 7, 8, 2, 1);
    // Counted after pcm_play, whose own block is not part of the nine. Each new playback accepts a
    // loop again, although a second one within the same playback is ignored.
    size_t before = blocks().size();
    pcm_set_loop(count, 1000, 3000, 500);
    ASSERT_EQ(blocks().size(), before + 9) << count;
    for (size_t k = 0; k < 9; ++k) {
      const auto& b = blocks()[before + k];
      EXPECT_EQ(pc98::get_le32(&b[6]), 1000u);
      EXPECT_EQ(pc98::get_le32(&b[10]), k == 8 ? 500u : 3000u);
      EXPECT_EQ(b[0], 0x21);
    }
    pcm_set_loop(count, 1000, 3000, 500);
    EXPECT_EQ(blocks().size(), before + 9) << "a second loop adds nothing";
  }
  pcm_stop();
  size_t before = blocks().size();
  pcm_set_loop(3, 0, 10, 10);
  EXPECT_EQ(blocks().size(), before) << "nothing while idle";
}

// The count includes the final pass: 3 gives two full segments and the shorter last one, 6000 + 2
// * 2000 + 1000 = 11000 bytes in all.
TEST_F(AvAdapterTest, LoopCountThreeGivesTwoLoopSegmentsAndTheFinal) {
  auto data = pattern(9000);
  fill_work(0, data);
  pcm_play(handle_, 0, 6000, 2, 8, 1, 1);
  pcm_set_loop(3, 6000, 2000, 1000);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  // Mono: each played byte is one frame on both channels.
  std::vector<uint8_t> expected = slice(data, 0, 6000);
  for (int k = 0; k < 2; ++k) {
    auto seg = slice(data, 6000, 2000);
    expected.insert(expected.end(), seg.begin(), seg.end());
  }
  auto fin = slice(data, 6000, 1000);
  expected.insert(expected.end(), fin.begin(), fin.end());
  ASSERT_EQ(out_.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The 8-bit samples are signed and become the high byte of the 16-bit output: 0x80 gives -128
    // * 256 = -32768.
    ASSERT_EQ(out_.frames[i].left, int16_t(int8_t(expected[i]) * 256)) << i;
    ASSERT_EQ(out_.frames[i].right, out_.frames[i].left);
  }
}

// The caller passes an attenuation and the driver gets a level, 15 - attenuation, below the output
// number: output 2 at 0 gives 0x2F, output 5 at 15 gives 0x50.
TEST_F(AvAdapterTest, VolumeSendsTheLevelAndMuteTheSwitch) {
  pcm_set_volume(MixerOutput::line_direct, 0);
  pcm_set_volume(MixerOutput::pcm_direct, 15);
  EXPECT_EQ(driver().volume_calls(), (std::vector<uint8_t>{0x2F, 0x50}));
  pcm_set_mute(1);
  EXPECT_TRUE(driver().muted());
}

TEST_F(AvAdapterTest, RefusedRequestLeavesStateAndPositionZero) {
  pcm_play(handle_, 64 * 16384 - 10, 1000, 0, 8, 2, 0);  // runs past the handle's memory
  // Starting from 7 shows that pcm_status really writes the zero position.
  uint32_t pos = 7, rem = 7;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(av_adapter::av_state.state, PcmState::idle);
}

// The position is an offset in the work area, not a count from the start of the playback: it runs
// from 100 to 100 + 40000 = 40100, and the remainder is the distance to that end.
TEST_F(AvAdapterTest, StatusFollowsTheLastRequest) {
  fill_work(0, pattern(50000));
  pcm_play(handle_, 100, 40000, 4, 8, 2, 0);
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::playing);
  run_for(500'000'000);
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::playing);
  EXPECT_GT(pos, 100u);
  EXPECT_EQ(rem, 40100u - pos);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  pcm_status(&pos, &rem);
  EXPECT_EQ(pos, 40100u);
}

// The driver is left out in the settings before the machine is built, so this test makes its own
// instead of using the fixture. The device state outlives a machine and has to be reset for each
// new one.
TEST(AvAdapterAbsent, NoResidentDriverIsNoDevice) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.av_driver = false;
  pc98::Machine m(s);
  pc98::CurrentMachine current(m);
  reset_pcm_device_state();
  EXPECT_EQ(pcm_open(kPcmOptionAvDriver, 8192), 0xFFFF);
}

// A driver that is resident but answers function 00h with "no usable driver" is no device:
// nothing else is asked of it.
TEST(AvAdapterNotUsable, ADriverThatSaysItCannotBeUsedIsNoDevice) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  pc98::Machine m(s);
  pc98::CurrentMachine current(m);
  reset_pcm_device_state();
  m.av_driver()->set_usable(false);
  EXPECT_EQ(pcm_open(kPcmOptionAvDriver, 8192), 0xFFFF);
  EXPECT_TRUE(m.av_driver()->mute_calls().empty());
  EXPECT_TRUE(m.av_driver()->setup_calls().empty());
  // The same machine opens now without another reset, so a refused open does not block a later
  // one.
  m.av_driver()->set_usable(true);
  EXPECT_EQ(pcm_open(kPcmOptionAvDriver, 8192), 0);
}

// With option 0 the failure code is 1, not the 0xFFFF of the AV back end; success is 0 on both.
TEST(Pcm86Absent, NoBoardIsNoDevice) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.board86_id = std::nullopt;
  pc98::Machine m(s);
  pc98::CurrentMachine current(m);
  reset_pcm_device_state();
  EXPECT_EQ(pcm_open(0, 8192), 1) << "an open bus reads FFh: no board";
}

}  // namespace
