// The AV sound driver stand-in on its own: transfer blocks against the EMS memory they name.
#include "machine/av_driver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "machine/audio.hpp"
#include "machine/bytes.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace pc98;

struct CountingOutput : AudioOutput {
  size_t frames = 0;
  std::vector<std::pair<uint8_t, size_t>> batches;  // rate code, frames
  std::string log;                                  // p: frames, s: playback stopped
  void play(const StereoFrame*, size_t n, uint8_t rate_code, AudioSource) override {
    frames += n;
    batches.emplace_back(rate_code, n);
    if (log.empty() || log.back() != 'p') log += 'p';
  }
  void playback_stopped() override { log += 's'; }
};

class AvDriverTest : public quivar_test::MachineTest {
 protected:
  AvDriverTest() : MachineTest(16), av_(*m_.av_driver()) { m_.set_audio_output(&out_); }
  // A playback block: 16-bit mono at 44100 Hz of `length` bytes from address 0 of `handle`.
  std::array<uint8_t, av_block::kSize> play_block(uint16_t handle, uint32_t length) {
    std::array<uint8_t, av_block::kSize> b{};
    b[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutOne | av_block::kPlay;
    b[av_block::kRate] = 0;
    b[av_block::kOne] = 1;
    put_le16(&b[av_block::kHandle], handle);
    put_le32(&b[av_block::kStart], 0);
    put_le32(&b[av_block::kLength], length);
    return b;
  }
  void run_for(uint64_t ns) {
    m_.clock().advance_by(ns);
    m_.sync_devices();
  }

  AvDriver& av_;
  CountingOutput out_;
};

// The memory of a running transfer can go (its handle released): the transfer ends where it
// is, the next one follows, and nothing is read or written outside the EMS pages that exist.
TEST_F(AvDriverTest, ATransferWhoseMemoryIsReleasedEndsThere) {
  EmsAllocation a = int67_allocate(2);
  EmsAllocation b = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  auto first = play_block(a.handle, 20000);
  auto second = play_block(b.handle, 2000);
  ASSERT_FALSE(av_.queue(first.data()));
  ASSERT_FALSE(av_.queue(second.data()));
  run_for(1'000'000);  // 44 frames of the first
  uint32_t reached = get_le32(&first[av_block::kPosition]);
  EXPECT_GT(reached, 0u);
  ASSERT_EQ(int67_release(a.handle), 0);
  run_for(100'000'000);
  EXPECT_EQ(first[av_block::kStatus], av_block::kDone);
  EXPECT_EQ(get_le32(&first[av_block::kPosition]), reached) << "nothing more of the released pages";
  EXPECT_EQ(second[av_block::kStatus], av_block::kDone) << "the next request still plays";
  EXPECT_EQ(get_le32(&second[av_block::kPosition]), 2000u);
  EXPECT_EQ(av_.queued(), 0u);
}

// Requests at different rates that end within one update reach the output as separate
// batches, each with its own rate.
TEST_F(AvDriverTest, FramesCarryTheRateTheyWerePlayedAt) {
  EmsAllocation a = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  auto first = play_block(a.handle, 200);  // 100 frames at 44100 Hz
  auto second = play_block(a.handle, 200);
  second[av_block::kRate] = 4;  // 11025 Hz
  ASSERT_FALSE(av_.queue(first.data()));
  ASSERT_FALSE(av_.queue(second.data()));
  run_for(100'000'000);  // both end within this one update
  ASSERT_EQ(out_.batches.size(), 2u);
  EXPECT_EQ(out_.batches[0], (std::pair<uint8_t, size_t>{0, 100}));
  EXPECT_EQ(out_.batches[1], (std::pair<uint8_t, size_t>{4, 100}));
}

// The driver refuses (carry set) a request it cannot carry out, and leaves such a block as
// it was: no status, no position, nothing queued or played.
TEST_F(AvDriverTest, RequestsItCannotCarryOutAreRefusedUntouched) {
  EmsAllocation a = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  using Block = std::array<uint8_t, av_block::kSize>;
  auto with = [&](auto change) {
    Block b = play_block(a.handle, 2000);
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    Block block;
  } cases[] = {
      {"rate code 8", with([](Block& b) { b[av_block::kRate] = 8; })},
      {"rate code FFh", with([](Block& b) { b[av_block::kRate] = 0xFF; })},
      {"playback in layout 30h", with([](Block& b) { b[av_block::kMode] = av_block::kPlay | 0x30; })},
      {"recording in layout 30h", with([](Block& b) { b[av_block::kMode] = 0x06 | 0x30; })},
      {"playback with no layout",
       with([](Block& b) { b[av_block::kMode] = av_block::kMode16Bit | av_block::kPlay; })},
      {"mode code 0", with([](Block& b) { b[av_block::kMode] = av_block::kLayoutStereo; })},
      {"an unknown handle", with([](Block& b) { put_le16(&b[av_block::kHandle], 0x7777); })},
      {"past the handle's pages", with([](Block& b) { put_le32(&b[av_block::kStart], 2 * 16384 - 1000); })},
  };
  for (Case& c : cases) {
    c.block[av_block::kStatus] = 0x5A;
    put_le32(&c.block[av_block::kPosition], 0x12345678);
    EXPECT_TRUE(av_.queue(c.block.data())) << c.what;
    EXPECT_EQ(c.block[av_block::kStatus], 0x5A) << c.what;
    EXPECT_EQ(get_le32(&c.block[av_block::kPosition]), 0x12345678u) << c.what;
  }
  EXPECT_EQ(av_.queued(), 0u);
  EXPECT_TRUE(av_.accepted_blocks().empty());
  run_for(100'000'000);
  EXPECT_EQ(out_.frames, 0u);
  // The same request with a layout, and a recording mixed from both channels, are taken.
  Block mono = with([](Block& b) { b[av_block::kMode] = av_block::kLayoutOne | av_block::kPlay; });
  Block mixed = with([](Block& b) { b[av_block::kMode] = 0x06; });
  EXPECT_FALSE(intD9_queue(mono.data()));
  EXPECT_FALSE(intD9_queue(mixed.data()));
  EXPECT_EQ(mono[av_block::kStatus], av_block::kInProgress);
}

TEST_F(AvDriverTest, AFullQueueRefusesTheNextRequest) {
  EmsAllocation a = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  std::vector<std::array<uint8_t, av_block::kSize>> blocks(AvDriver::kMaxQueued + 1,
                                                           play_block(a.handle, 2000));
  for (size_t i = 0; i < AvDriver::kMaxQueued; ++i) ASSERT_FALSE(intD9_queue(blocks[i].data())) << i;
  auto& extra = blocks.back();
  EXPECT_TRUE(intD9_queue(extra.data()));
  EXPECT_EQ(extra[av_block::kStatus], 0x00) << "untouched";
  EXPECT_EQ(av_.queued(), AvDriver::kMaxQueued);
  // Once the first request has played, there is room again.
  run_for(1000 * 1'000'000'000ull / 44100 + 1'000'000);
  EXPECT_EQ(blocks[0][av_block::kStatus], av_block::kDone);
  EXPECT_FALSE(intD9_queue(extra.data()));
  intD9_stop();
  EXPECT_EQ(av_.queued(), 0u);
  for (const auto& b : blocks) EXPECT_EQ(b[av_block::kStatus], av_block::kDone);
}

// Function 12h: AL bit 0 while a transfer runs, CX:DX the bytes it has left, high word in CX.
TEST_F(AvDriverTest, StatusSplitsTheBytesLeftIntoCxAndDx) {
  EXPECT_EQ(intD9_status().al, 0);
  EmsAllocation a = int67_allocate(13);
  ASSERT_EQ(a.status, 0);
  auto block = play_block(a.handle, 0x00030004);  // 16-bit mono: two bytes a frame
  ASSERT_FALSE(intD9_queue(block.data()));
  AvStatus s = intD9_status();
  EXPECT_EQ(s.al, 1);
  EXPECT_EQ(s.cx, 0x0003);
  EXPECT_EQ(s.dx, 0x0004);
  run_for(1'000'000);  // 44 frames at 44100 Hz: 88 bytes, a borrow from the high word
  s = intD9_status();
  uint32_t played = get_le32(&block[av_block::kPosition]);
  ASSERT_EQ(played, 88u);
  EXPECT_EQ(s.al, 1);
  EXPECT_EQ(s.cx, 0x0002);
  EXPECT_EQ(s.dx, 0xFFAC);
  intD9_stop();
  s = intD9_status();
  EXPECT_EQ(s.al, 0);
  EXPECT_EQ(s.cx, 0);
  EXPECT_EQ(s.dx, 0);
}

TEST(AvDriverNoEms, EveryRequestIsRefused) {
  quivar_test::ScratchDrive drive;
  Settings s = quivar_test::scratch_settings(drive, std::nullopt);
  Machine m(s);
  CurrentMachine current(m);
  ASSERT_EQ(m.ems(), nullptr);
  std::array<uint8_t, av_block::kSize> b{};
  b[av_block::kMode] = av_block::kLayoutOne | av_block::kPlay;
  b[av_block::kOne] = 1;
  put_le32(&b[av_block::kLength], 100);
  EXPECT_TRUE(intD9_queue(b.data()));
  EXPECT_EQ(m.av_driver()->queued(), 0u);
}

// The input hears when a recording starts and ends: requests that record one after another
// are one recording, and one that follows a playback starts when it runs.
TEST_F(AvDriverTest, TheInputIsToldWhenRecordingsStartAndEnd) {
  struct LoggingInput : AudioInput {
    std::string log;
    StereoFrame take_frame(uint8_t) override {
      if (log.empty() || log.back() != 't') log += 't';
      return {};
    }
    void recording_started() override { log += '('; }
    void recording_stopped() override { log += ')'; }
  } in;
  m_.set_audio_input(&in);
  EmsAllocation a = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  auto play = play_block(a.handle, 882);  // 441 frames: 10 ms
  auto record = play_block(a.handle, 882);
  record[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutOne | 0x06;
  auto record_again = record;
  ASSERT_FALSE(av_.queue(play.data()));
  ASSERT_FALSE(av_.queue(record.data()));
  ASSERT_FALSE(av_.queue(record_again.data()));
  EXPECT_EQ(in.log, "");
  run_for(50'000'000);
  EXPECT_EQ(record_again[av_block::kStatus], av_block::kDone);
  EXPECT_EQ(in.log, "(t)") << "the two recordings are one, after the playback";
  ASSERT_FALSE(av_.queue(record.data()));
  run_for(1'000'000);
  av_.stop();
  EXPECT_EQ(in.log, "(t)(t)");
  m_.set_audio_input(nullptr);
}

// The output hears that a playback has stopped after its last frames: when the last
// request ends, when a recording follows, or on a stop.
TEST_F(AvDriverTest, TheOutputIsToldWhenAPlaybackStops) {
  EmsAllocation a = int67_allocate(2);
  ASSERT_EQ(a.status, 0);
  auto first = play_block(a.handle, 882), second = play_block(a.handle, 882);
  ASSERT_FALSE(av_.queue(first.data()));
  ASSERT_FALSE(av_.queue(second.data()));
  run_for(50'000'000);
  EXPECT_EQ(out_.log, "ps") << "two requests that play one after another are one playback";
  auto record = play_block(a.handle, 882);
  record[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutOne | 0x06;
  ASSERT_FALSE(av_.queue(first.data()));
  ASSERT_FALSE(av_.queue(record.data()));
  run_for(50'000'000);
  EXPECT_EQ(out_.log, "psps");
  ASSERT_FALSE(av_.queue(first.data()));
  run_for(1'000'000);
  intD9_stop();
  EXPECT_EQ(out_.log, "pspsps");
  intD9_stop();
  EXPECT_EQ(out_.log, "pspsps") << "nothing played: nothing to say";
}

// A resident driver that finds nothing it can drive answers function 00h with 0Fh.
TEST_F(AvDriverTest, ProbeAnswersPresentOrNotUsable) {
  EXPECT_EQ(intD9_probe(), AvDriver::kPresent);
  av_.set_usable(false);
  EXPECT_EQ(intD9_probe(), 0x0F);
}

}  // namespace
