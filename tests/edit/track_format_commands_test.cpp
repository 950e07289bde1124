// The commands of TRK情報 on the current track: the rate, channel and width lists and the name
// field, chosen as the user would, with the entry, the frame size, the marks, the samples and
// the information line afterwards.
#include "edit/commands/track_format_commands.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "machine/keyboard.hpp"
#include "support/view_fixture.hpp"
#include "view/main_screen.hpp"

namespace {

// Top left corner of a list in pixels, and its number of rows, which are 20 pixels apart.
struct ListPlace {
  int16_t x, y, count;
};
constexpr ListPlace kRateList{16, 176, 8}, kChannelList{104, 256, 4}, kWidthList{192, 296, 2};

// The user's part is queued before a command is called and runs while the command waits for input.
// The helpers that move the pointer, press a button or type therefore have to come ahead of the
// command, in the order in which the user would act.
class TrackFormatTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    draw_main_screen();
  }
  void at_next_wait(const std::function<void()>& action) {
    host().then([action](pc98::Machine&) { action(); });
  }
  // The pointer goes over row `row` of the list, then the button goes down and up.
  void choose_row(const ListPlace& list, int row) {
    // Aims 40 pixels in and 10 down from the corner of the row: row 1 of the width list at (192,
    // 296) is hit at (232, 326).
    int16_t x = int16_t(list.x + 40), y = int16_t(list.y + 10 + 20 * row);
    at_next_wait([x, y] {
      mouse_state.x = x;
      mouse_state.y = y;
    });
    at_next_wait([] { mouse_state.buttons = kLeftButton; });
  }
  // Goes after the command. The button is let go directly, and queued actions that the command did
  // not use up are run here, so that none is left over for the next case.
  void release_and_finish() {
    mouse_state.buttons = 0;
    while (host().pending()) host().idle(m());
  }
  void type(const std::string& text) {
    for (char c : text) host().then([c](pc98::Machine& mm) { mm.keyboard().type_byte(uint8_t(c)); });
  }
  // The row of the list drawn in colour 10 (the preselected one) while the list is up.
  void note_red_row(const ListPlace& list, int* row) {
    // -1 stands for no row in colour 10 and -2 for more than one, so both fail a comparison with a
    // row index. The variable behind `row` must outlive the queued action.
    at_next_wait([this, list, row] {
      *row = -1;
      for (int i = 0; i < list.count; ++i)
        if (count(10, list.x, list.y + 20 * i, list.x + 79, list.y + 20 * i + 15) > 0)
          *row = *row == -1 ? i : -2;
    });
  }
  // Compares with a fresh redraw, which then stays on the screen. Checks of what the command
  // itself drew must come before this one.
  bool is_main_screen() {
    std::vector<uint8_t> now = planes();
    draw_main_screen();
    return planes() == now;
  }
  // The information line's numbers, as drawn.
  ::testing::AssertionResult shows_format(const char* bits, const char* channels, const char* rate) {
    // Width, channels and rate are looked for at text columns 33, 39 and 43; the first one that
    // differs is named and ends the check.
    if (!shows_text(33, 24, bits, 15)) return ::testing::AssertionFailure() << "width " << bits;
    if (!shows_text(39, 24, channels, 15)) return ::testing::AssertionFailure() << "channels " << channels;
    if (!shows_text(43, 24, rate, 15)) return ::testing::AssertionFailure() << "rate " << rate;
    return ::testing::AssertionSuccess();
  }
};

struct Format {
  uint8_t channels, bits;
  const char* what;
};
// These combinations have frames of 1, 2, 2 and 4 bytes.
constexpr Format kFormats[] = {
    {1, 8, "8-bit mono"}, {2, 8, "8-bit stereo"}, {1, 16, "16-bit mono"}, {2, 16, "16-bit stereo"}};

TEST_F(TrackFormatTest, EachRateRelabelsTheTrackAndKeepsEverySample) {
  const char* const shown[8] = {"44100", "33080", "22050", "16540", "11030", "08270", "05520", "04130"};
  const std::string data = pattern_bytes(4000);
  for (const Format& f : kFormats) {
    for (int row = 0; row < 8; ++row) {
      SCOPED_TRACE(std::string(f.what) + ", row " + std::to_string(row));
      // The track starts three rows further on, modulo 8, so the chosen rate differs from the
      // current one: row 6 starts from rate 1. This also keeps the preselected row apart from the
      // clicked one.
      make_current(data, f.channels, f.bits, RateIndex((row + 3) % 8));
      marks.play_start = 400;
      int red = -1;
      // Queued before choose_row, so the colours are noted before the pointer moves over another
      // row.
      note_red_row(kRateList, &red);
      choose_row(kRateList, row);
      change_rate_command();
      release_and_finish();
      EXPECT_EQ(red, (row + 3) % 8) << "the current rate preselected";
      EXPECT_EQ(current_entry().rate_index, row);
      EXPECT_EQ(current_entry().length, 4000u);
      EXPECT_EQ(current_entry().channels, f.channels);
      EXPECT_EQ(current_entry().bits, f.bits);
      EXPECT_EQ(work_bytes(0, 4000), data);
      EXPECT_EQ(marks.play_start, 400);
      EXPECT_TRUE(shows_text(43, 24, shown[row], 15));
      EXPECT_TRUE(is_main_screen());
    }
  }
}

TEST_F(TrackFormatTest, EachChannelChoiceSetsTheCountAndTheRecordingMode) {
  struct Choice {
    RecordChannelMode mode;
    uint8_t channels;
  };
  const Choice choices[4] = {{RecordChannelMode::mono_mixed, 1},
                             {RecordChannelMode::stereo, 2},
                             {RecordChannelMode::left_only, 1},
                             {RecordChannelMode::right_only, 1}};
  // 4002 is not a multiple of 4, so as 16-bit stereo the data ends in half a frame; the length has
  // to stay 4002 all the same.
  const std::string data = pattern_bytes(4002);
  for (const Format& f : kFormats) {
    for (int row = 0; row < 4; ++row) {
      SCOPED_TRACE(std::string(f.what) + ", row " + std::to_string(row));
      make_current(data, f.channels, f.bits, 2);
      int32_t play_end = marks.play_end, loop_end = marks.loop_end;
      // Neither 6 and 10 nor the view start of 2 is a multiple of 4, so rounding them to the
      // frames of 16-bit stereo would show.
      marks.play_start = 6;
      marks.loop_start = 10;
      view.view_start = 2;
      // Mode values count from 1, rows from 0. The mode starts two rows away from the choice: for
      // row 3 it is 2, which the list must show as row 1.
      recording_channel_mode = RecordChannelMode((row + 2) % 4 + 1);
      int red = -1;
      note_red_row(kChannelList, &red);
      choose_row(kChannelList, row);
      change_channels_command();
      release_and_finish();
      EXPECT_EQ(red, (row + 2) % 4) << "the recording mode preselected";
      EXPECT_EQ(recording_channel_mode, choices[row].mode) << "remembered for the next recording";
      EXPECT_EQ(current_entry().channels, choices[row].channels);
      EXPECT_EQ(current_entry().bits, f.bits);
      uint16_t frame = uint16_t(choices[row].channels * f.bits / 8);
      EXPECT_EQ(frame_bytes, frame);
      // An address masked with this is rounded down to the start of a frame. Half the frame size
      // equals its base-2 logarithm for 1, 2 and 4, so the shifts are 0, 1 and 2, the last giving
      // 0xFFFFFFFC.
      EXPECT_EQ(frame_mask, 0xFFFFFFFFu << (frame / 2));
      EXPECT_EQ(current_entry().length, 4002u);
      EXPECT_EQ(work_bytes(0, 4002), data) << "no mixing, no splitting";
      EXPECT_EQ(marks.play_start, 6) << "the marks keep their byte addresses";
      EXPECT_EQ(marks.loop_start, 10);
      EXPECT_EQ(marks.play_end, play_end);
      EXPECT_EQ(marks.loop_end, loop_end);
      EXPECT_EQ(view.view_start, 2);
      EXPECT_TRUE(shows_format(f.bits == 8 ? "08" : "16", choices[row].channels == 2 ? "2" : "1", "22050"));
    }
  }
}

// The starting width is not kept apart from the choice here: in half of the cases the current
// width is chosen again, which must leave the track as it is.
TEST_F(TrackFormatTest, EachWidthChoiceSetsTheBitsAndTheFrame) {
  const std::string data = pattern_bytes(3000, 7);
  for (const Format& f : kFormats) {
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE(std::string(f.what) + ", row " + std::to_string(row));
      make_current(data, f.channels, f.bits, 0);
      int32_t play_end = marks.play_end;
      marks.play_start = 2;
      // Unlike the channel list, the width list must not touch the recording mode.
      RecordChannelMode mode = recording_channel_mode;
      int red = -1;
      note_red_row(kWidthList, &red);
      choose_row(kWidthList, row);
      change_width_command();
      release_and_finish();
      // 8 / 16 is 0 and 16 / 16 is 1, which are the rows of the two widths.
      EXPECT_EQ(red, f.bits / 16) << "the current width preselected";
      uint8_t bits = uint8_t(8 * (row + 1));
      EXPECT_EQ(current_entry().bits, bits);
      EXPECT_EQ(current_entry().channels, f.channels);
      uint16_t frame = uint16_t(f.channels * bits / 8);
      EXPECT_EQ(frame_bytes, frame);
      EXPECT_EQ(frame_mask, 0xFFFFFFFFu << (frame / 2));
      EXPECT_EQ(work_bytes(0, 3000), data) << "no width conversion";
      EXPECT_EQ(current_entry().length, 3000u);
      EXPECT_EQ(marks.play_start, 2);
      EXPECT_EQ(marks.play_end, play_end);
      EXPECT_EQ(recording_channel_mode, mode);
      EXPECT_TRUE(shows_format(bits == 8 ? "08" : "16", f.channels == 2 ? "2" : "1", "44100"));
    }
  }
}

TEST_F(TrackFormatTest, AThreeByteTrackWidenedKeepsItsLengthAndRoundsToEvenAddresses) {
  make_current("abc", 1, 8, 3);
  // play_end is the address of the last sample and not the one after it: 2 for three one-byte
  // samples. Widened, the same three bytes are one and a half frames.
  ASSERT_EQ(marks.play_end, 2);
  choose_row(kWidthList, 1);
  change_width_command();
  release_and_finish();
  EXPECT_EQ(current_entry().length, 3u);
  EXPECT_EQ(frame_bytes, 2);
  EXPECT_EQ(frame_mask, 0xFFFFFFFEu);
  // Tries the mask by itself: the odd address 5 is rounded down to 4.
  EXPECT_EQ(uint32_t(5) & frame_mask, 4u);
  EXPECT_EQ(marks.play_end, 2) << "the mark is not moved";
  EXPECT_TRUE(shows_text(51, 24, "00000003", 15));
}

TEST_F(TrackFormatTest, CancellingAListChangesNothing) {
  struct Case {
    const char* what;
    void (*command)();
  } const cases[] = {
      {"rate", change_rate_command},
      {"channels", change_channels_command},
      {"width", change_width_command},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    park_pointer();
    make_current(pattern_bytes(2000), 2, 16, 4, "KEEP");
    // The track is stereo while the recording mode stands for one channel, so a channel list that
    // applied its preselected row instead of cancelling would turn the entry into mono.
    recording_channel_mode = RecordChannelMode::right_only;
    draw_main_screen();
    std::vector<uint8_t> before = planes();
    // The right button where the pointer is: the screen afterwards must be the one before.
    at_next_wait([] { mouse_state.buttons = kRightButton; });
    c.command();
    release_and_finish();
    const TrackEntry& e = current_entry();
    EXPECT_EQ(e.channels, 2);
    EXPECT_EQ(e.bits, 16);
    EXPECT_EQ(e.rate_index, 4);
    EXPECT_EQ(frame_bytes, 4);
    EXPECT_EQ(recording_channel_mode, RecordChannelMode::right_only);
    // Both pictures come from draw_main_screen, so they match if nothing it draws from has
    // changed.
    draw_main_screen();
    EXPECT_EQ(planes(), before) << "the screen as it was";
  }
}

TEST_F(TrackFormatTest, TheNameFieldTakesEightCharactersAndEscKeepsTheOldName) {
  // Letters are stored as capitals, characters after the eighth are dropped, and 0x08 takes one
  // back: "kick" less two is "ki", and "ll" makes it KILL. Return in an empty field stores an
  // empty name, while Esc (0x1b) keeps the old one.
  struct Case {
    const char* typed;
    const char* name;  // afterwards
    bool cleared;      // the field was empty when typing began
  } const cases[] = {
      {"snare\r", "SNARE", true}, {"abcdefghij\r", "ABCDEFGH", true}, {"kick\x08\x08ll\r", "KILL", true},
      {"\r", "", true},           {"drums\x1b", "OLDNAME", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    make_current(pattern_bytes(100), 1, 8, 3, "OLDNAME");
    bool cleared = false;
    // Queued ahead of the typing, so it sees the field before the first character arrives. The
    // field is eight cells of 8 pixels from column 23, x 184 to 247; 8 * 16 pixels in colour 15
    // amount to one cell, so the old name is no longer there.
    at_next_wait(
        [&] { cleared = count(15, 23 * 8, 24, 23 * 8 + 63, 39) == 8 * 16; });  // the block cursor only
    type(c.typed);
    rename_track_command();
    release_and_finish();
    EXPECT_TRUE(cleared);
    EXPECT_EQ(track_name(current_track), c.name);
    // KILL is followed by four zero bytes. Comparing strings of length 8 takes the padding into
    // account, which a comparison of C strings would not.
    char expected[8] = {};
    std::memcpy(expected, c.name, strlen(c.name));
    EXPECT_EQ(std::string(current_entry().name, 8), std::string(expected, 8))
        << "zero-filled, no terminator when full";
    // An empty name leaves nothing to look for. The check precedes is_main_screen, which would
    // draw the name itself.
    if (*c.name) {
      EXPECT_TRUE(shows_text(23, 24, c.name, 15));
    }
    EXPECT_TRUE(is_main_screen()) << "repainted in both cases";
    EXPECT_EQ(mouse_state.shown, 1) << "the pointer is back";
  }
}

}  // namespace
