// The cut buffer's commands on the work area: the bytes of the track and of the buffer after
// cut, copy, paste, mix-paste, erase and discard, the marks and the view start, the small
// store against the top of the work area, and the refusals with message 15.
#include "edit/commands/cut_buffer_commands.hpp"

#include <gtest/gtest.h>

#include "edit/commands/cut_buffer.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "view/waveform_view.hpp"

namespace {

class CutBufferTest : public view_test::ViewTest {
 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 16; }  // 256 KB: the top is near

  // One column per frame from address 0: column x picks frame x.
  void one_frame_per_column() {
    view.horizontal_magnification = 1;
    view.view_start = 0;
  }
  // On the waveform's middle row unless told otherwise.
  // A pick: column x on the zero line, unless another row is given.
  void click(int16_t x, int16_t y = kZeroRow, uint8_t b = kLeftButton) { tap(x, y, b); }
  // The error box is dismissed by a click; whether it showed this code's message is kept.
  void expect_error_box(ErrorCode code) {
    host().then([this, code](pc98::Machine&) {
      saw_error_ =
          shows_text(kBoxX0 / 8 + kBoxTextColumnOffset, kBoxY0 + kBoxTextRowOffset, error_message(code), 15);
      mouse_state.buttons = kLeftButton;
    });
    host().then([](pc98::Machine&) { mouse_state.buttons = 0; });
  }
  void set_play_marks(int32_t start, int32_t end) {
    marks.play_start = start;
    marks.play_end = end;
  }
  std::string buffer_bytes() const {
    if (cut_buffer.length >= int32_t(kCutBufferSmallBytes))
      return const_cast<CutBufferTest*>(this)->work_bytes(cut_buffer.ems_address,
                                                          uint32_t(cut_buffer.length));
    return std::string(reinterpret_cast<const char*>(cut_buffer.small_store), size_t(cut_buffer.length));
  }
  std::string track() { return work_bytes(0, current_entry().length); }

  bool saw_error_ = false;
};

TEST_F(CutBufferTest, CuttingARangeThatHoldsThePlayStartMark) {
  std::string data = pattern_bytes(1000);
  make_current(data, 1, 8, 3);
  one_frame_per_column();
  marks = MarkSet{150, 400, 100, 250, 0};  // play start inside, play end after, loop start before
  click(120);
  click(199);  // the range 120..199, its end frame included: 80 bytes
  cut_command(0);
  EXPECT_EQ(cut_buffer.length, 80);
  EXPECT_EQ(buffer_bytes(), data.substr(120, 80));
  EXPECT_EQ(current_entry().length, 920u);
  EXPECT_EQ(track(), data.substr(0, 120) + data.substr(200));
  EXPECT_EQ(marks.play_start, 120) << "inside the range: to its start";
  EXPECT_EQ(marks.play_end, 320) << "after it: the same sample";
  EXPECT_EQ(data[400], track()[size_t(marks.play_end)]);
  EXPECT_EQ(marks.loop_start, 100) << "before it: unchanged";
  EXPECT_EQ(marks.loop_end, 170);
}

TEST_F(CutBufferTest, CuttingTheWholeTrackAndTheSameFrameTwice) {
  std::string data = pattern_bytes(30000);
  make_current(data, 1, 8, 3);
  view.view_start = 20000;
  set_play_marks(0, 29999);
  cut_command(1);
  EXPECT_EQ(current_entry().length, 0u);
  EXPECT_EQ(view.view_start, 0);
  EXPECT_EQ(buffer_bytes(), data);
  EXPECT_EQ(marks.play_end, 0);

  // The same frame picked twice: the buffer is emptied, the track kept.
  make_current(data, 1, 8, 3);
  one_frame_per_column();
  click(10);
  click(10);
  cut_command(0);
  EXPECT_EQ(cut_buffer.length, 0);
  EXPECT_EQ(track(), data);
}

// Below 64 KB the small store; from 64 KB on the top pages of the work area (16 pages here),
// as many whole pages as the block needs plus one.
TEST_F(CutBufferTest, CopySmallStoreOrTopOfTheWorkArea) {
  struct Case {
    uint8_t channels, bits;
    int32_t start, end;  // the end frame included
    int32_t length;
    uint32_t ems_address;  // 0: the small store
  } cases[] = {
      {1, 8, 100, 100 + 65534, 65535, 0},
      {1, 8, 100, 100 + 65535, 65536, (16 - 5) * 16384},
      {2, 16, 0, 16383 * 4, 65536, (16 - 5) * 16384},  // 16384 stereo frames
      {2, 16, 8, 8 + 16382 * 4, 65532, 0},
  };
  std::string data = pattern_bytes(70000, 3);
  for (const Case& c : cases) {
    make_current(data, c.channels, c.bits, 3);
    set_play_marks(c.start, c.end);
    copy_command(1);
    ASSERT_EQ(cut_buffer.length, c.length) << c.end;
    if (c.ems_address) {
      EXPECT_EQ(cut_buffer.ems_address, c.ems_address);
    }
    EXPECT_EQ(buffer_bytes(), data.substr(size_t(c.start), size_t(c.length)));
    EXPECT_EQ(track(), data) << "a copy leaves the track as it was";
    EXPECT_EQ(marks.play_start, c.start);
  }
}

TEST_F(CutBufferTest, ALargeBlockWithNoRoomIsRefusedAndTheBufferKept) {
  // 160 KB of track leaves 16 - 10 - 1 = 5 pages; a block of 5 whole pages needs 6.
  std::string data = pattern_bytes(10 * 16384, 5);
  make_current(data, 1, 8, 3);
  set_play_marks(0, 99);
  copy_command(1);
  ASSERT_EQ(cut_buffer.length, 100);
  std::string before = buffer_bytes();
  set_play_marks(0, 5 * 16384 - 1);
  expect_error_box(kBlockTooLarge);
  cut_command(1);
  EXPECT_TRUE(saw_error_);
  EXPECT_EQ(cut_buffer.length, 100);
  EXPECT_EQ(buffer_bytes(), before);
  EXPECT_EQ(track(), data) << "a cut with no room removes nothing";
  EXPECT_EQ(host().pending(), 0u);
}

TEST_F(CutBufferTest, PasteInsertsAtThePositionAndLeavesTheMarks) {
  std::string data = pattern_bytes(3000, 7);
  make_current(data, 1, 8, 3);
  one_frame_per_column();
  set_play_marks(10, 19);
  copy_command(1);
  marks = MarkSet{500, 600, 700, 800, 0};
  click(300);
  paste_command(0);
  EXPECT_EQ(current_entry().length, 3010u);
  EXPECT_EQ(track(), data.substr(0, 300) + data.substr(10, 10) + data.substr(300));
  EXPECT_EQ(marks.play_start, 500) << "a paste does not move the marks";
  EXPECT_EQ(marks.loop_end, 800);
  // INS: at the play start mark; the buffer stays for the next paste.
  paste_command(1);
  EXPECT_EQ(work_bytes(500, 10), data.substr(10, 10));
  EXPECT_EQ(current_entry().length, 3020u);
  // Cancelled: nothing changes.
  std::string before = track();
  click(300, 200, kRightButton);
  paste_command(0);
  EXPECT_EQ(track(), before);
}

// A block of 3 bytes pasted into a 16-bit track shifts what follows by 3 bytes; the length
// is rounded down to a whole frame.
TEST_F(CutBufferTest, APasteThatIsNoWholeNumberOfFrames) {
  make_current(std::string("\x01\x02\x03\x04\x05", 5), 1, 8, 3);
  set_play_marks(1, 3);
  copy_command(1);
  ASSERT_EQ(buffer_bytes(), std::string("\x02\x03\x04", 3));
  std::string data = pattern_bytes(100, 9);
  make_current(data, 1, 16, 3);  // the buffer survives the change of track
  set_play_marks(4, 4);
  paste_command(1);
  EXPECT_EQ(current_entry().length, 102u) << "103 bytes rounded down to a frame";
  EXPECT_EQ(work_bytes(0, 103), data.substr(0, 4) + std::string("\x02\x03\x04", 3) + data.substr(4));
}

// The block in the top pages survives pastes into a short track; the paste that would move
// the track's tail into its pages is refused with 15 and changes nothing.
TEST_F(CutBufferTest, ALargeBlockPastedUntilTheTrackWouldReachItsPages) {
  std::string data = pattern_bytes(70000, 11);
  make_current(data, 1, 8, 3);
  set_play_marks(0, 65535);
  copy_command(1);
  ASSERT_EQ(cut_buffer.length, 65536);
  ASSERT_EQ(cut_buffer.ems_address, 11u * 16384);
  std::string block = data.substr(0, 65536);
  std::string track_bytes = pattern_bytes(16384, 13);
  make_current(track_bytes, 1, 8, 3);
  set_play_marks(0, 0);
  paste_command(1);  // 81920
  paste_command(1);  // 147456
  std::string expected = block + block + track_bytes;
  ASSERT_EQ(track(), expected);
  // 147456 + 65536 = 212992 > 180224: the tail would overwrite the block before its copy.
  expect_error_box(kBlockTooLarge);
  paste_command(1);
  EXPECT_TRUE(saw_error_);
  EXPECT_EQ(track(), expected);
  EXPECT_EQ(cut_buffer.length, 65536);
  EXPECT_EQ(buffer_bytes(), block) << "the block is intact";
  // The same with the pick: refused before the position is asked for.
  saw_error_ = false;
  expect_error_box(kBlockTooLarge);
  paste_command(0);
  EXPECT_TRUE(saw_error_);
  EXPECT_EQ(track(), expected);
  EXPECT_EQ(host().pending(), 0u);
}

// A small block may not grow the track past the work area either.
TEST_F(CutBufferTest, APasteBeyondTheWorkAreaIsRefused) {
  std::string data = pattern_bytes(16 * 16384 - 50, 17);
  make_current(data, 1, 8, 3);
  set_play_marks(0, 99);
  copy_command(1);
  expect_error_box(kBlockTooLarge);
  paste_command(1);
  EXPECT_TRUE(saw_error_);
  EXPECT_EQ(current_entry().length, data.size());
  EXPECT_EQ(work_bytes(0, 200), data.substr(0, 200));
  set_play_marks(0, 49);  // exactly to the end of the work area: allowed
  copy_command(1);
  paste_command(1);
  EXPECT_EQ(current_entry().length, 16u * 16384);
  EXPECT_EQ(work_bytes(0, 100), data.substr(0, 50) + data.substr(0, 50));
}

std::string be16(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += {char(uint16_t(v) >> 8), char(v)};
  return s;
}

TEST_F(CutBufferTest, MixPasteClipsAtBothEndsAndStopsAtTheTracksEnd) {
  struct Case {
    uint8_t bits;
    std::string block, track;
    int32_t position;
    std::string after;
  } cases[] = {
      {8, "\x64\x9C\x64\x01", "\x64\x9C\x9C\x02\x05\x06", 0, std::string("\x7F\x80\x00\x03\x05\x06", 6)},
      // The block runs past the track's end: only the part inside is mixed.
      {8, "\x10\x10\x10\x10", "\x01\x02\x03\x04", 2, "\x01\x02\x13\x14"},
      {16, be16({30000, -30000, 30000, 5}), be16({10000, -10000, -10000, 1}), 0,
       be16({32767, -32768, 20000, 6})},
      {16, be16({100, 100, 100}), be16({1, 2, 3}), 2, be16({1, 102, 103})},
      // The mix takes an even count of bytes: an odd 8-bit block's last byte is not added.
      {8, "\x01\x01\x01", "\x05\x05\x05\x05", 0, "\x06\x06\x05\x05"},
  };
  for (const Case& c : cases) {
    make_current(c.block + std::string(8, '\0'), 1, c.bits, 3);
    set_play_marks(0, int32_t(c.block.size()) - (c.bits / 8));
    copy_command(1);
    ASSERT_EQ(buffer_bytes(), c.block);
    std::string after_track = "\x55\x55\x55\x55";
    make_current(c.track + after_track, 1, c.bits, 3);
    current_entry().length = uint32_t(c.track.size());
    marks.play_start = c.position;
    mix_paste_command(1);
    EXPECT_EQ(current_entry().length, c.track.size());
    EXPECT_EQ(work_bytes(0, uint32_t(c.track.size() + 4)), c.after + after_track) << "nothing past the track";
  }
}

TEST_F(CutBufferTest, EraseSilencesTheRangeWithItsEndFrame) {
  std::string data = pattern_bytes(400, 19);
  make_current(data, 2, 16, 3);  // frames of 4 bytes
  one_frame_per_column();
  click(10);
  click(10);  // one frame
  erase_command();
  EXPECT_EQ(track(), data.substr(0, 40) + std::string(4, '\0') + data.substr(44));
  click(20);
  click(24);
  erase_command();
  EXPECT_EQ(work_bytes(76, 24), data.substr(76, 4) + std::string(20, '\0'));
  EXPECT_EQ(work_bytes(100, 300), data.substr(100));
}

TEST_F(CutBufferTest, DiscardRemovesWithoutTouchingTheBuffer) {
  std::string data = pattern_bytes(2000, 23);
  make_current(data, 1, 8, 3);
  set_play_marks(0, 9);
  copy_command(1);
  one_frame_per_column();
  marks.loop_end = 1500;
  click(100);
  click(599);
  discard_command();
  EXPECT_EQ(track(), data.substr(0, 100) + data.substr(600));
  EXPECT_EQ(buffer_bytes(), data.substr(0, 10));
  EXPECT_EQ(marks.loop_end, 1000);
}

// The keys at the marks: DEL cuts and SHIFT + DEL copies the play marks' range, INS pastes
// and SHIFT + INS mixes at the play start mark.
TEST_F(CutBufferTest, TheKeysAtThePlayMarks) {
  std::string data = std::string(10, '\x10') + std::string(10, '\x20') + std::string(10, '\x30');
  make_current(data, 1, 8, 3);
  set_play_marks(10, 19);
  copy_command(1);  // SHIFT + DEL
  EXPECT_EQ(track(), data);
  EXPECT_EQ(buffer_bytes(), std::string(10, '\x20'));
  cut_command(1);  // DEL
  EXPECT_EQ(track(), std::string(10, '\x10') + std::string(10, '\x30'));
  EXPECT_EQ(marks.play_end, 10);
  marks.play_start = 0;
  mix_paste_command(1);  // SHIFT + INS
  EXPECT_EQ(track(), std::string(10, '\x30') + std::string(10, '\x30'));
  paste_command(1);  // INS
  EXPECT_EQ(track(), std::string(10, '\x20') + std::string(20, '\x30'));
}

// Marks past the data (after a change of width, say) never make a range reach beyond the
// track: the keys take only the bytes that are there.
TEST_F(CutBufferTest, MarksPastTheDataStopAtTheTracksEnd) {
  std::string data = pattern_bytes(101, 29);
  make_current(data + "\x77\x77\x77", 1, 16, 3);
  current_entry().length = 101;
  set_play_marks(90, 200);
  cut_command(1);
  EXPECT_EQ(cut_buffer.length, 11);
  EXPECT_EQ(buffer_bytes(), data.substr(90));
  EXPECT_EQ(current_entry().length, 90u);
  EXPECT_EQ(track(), data.substr(0, 90));
  make_current(data, 1, 8, 3);
  set_play_marks(0, -1);  // the play end of an emptied track
  cut_command(1);
  EXPECT_EQ(track(), data);
  EXPECT_EQ(cut_buffer.length, 0);
}

}  // namespace
