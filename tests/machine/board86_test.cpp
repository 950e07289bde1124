// The 86 board's FIFO on the machine's clock: what the DAC takes and when the flag rises.
#include "machine/board86.hpp"

#include <gtest/gtest.h>

#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

using pc98::Board86;

class Board86Test : public quivar_test::MachineTest {
 protected:
  Board86Test() : board_(*m_.board86()) { board_.record(true); }
  // 8-bit stereo: two FIFO bytes a frame.
  void fill_8bit_stereo(size_t bytes) {
    board_.out8(Board86::kFifoControl, Board86::kReset);
    board_.out8(Board86::kFifoControl, 0x00);
    board_.out8(Board86::kFifoMode, Board86::kMode8Bit | Board86::kModeLeft | Board86::kModeRight);
    for (size_t i = 0; i < bytes; ++i) board_.out8(Board86::kFifoData, uint8_t(i));
  }
  // Lets virtual time pass and brings the board up to it; the frames the DAC took so far.
  size_t frames_after(uint64_t ns) {
    m_.clock().advance_by(ns);
    board_.advance_to(m_.clock().now_ns());
    return board_.dac_consumed().size() / 2;
  }

  Board86& board_;
};

TEST_F(Board86Test, EachRateCodeDrainsAtItsTrueRate) {
  // Frames in 200 ms: 44100, 33075, 22050, 16537.5, 11025, 8268.75, 5512.5, 4134.375 Hz.
  const size_t expected[8] = {8820, 6615, 4410, 3307, 2205, 1653, 1102, 826};
  for (uint8_t code = 0; code < 8; ++code) {
    board_.record(false);
    board_.record(true);
    size_t before = board_.dac_consumed().size();
    fill_8bit_stereo(Board86::kFifoBytes);
    board_.out8(Board86::kFifoControl, uint8_t(Board86::kRun | code));
    EXPECT_EQ(frames_after(200'000'000) - before / 2, expected[code]) << "rate code " << int(code);
    board_.out8(Board86::kFifoControl, 0x00);
  }
}

// A new rate takes effect from the moment it is written: the frames played so far stay
// played, and the converter goes on at the new rate without a pause or a burst.
TEST_F(Board86Test, ARateChangedWhileRunningGoesOnFromThatMoment) {
  struct Case {
    uint8_t from, to;
    size_t after_change;  // frames in the 10 ms after the change
  } cases[] = {{0, 7, 41}, {7, 0, 441}, {2, 1, 330}};
  for (const Case& c : cases) {
    size_t base = board_.dac_consumed().size() / 2;
    fill_8bit_stereo(Board86::kFifoBytes);
    board_.out8(Board86::kFifoControl, uint8_t(Board86::kRun | c.from));
    size_t before_change = frames_after(10'000'000) - base;
    board_.out8(Board86::kFifoControl, uint8_t(Board86::kRun | c.to));
    EXPECT_EQ(board_.dac_consumed().size() / 2 - base, before_change) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(frames_after(10'000'000) - base - before_change, c.after_change)
        << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(board_.underrun_frames(), 0u);
    board_.out8(Board86::kFifoControl, 0x00);
  }
}

}  // namespace

namespace {

using pc98::Board86;

class Board86FlagTest : public Board86Test {
 protected:
  // Counts the board's interrupts (on the slave with the default line setting) and ends each.
  void hook_irq() {
    ASSERT_GE(board_.irq(), 8);
    int input = board_.irq() - 8;
    m_.set_vector(uint8_t(0x10 + input), m_.cpu().install([this](pc98::Registers&) {
      ++interrupts_;
      flag_times_.push_back(m_.clock().now_ns());
      m_.out8(0x08, 0x20);
      m_.out8(0x00, 0x20);
    }));
    m_.out8(0x0A, uint8_t(m_.in8(0x0A) & ~(1 << input)));
  }
  int interrupts_ = 0;
  std::vector<uint64_t> flag_times_;
};

// Playback: the flag rises once, at the frame that leaves the threshold or less queued, and
// after the driver clears it only once more per refill.
TEST_F(Board86FlagTest, PlaybackFlagRisesAtTheThresholdOncePerRefill) {
  hook_irq();
  fill_8bit_stereo(1024);  // 512 frames
  board_.out8(Board86::kFifoControl, Board86::kInterruptEnable);
  board_.out8(Board86::kFifoMode, 1);  // threshold 256 bytes: 128 frames
  uint64_t start = m_.clock().now_ns();
  board_.out8(Board86::kFifoControl, Board86::kRun | Board86::kInterruptEnable);  // 44100 Hz
  while (interrupts_ == 0 && m_.clock().now_ns() - start < 100'000'000) m_.idle();
  ASSERT_EQ(interrupts_, 1);
  // 384 frames must have gone: 8707483 ns at 44100 Hz.
  EXPECT_GE(flag_times_[0] - start, 8'707'483u);
  EXPECT_LT(flag_times_[0] - start, 8'707'483u + 30'000u);
  EXPECT_LE(board_.fifo_level(), 256u);
  EXPECT_GT(board_.fifo_level(), 250u);
  for (int i = 0; i < 50; ++i) m_.idle();
  EXPECT_EQ(interrupts_, 1) << "the flag stays up until cleared";
  for (int i = 0; i < 512; ++i) board_.out8(Board86::kFifoData, 0);
  board_.out8(Board86::kFifoControl, Board86::kRun | Board86::kInterruptEnable);
  board_.out8(Board86::kFifoControl, Board86::kRun | Board86::kInterruptEnable | Board86::kFlag);
  EXPECT_EQ(board_.in8(Board86::kFifoControl) & Board86::kFlag, 0);
  while (interrupts_ == 1 && m_.clock().now_ns() - start < 200'000'000) m_.idle();
  EXPECT_EQ(interrupts_, 2);
}

// Recording: the flag rises once the threshold is queued; a full FIFO loses what comes.
TEST_F(Board86FlagTest, RecordingFlagAndAFullFifo) {
  hook_irq();
  board_.out8(Board86::kFifoControl, Board86::kReset);
  board_.out8(Board86::kFifoControl, Board86::kRecording);
  board_.out8(Board86::kFifoMode, Board86::kModeLeft | Board86::kModeRight);  // 16-bit stereo
  board_.out8(Board86::kFifoControl, Board86::kRecording | Board86::kInterruptEnable);
  board_.out8(Board86::kFifoMode, 3);  // 512 bytes: 128 frames
  uint64_t start = m_.clock().now_ns();
  board_.out8(Board86::kFifoControl, Board86::kRun | Board86::kRecording | Board86::kInterruptEnable);
  while (interrupts_ == 0 && m_.clock().now_ns() - start < 100'000'000) m_.idle();
  ASSERT_EQ(interrupts_, 1);
  EXPECT_GE(board_.fifo_level(), 512u);
  EXPECT_LT(board_.fifo_level(), 512u + 16u);
  EXPECT_GE(flag_times_[0] - start, 2'902'494u);  // 128 frames
  frames_after(2'000'000'000);
  EXPECT_EQ(board_.fifo_level(), Board86::kFifoBytes);
  EXPECT_GT(board_.overrun_frames(), 0u);
}

}  // namespace
