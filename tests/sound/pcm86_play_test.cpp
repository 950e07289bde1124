// Playback through the 86 board: the exact bytes the FIFO received and the DAC consumed.
#include <gtest/gtest.h>

#include "sound/pcm86_driver.hpp"
#include "support/sound_fixture.hpp"

namespace {

using namespace sound_test;

// Each case starts with the driver open and the board recording its traffic. play() then runs one
// playback to its end and hands back the bytes to compare.
class Pcm86PlayTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // A failed ASSERT here leaves SetUp, and gtest then skips the test body, so no case plays
    // through a driver that did not open.
    ASSERT_EQ(pcm_open(0, 8192), 0);
    board().record(true);
  }
  // Plays and returns what the FIFO received.
  std::vector<uint8_t> play(uint32_t start, uint32_t length, uint8_t bits, uint8_t channels,
                            uint8_t pending = 0, RateIndex rate = 0) {
    // The driver takes the rate before the bits and channels; the helper puts it last so that it
    // can default to index 0.
    pcm_play(handle_, start, length, rate, bits, channels, pending);
    EXPECT_EQ(run_until_idle(), PcmState::idle);
    return fifo_stream();
  }
};

TEST_F(Pcm86PlayTest, OneStereoSegmentReachesTheFifoAndTheDacInOrder) {
  // 10000 frames of 4 bytes from address 1000 end at 41000, so the segment crosses the 16384-byte
  // page borders at 16384 and 32768.
  auto data = pattern(40000);
  fill_work(1000, data);
  auto stream = play(1000, 40000, 16, 2);
  EXPECT_EQ(stream, data);
  const auto& dac = board().dac_consumed();
  // This has to come before std::equal, which is given no end for the stream and would read past
  // it if the DAC log were the longer one.
  ASSERT_LE(dac.size(), stream.size());
  EXPECT_TRUE(std::equal(dac.begin(), dac.end(), stream.begin()));
  EXPECT_LE(stream.size() - dac.size(), board().threshold_bytes())
      << "at most the bytes still queued at the stop";
  EXPECT_EQ(board().underrun_frames(), 0u);
  // The speaker got the same samples, 16-bit high byte first.
  ASSERT_GE(out_.frames.size(), 2u);
  EXPECT_EQ(uint16_t(out_.frames[0].left), (data[0] << 8) | data[1]);
  EXPECT_EQ(uint16_t(out_.frames[0].right), (data[2] << 8) | data[3]);
}

TEST_F(Pcm86PlayTest, MonoSamplesAreDoubledForBothChannels) {
  fill_work(0, {0x10, 0x20});
  EXPECT_EQ(play(0, 2, 8, 1), (std::vector<uint8_t>{0x10, 0x10, 0x20, 0x20}));
  // The whole 16-bit sample is repeated, not each byte: 12 34 becomes 12 34 12 34, where the 8-bit
  // case above gives 10 10 20 20. The expected bytes also show that fifo_stream() returns the
  // second playback alone.
  fill_work(0, {0x12, 0x34});
  EXPECT_EQ(play(0, 2, 16, 1), (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34}));
}

TEST_F(Pcm86PlayTest, OddSegmentDropsItsLastByteAndAZeroByteChunkSendsNothing) {
  auto data = pattern(16385);
  fill_work(0, data);
  // After 16384 bytes one byte is left. Rounding down to an even count makes that chunk empty, and
  // the playback must still reach idle.
  auto stream = play(0, 16385, 8, 2);
  EXPECT_EQ(stream, slice(data, 0, 16384));
  EXPECT_EQ(play(0, 0, 8, 2), std::vector<uint8_t>{});
}

TEST_F(Pcm86PlayTest, LoopCountsGiveTheDocumentedSegments) {
  auto data = pattern(20000);
  fill_work(0, data);
  // A count of n plays the first segment, then the loop n - 1 times, then final_length bytes from
  // the loop start. For n = 3 that is 20000 + 2 * 6000 + 2000 = 34000 bytes.
  const uint32_t first = 20000, loop_start = 4000, loop_length = 6000, final_length = 2000;
  for (uint16_t count : std::initializer_list<uint16_t>{1, 2, 3}) {
    pcm_play(handle_, 0, first, 2, 8, 2, 1);
    // The loop is set after the play has started, because a loop set while the driver is idle is
    // not kept for the next playback.
    pcm_set_loop(count, loop_start, loop_length, final_length);
    ASSERT_EQ(run_until_idle(), PcmState::idle);
    std::vector<uint8_t> expected = data;
    for (int k = 1; k < count; ++k) {
      auto seg = slice(data, loop_start, loop_length);
      expected.insert(expected.end(), seg.begin(), seg.end());
    }
    auto fin = slice(data, loop_start, final_length);
    expected.insert(expected.end(), fin.begin(), fin.end());
    EXPECT_EQ(fifo_stream(), expected) << "count " << count;
  }
}

TEST_F(Pcm86PlayTest, LoopPendingWithoutALoopPlaysTheSegmentTwice) {
  auto data = pattern(3000);
  fill_work(0, data);
  // The last argument announces a loop that pcm_set_loop never describes. The segment itself is
  // then repeated once, which gives 6000 bytes.
  auto stream = play(0, 3000, 8, 2, 1);
  std::vector<uint8_t> twice = data;
  twice.insert(twice.end(), data.begin(), data.end());
  EXPECT_EQ(stream, twice);
}

TEST_F(Pcm86PlayTest, EndlessLoopRepeatsUntilStopped) {
  auto data = pattern(8000);
  fill_work(0, data);
  pcm_play(handle_, 0, 4000, 0, 8, 2, 1);
  // The final length of 999 must never show up in the stream, since an endless loop has no last
  // pass.
  pcm_set_loop(kLoopEndless, 2000, 2000, 999);
  run_for(2'000'000'000);  // 2 s at 44.1 kHz stereo 8-bit: about 44 segments of 2000 bytes
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::playing);
  pcm_stop();
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
  auto stream = fifo_stream();
  // At least 20 repeats, 44000 bytes in all. The bound is loose on purpose: the test is about the
  // content, not the exact amount queued by the stop.
  ASSERT_GT(stream.size(), 4000u + 20 * 2000u);
  EXPECT_EQ(slice(stream, 0, 4000), slice(data, 0, 4000));
  // Only complete repeats are compared, because the stop can cut the last one anywhere.
  for (size_t k = 0; 4000 + (k + 1) * 2000 <= stream.size(); ++k)
    ASSERT_EQ(slice(stream, 4000 + k * 2000, 2000), slice(data, 2000, 2000)) << "segment " << k;
}

// A one-frame loop of 8-bit mono is one byte, which the even rounding never sends: repeated
// without end it would ask the handler for a refill for ever.
TEST_F(Pcm86PlayTest, EndlessLoopThatSendsNothingEndsThePlayback) {
  auto data = pattern(4000);
  fill_work(0, data);
  pcm_play(handle_, 0, 4000, 0, 8, 1, 1);
  // Neither the one-byte loop nor the 50-byte final segment may add to the stream: only the first
  // segment's 4000 samples are expected, doubled to 8000 bytes.
  pcm_set_loop(kLoopEndless, 100, 1, 50);
  // The first segment takes about 0.09 s at 44100 Hz, so a limit of one second turns a playback
  // that never ends into a failure.
  ASSERT_EQ(run_until_idle(1'000'000'000), PcmState::idle);
  std::vector<uint8_t> doubled;
  for (uint8_t b : data) doubled.insert(doubled.end(), {b, b});
  EXPECT_EQ(fifo_stream(), doubled);
}

TEST_F(Pcm86PlayTest, CountZeroSetDuringPlaybackStopsAtTheSegmentsEnd) {
  auto data = pattern(30000);
  fill_work(0, data);
  pcm_play(handle_, 0, 30000, 3, 8, 2, 1);
  run_for(100'000'000);
  // 15000 frames at 16540 Hz last about 0.9 s, so after 0.1 s the first segment is still playing.
  // Count 0 withdraws the repeat that the pending flag would otherwise bring.
  pcm_set_loop(0, 0, 30000, 30000);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  EXPECT_EQ(fifo_stream(), data);
}

TEST_F(Pcm86PlayTest, NewLoopTakesEffectAtTheNextSegmentEnd) {
  auto data = pattern(40000);
  fill_work(0, data);
  // First segment of 20000 bytes at 22050 Hz stereo 8-bit: about 0.45 s.
  pcm_play(handle_, 0, 20000, 2, 8, 2, 1);
  pcm_set_loop(2, 20000, 1000, 500);
  run_for(100'000'000);  // still inside the first segment
  // This replaces the loop set above before any of it was played. With count 1 the loop length of
  // 777 goes unused, and the stream is 20000 bytes followed by 3000 from offset 30000.
  pcm_set_loop(1, 30000, 777, 3000);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  std::vector<uint8_t> expected = data;
  expected.resize(20000);
  auto fin = slice(data, 30000, 3000);
  expected.insert(expected.end(), fin.begin(), fin.end());
  EXPECT_EQ(fifo_stream(), expected);
}

TEST_F(Pcm86PlayTest, LoopSetWhileIdleHasNoLastingEffect) {
  auto data = pattern(5000);
  fill_work(0, data);
  // If this loop were kept, the playback below would be longer than its 5000 bytes.
  pcm_set_loop(5, 0, 100, 100);
  EXPECT_EQ(play(0, 5000, 8, 2, 0), data);
}

TEST_F(Pcm86PlayTest, StopWhileIdleStaysIdle) {
  pcm_stop();
  uint32_t pos = 1, rem = 1;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::idle);
}

TEST_F(Pcm86PlayTest, StatusReportsTheNextByteAndWhatIsLeft) {
  fill_work(0, pattern(100000));
  pcm_play(handle_, 0, 100000, 7, 8, 2, 0);  // slow: 4134 Hz
  uint32_t pos, rem;
  EXPECT_EQ(pcm_status(&pos, &rem), PcmState::playing);
  // The position counts bytes handed to the FIFO, not bytes heard: pcm_play has queued 16384
  // before any time passes.
  EXPECT_EQ(pos, 16384u) << "the pre-filled chunk";
  EXPECT_EQ(rem, 100000u - 16384u);
  pcm_stop();
}

TEST_F(Pcm86PlayTest, ThePageMapSaveAreaIsAsLargeAsTheEmsDriverSays) {
  pc98::EmsByteResult size = pc98::int67_page_map_size();
  ASSERT_EQ(size.status, 0);
  EXPECT_EQ(std::size(pcm86::pcm86_state.page_map_save), size.value);
}

TEST_F(Pcm86PlayTest, TheMainProgramsMappingIsTheSameAfterEveryInterrupt) {
  fill_work(0, pattern(64 * 16384 - 100));
  uint8_t *p0 = nullptr, *p1 = nullptr;
  EXPECT_EQ(ems_detect(&p0, &p1), 0);
  pcm_play(handle_, 0, 64 * 16384 - 100, 0, 16, 1, 0);
  int checks = 0;
  // Steps of 7 modulo 64 visit all 64 pages before repeating, as 7 and 64 share no factor. The
  // page stays below 64, so the loop ends when the playback does.
  for (uint16_t page = 0; page < 64 && run_until_idle(1) != PcmState::idle;
       page = uint16_t((page + 7) % 64)) {
    ems_map_page(handle_, page, 0);
    ems_map_page(handle_, uint16_t(63 - page), 1);
    for (int k = 0; k < 200; ++k) {
      m().idle();  // interrupts run here
      ASSERT_EQ((m().ems()->mapping(0)), (std::array<uint16_t, 2>{handle_, page}));
      ASSERT_EQ((m().ems()->mapping(1)), (std::array<uint16_t, 2>{handle_, uint16_t(63 - page)}));
      // Reading through the window shows that the memory behind it is the right page too, not just
      // the mapping table.
      ASSERT_EQ(p0[5], work(page * 16384u + 5));
      ++checks;
    }
  }
  // Guards against a playback that ends early and leaves the loop with little to check: more than
  // five rounds of 200 are needed.
  EXPECT_GT(checks, 1000);
  EXPECT_EQ(board().underrun_frames(), 0u);
}

}  // namespace

namespace {

using namespace sound_test;

class PastTheHandleTest : public SoundTest {
 protected:
  // 64 pages go to the handle and the other four to the second handle of the recording test.
  void configure(pc98::Settings& s) override { s.ems_pages = 68; }  // room for a neighbour
};

// The driver does not compare segments with the handle's size; the EMS driver refuses a
// page beyond the handle and keeps the page mapped before, so nothing outside the handle's
// memory is ever read or written.
TEST_F(PastTheHandleTest, PlaybackPastTheEndReadsOnlyTheHandlesMemory) {
  ASSERT_EQ(pcm_open(1, 8192), 0);
  board().record(true);
  const uint32_t size = 64 * 16384;
  fill_work(size - 16384, pattern(16384, 9));
  // Only the first 8000 bytes lie inside the handle; the other 32000 are beyond its end.
  pcm_play(handle_, size - 8000, 40000, 0, 8, 2, 0);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  auto stream = fifo_stream();
  ASSERT_EQ(stream.size(), 40000u);
  // The full length is still sent, but what follows the first 8000 bytes comes from whatever page
  // stayed mapped, so it is not compared.
  EXPECT_EQ(slice(stream, 0, 8000), slice(pattern(16384, 9), 16384 - 8000, 8000));
}

TEST_F(PastTheHandleTest, RecordingPastTheEndWritesOnlyInsideTheHandle) {
  ASSERT_EQ(pcm_open(1, 8192), 0);
  // A second handle right after the first in the EMS memory must stay untouched.
  uint16_t next = ems_allocate(4);
  ASSERT_NE(next, kEmsFailed);
  quivar_test::set_ems_bytes(*m().ems(), next, 0, std::vector<uint8_t>(4 * 16384, 0x5A));
  in_.frames.assign(100000, pc98::StereoFrame{256 * 7, 256 * 7});
  // The request runs 36864 bytes past the handle. That is less than the neighbour's 65536, so a
  // write that simply carried on would land in the 0x5A fill and show up as 7.
  pcm_record(handle_, 64 * 16384 - 4096, 40960, 0, 8, RecordChannelMode::stereo);
  ASSERT_EQ(run_until_idle(), PcmState::idle);
  // The recording did reach the handle's last byte, so the neighbour check below is not passing
  // for lack of data.
  EXPECT_EQ(work(64 * 16384 - 1), 7);
  std::vector<uint8_t> neighbour = quivar_test::ems_bytes(*m().ems(), next, 0, 4 * 16384);
  EXPECT_TRUE(std::all_of(neighbour.begin(), neighbour.end(), [](uint8_t b) { return b == 0x5A; }));
}

}  // namespace

namespace {

// In real time the converter waits for a late refill: the speaker gets every sample, in
// order, and no silence in between.
TEST(RealTimeBoard, ALateRefillDelaysTheSoundInsteadOfCuttingIt) {
  pc98::Settings s;
  s.drives[0] = "/tmp";
  s.ems_pages = 4;
  pc98::Machine m(s, pc98::ClockMode::real_time);
  pc98::CurrentMachine current(m);
  sound_test::VectorOutput out;
  m.set_audio_output(&out);
  pc98::Board86& board = *m.board86();
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kReset);
  board.out8(pc98::Board86::kFifoControl, 0x00);
  board.out8(pc98::Board86::kFifoMode, 0xF2);  // 8-bit, both channels
  for (int i = 0; i < 200; ++i) board.out8(pc98::Board86::kFifoData, uint8_t(i));
  board.out8(pc98::Board86::kFifoControl, pc98::Board86::kRun | 7);  // 4134 Hz: 100 frames take 24 ms
  // The 100 queued frames last 24 ms, so a sleep of 60 ms leaves the converter without data for
  // about 36 ms.
  timespec ts{0, 60'000'000};
  nanosleep(&ts, nullptr);  // the refill comes late
  // The board must catch up with the clock before the new bytes arrive; otherwise it would see
  // them as queued in time and count no stall.
  board.advance_to(m.clock().now_ns());
  for (int i = 200; i < 400; ++i) board.out8(pc98::Board86::kFifoData, uint8_t(i));
  nanosleep(&ts, nullptr);
  board.advance_to(m.clock().now_ns());
  ASSERT_EQ(out.frames.size(), 200u);
  // The left sample of frame i is byte 2 * i as a signed value in the high byte. Frame 100, the
  // first of the refill, is byte 200, which is -56 and gives -14336.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(out.frames[i].left, int16_t(int8_t(uint8_t(2 * i)) * 256)) << i;
  EXPECT_EQ(board.underrun_frames(), 0u);
  EXPECT_GT(board.stalled_frames(), 0u);
}

}  // namespace
