// The AV sound driver stand-in on its own: transfer blocks against the EMS memory they name.
#include "machine/av_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/audio.hpp"
#include "machine/bytes.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"

namespace {

using namespace pc98;

struct CountingOutput : AudioOutput {
  size_t frames = 0;
  std::vector<std::pair<uint8_t, size_t>> batches;  // rate code, frames
  void play(const StereoFrame*, size_t n, uint8_t rate_code, AudioSource) override {
    frames += n;
    batches.emplace_back(rate_code, n);
  }
};

class AvDriverTest : public ::testing::Test {
 protected:
  AvDriverTest() : m_(settings()), current_(m_), av_(*m_.av_driver()) { m_.set_audio_output(&out_); }
  static Settings settings() {
    Settings s;
    s.drives[0] = "/tmp";
    s.ems_pages = 16;
    return s;
  }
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

  Machine m_;
  CurrentMachine current_;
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

}  // namespace
