// Recording through the 86 board from the host's input.
#include <gtest/gtest.h>

#include "sound/pcm86_driver.hpp"
#include "support/sound_fixture.hpp"

namespace {

using namespace sound_test;
using pc98::StereoFrame;

// Base for both back ends: the derived fixtures differ only in the options they open the driver
// with.
class RecordTest : public SoundTest {
 protected:
  // Frames are added behind those already waiting, so a test with several cases clears in_.frames
  // before each one.
  void feed(std::initializer_list<StereoFrame> frames, size_t repeat = 1) {
    for (size_t i = 0; i < repeat; ++i) in_.frames.insert(in_.frames.end(), frames);
  }
  // Places an 8-bit value in the high byte of a sample, the byte that an 8-bit recording keeps.
  static int16_t s8(int v) { return int16_t(v * 256); }
};

class Pcm86RecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    ASSERT_EQ(pcm_open(0, 8192), 0);
  }
};

TEST_F(Pcm86RecordTest, ARequestEndsByItselfRoundedUpTo128Bytes) {
  feed({{s8(5), s8(9)}}, 2000);
  // 1000 bytes round up to 8 * 128 = 1024, so the position ends at 1280. The input of 2000 stereo
  // frames gives 4000 bytes, enough for the rounded length.
  pcm_record(handle_, 256, 1000, 3, 8, RecordChannelMode::stereo);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_EQ(pos, 256u + 1024u);
  EXPECT_EQ(work(256), 5);
  EXPECT_EQ(work(257), 9);
  // The last stored byte is a right sample, so the rounded-up part holds recorded data as well.
  EXPECT_EQ(work(256 + 1023), 9);
}

TEST_F(Pcm86RecordTest, ChannelModesAndMixing) {
  // The mixed rows tell two orders of arithmetic apart. In 8 bits the channels are added before
  // halving, so 1 and 1 give 1. In 16 bits each is halved first, so 1 and 1 give 0, and 0x1234
  // with 0x0100 gives 0x091A + 0x0080 = 0x099A.
  struct Case {
    RecordChannelMode mode;
    uint8_t bits;
    StereoFrame frame;
    std::vector<uint8_t> stored;  // the first frame as it lands in the work area
  } cases[] = {
      {RecordChannelMode::stereo, 8, {s8(3), s8(-4)}, {0x03, 0xFC}},
      {RecordChannelMode::left_only, 8, {s8(3), s8(-4)}, {0x03}},
      {RecordChannelMode::right_only, 8, {s8(3), s8(-4)}, {0xFC}},
      {RecordChannelMode::mono_mixed, 8, {s8(1), s8(1)}, {0x01}},
      {RecordChannelMode::mono_mixed, 8, {s8(-128), s8(-127)}, {0x80}},
      {RecordChannelMode::mono_mixed, 16, {1, 1}, {0x00, 0x00}},
      {RecordChannelMode::mono_mixed, 16, {0x1234, 0x0100}, {0x09, 0x9A}},
      {RecordChannelMode::stereo, 16, {0x1234, -2}, {0x12, 0x34, 0xFF, 0xFE}},
      {RecordChannelMode::left_only, 16, {0x1234, -2}, {0x12, 0x34}},
  };
  for (const Case& c : cases) {
    in_.frames.clear();
    feed({c.frame}, 3000);
    // 2048 is a multiple of 128, so nothing is rounded and the range ends exactly where the last
    // frame is checked. One byte a frame needs 2048 frames at most, fewer than the 3000 fed.
    pcm_record(handle_, 0, 2048, 4, c.bits, c.mode);
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> got = work_bytes(0, uint32_t(c.stored.size()));
    EXPECT_EQ(got, c.stored) << "mode " << int(c.mode) << " bits " << int(c.bits);
    std::vector<uint8_t> last = work_bytes(uint32_t(2048 - c.stored.size()), uint32_t(c.stored.size()));
    EXPECT_EQ(last, c.stored) << "the range is filled to its end";
  }
}

TEST_F(Pcm86RecordTest, ModeValueAndFirstThreshold) {
  // SetUp opened the driver with 8192 bytes; it is closed so that it can be opened again with
  // another size.
  pcm_close();
  ASSERT_EQ(pcm_open(0, 2048), 0);  // /I0
  struct Case {                     // NOLINT(clang-analyzer-optin.performance.Padding): a test's few cases
    uint8_t select;
    RecordChannelMode mode;
    uint8_t bits;
    uint32_t length;
    uint8_t board_mode;
    // The threshold counts bytes read from the board, capped at the FIFO size of 2048. Mixed mono
    // reads both channels, twice what it stores: 500 bytes round up to 512 stored and 1024 read.
    // For the same reason its mode value equals that of stereo.
    uint32_t threshold;
  } cases[] = {
      {0, RecordChannelMode::stereo, 16, 64 * 16384, 0xB2, 2048},
      {1, RecordChannelMode::stereo, 8, 64 * 16384, 0xF0, 2048},
      {2, RecordChannelMode::left_only, 8, 1000, 0xE4, 1024},
      {3, RecordChannelMode::right_only, 16, 1000, 0x9C, 1024},
      {0, RecordChannelMode::mono_mixed, 16, 1000, 0xB2, 2048},  // 1024 bytes stored from 2048 read
      {0, RecordChannelMode::mono_mixed, 8, 500, 0xF2, 1024},
      {2, RecordChannelMode::mono_mixed, 8, 64 * 16384, 0xF4, 2048},
  };
  for (const Case& c : cases) {
    pcm_set_record_select(c.select);
    pcm_record(handle_, 0, c.length, 0, c.bits, c.mode);
    // Mode and threshold are read straight after the start, before the clock runs, so these are
    // the values for the first chunk.
    EXPECT_EQ(board().mode(), c.board_mode) << "mode " << int(c.mode) << " select " << int(c.select);
    EXPECT_EQ(board().threshold_bytes(), c.threshold) << "mode " << int(c.mode) << " length " << c.length;
    pcm_stop();
  }
}

TEST_F(Pcm86RecordTest, LargestFifoSizeGivesItsChunkAndThreshold) {
  pcm_close();
  ASSERT_EQ(pcm_open(0, 20480), 0);  // /I9
  pcm_record(handle_, 0, 64 * 16384, 0, 16, RecordChannelMode::stereo);
  // The threshold counts in steps of 128 bytes, starting at one step: (159 + 1) * 128 = 20480.
  EXPECT_EQ(board().threshold_bytes(), 20480u) << "threshold value 159";
  run_for(200'000'000);
  uint32_t pos, rem;
  pcm_status(&pos, &rem);
  EXPECT_EQ(pos % 20480, 0u) << "whole chunks";
  // A position of 0 would also pass the check for whole chunks.
  EXPECT_GT(pos, 0u);
  pcm_stop();
}

TEST_F(Pcm86RecordTest, StopDuringARecordingStoresTheLastChunkFirst) {
  // The high byte counts up by one each frame and wraps at 256, so the byte at offset i of a
  // left-only recording must be i modulo 256.
  for (int i = 0; i < 200000; ++i) in_.frames.push_back({int16_t(i * 256), int16_t(i * 256)});
  pcm_record(handle_, 0, 64 * 16384, 2, 8, RecordChannelMode::left_only);
  // At 22050 Hz and one byte a frame, 0.3 s brings about 6615 bytes, less than a chunk of 8192.
  // The stop therefore has to wait for the chunk to fill.
  run_for(300'000'000);
  uint32_t before, rem;
  pcm_status(&before, &rem);
  pcm_stop();
  uint32_t pos;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  EXPECT_EQ(pos, before + 8192) << "one more chunk";
  for (uint32_t i = 0; i < pos; i += 997) ASSERT_EQ(work(i), uint8_t(i)) << i;
  EXPECT_EQ(work(pos), 0) << "nothing past the last chunk";
}

class AvRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    ASSERT_EQ(pcm_open(kPcmOptionAvDriver, 8192), 0);
  }
};

TEST_F(AvRecordTest, ChannelModesThroughTheDriver) {
  // Left-only is stored as the mix of both channels here: 0x1234 and 0x0100 give 0x099A, not the
  // 0x1234 that the board's own path stores.
  struct Case {
    RecordChannelMode mode;
    uint8_t bits;
    StereoFrame frame;
    std::vector<uint8_t> stored;
  } cases[] = {
      {RecordChannelMode::stereo, 8, {s8(3), s8(-4)}, {0x03, 0xFC}},
      {RecordChannelMode::right_only, 8, {s8(3), s8(-4)}, {0xFC}},
      {RecordChannelMode::mono_mixed, 8, {s8(-128), s8(-127)}, {0x80}},
      {RecordChannelMode::left_only, 16, {0x1234, 0x0100}, {0x09, 0x9A}},
      {RecordChannelMode::stereo, 16, {0x1234, -2}, {0x12, 0x34, 0xFF, 0xFE}},
  };
  for (const Case& c : cases) {
    in_.frames.clear();
    feed({c.frame}, 3000);
    pcm_record(handle_, 0, 1000, 4, c.bits, c.mode);
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> got = work_bytes(0, uint32_t(c.stored.size()));
    EXPECT_EQ(got, c.stored) << "mode " << int(c.mode) << " bits " << int(c.bits);
    uint32_t pos, rem;
    pcm_status(&pos, &rem);
    // The length is cut to whole frames instead of being rounded up to 128 bytes. With frames of
    // 1, 2 or 4 bytes that leaves 1000 in each case.
    EXPECT_EQ(pos, 1000u / c.stored.size() * c.stored.size());
  }
}

}  // namespace
