// The waveform view: the plot's rows and columns, the end of the data, the marks and their
// stored columns, the scroll bar's thumb, the XOR column and the scroll operations.
#include "view/waveform_view.hpp"

#include <gtest/gtest.h>

#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"

namespace view_test {
namespace {

class WaveformViewTest : public ViewTest {
 protected:
  void draw() {
    draw_waveform_view(view.view_start, view.horizontal_magnification, view.vertical_magnification);
  }
};

struct PlotCase {
  int8_t sample;
  uint16_t factor;
  int row;
};

TEST_F(WaveformViewTest, ASampleTimesTheFactorGivesItsRowClippedToTheView) {
  const PlotCase cases[] = {
      {127, 128, 73}, {-128, 128, 328}, {0, 128, 200}, {64, 256, 73}, {-128, 256, 328},
      {100, 64, 150}, {-1, 128, 201},   {-1, 64, 201}, {1, 64, 200},  {-100, 16, 213},
  };
  for (const PlotCase& c : cases) {
    SCOPED_TRACE("sample " + std::to_string(c.sample) + " factor " + std::to_string(c.factor));
    make_current(std::string(2000, char(c.sample)), 1, 8, 3);
    view.horizontal_magnification = 1;
    view.vertical_magnification = c.factor;
    draw();
    // A constant plots one row across the screen, in the wave's colour over whatever lay
    // there (on row 328 the scroll bar's top line).
    EXPECT_EQ(count(kWaveColour, 0, c.row, 639, c.row), 640 - (c.row >= 96 && c.row <= 304 ? 1 : 0));
    EXPECT_EQ(rows_of(320, kWaveColour), std::vector<int>{c.row});
  }
}

TEST_F(WaveformViewTest, ATrackEndingInsideTheScreenIsPlottedUpToItsEnd) {
  // 3000 bytes at 10 frames a column end at column 300.
  make_current(std::string(3000, char(50)), 1, 8, 3);
  view.horizontal_magnification = 10;
  draw();
  EXPECT_EQ(count(kWaveColour, 1, 150, 298, 150), 298);
  EXPECT_EQ(pixel(300, 150), kEndLineColour) << "the end-of-data line";
  EXPECT_EQ(rows_of(300, kEndLineColour, kWaveTop, kWaveBottom).front(), kEndLineTop);
  EXPECT_EQ(rows_of(300, kEndLineColour, kWaveTop, kWaveBottom).back(), kEndLineBottom);
  EXPECT_EQ(count(kWaveColour, 300, kWaveTop, kWaveRight, kWaveBottom), 0) << "nothing past the data";
  EXPECT_EQ(pixel(400, 200), kZeroLineColour);
  EXPECT_EQ(pixel(299, 100), kPlayMarkColour) << "the play end mark on the last frame, 2999";
  EXPECT_EQ(view.mark_columns[1], 299);
}

TEST_F(WaveformViewTest, AnEmptyTrackShowsTheZeroLineAndNoThumb) {
  make_current("", 1, 8, 3);
  draw();
  EXPECT_EQ(count(kZeroLineColour, 1, 200, 639, 200), 639);
  EXPECT_EQ(count(kWaveColour, kWaveLeft, kWaveTop, kWaveRight, kWaveBottom), 0);
  EXPECT_EQ(count(kThumbColour, kWaveLeft, kScrollBarTop + 1, kWaveRight, kScrollBarBottom - 1), 0)
      << "no thumb";
  // The end-of-data line at column 0 lies under the two play marks, both at address 0.
  EXPECT_EQ(view.mark_columns[0], 0);
  EXPECT_EQ(view.mark_columns[1], 0);
  EXPECT_EQ(pixel(0, 96), kPlayMarkColour);
  EXPECT_EQ(pixel(1, 136), 0);
}

TEST_F(WaveformViewTest, MarksGetTheColumnsOfTheirAddressesTruncatedTowardZero) {
  make_current(std::string(40000, '\0'), 1, 8, 3);
  view.view_start = 300;
  marks.play_start = 290;  // less than a column before the view: column 0
  marks.play_end = 250;    // more than a column before: column -1, not drawn
  marks.loop_start = 600;
  marks.loop_end = 300 + 639 * 30 + 29;
  marks.loop_count = 0;
  view.mark_columns[2] = view.mark_columns[3] = 12345;
  draw();
  EXPECT_EQ(view.mark_columns[0], 0);
  EXPECT_EQ(view.mark_columns[1], -1);
  EXPECT_EQ(view.mark_columns[2], 12345) << "loop marks are left alone while the loop is off";
  EXPECT_EQ(pixel(0, 200), kPlayMarkColour);
  EXPECT_EQ(pixel(10, 150), 0) << "no loop mark drawn";
  // The mark: a stem from row 96 to 304 and a triangle below it, tip up.
  EXPECT_EQ(rows_of(0, kPlayMarkColour).front(), kMarkTop);
  EXPECT_EQ(rows_of(0, kPlayMarkColour).back(), kMarkBottom);
  EXPECT_EQ(pixel(8, 312), kPlayMarkColour);
  EXPECT_EQ(pixel(4, 308), kPlayMarkColour);

  marks.loop_count = 2;
  draw();
  EXPECT_EQ(view.mark_columns[2], 10);
  EXPECT_EQ(view.mark_columns[3], 639);
  EXPECT_EQ(pixel(10, 150), kLoopMarkColour);
  EXPECT_EQ(pixel(639, 150), kLoopMarkColour);
}

TEST_F(WaveformViewTest, SixteenBitStereoPlotsTheHighByteOfTheDisplayedChannel) {
  // Frames of left 0x10FF (high byte 16) and right 0xC001 (high byte -64), high byte first.
  std::string frames;
  for (int i = 0; i < 2000; ++i) frames += std::string("\x10\xFF\xC0\x01", 4);
  make_current(frames, 2, 16, 0);
  view.horizontal_magnification = 1;
  view.display_channel = 1;
  draw();
  EXPECT_EQ(rows_of(320, kWaveColour), std::vector<int>{200 - 16});
  view.display_channel = 2;
  draw();
  EXPECT_EQ(rows_of(320, kWaveColour), std::vector<int>{200 + 64});
}

TEST_F(WaveformViewTest, EachColumnShowsTheFirstFrameOfItsSpan) {
  // Samples that give each column of a 3-frame step its own row.
  std::string bytes(3 * 700, '\0');
  for (int c = 0; c < 700; ++c) bytes[size_t(3 * c)] = char(c % 2 ? 40 : -40);
  make_current(bytes, 1, 8, 3);
  view.horizontal_magnification = 3;
  draw();
  // Column 100 shows -40 (row 240), column 101 +40 (row 160): each step of 81 rows puts its
  // first 41 in its own column and the other 40 in the next.
  std::vector<int> down, up;
  for (int y = 200; y <= 240; ++y) down.push_back(y);
  for (int y = 160; y <= 200; ++y) up.push_back(y);
  EXPECT_EQ(rows_of(100, kWaveColour, kWaveTop, kWaveBottom), down);
  EXPECT_EQ(rows_of(101, kWaveColour, kWaveTop, kWaveBottom), up);
}

TEST_F(WaveformViewTest, TheThumbSpansTheVisiblePart) {
  make_current(std::string(100000, '\0'), 1, 8, 3);
  view.view_start = 50000;
  draw();
  // floor(640 x 50000 / 100000) and floor(640 x (50000 + 640 x 30) / 100000).
  std::vector<int> top;
  for (int x = 0; x < 640; ++x)
    if (pixel(x, 330) == kThumbColour) top.push_back(x);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.front(), 320);
  EXPECT_EQ(top.back(), 442);
  EXPECT_EQ(pixel(320, 336), kThumbColour);
  EXPECT_EQ(pixel(442, 336), kThumbColour);
  EXPECT_EQ(pixel(400, 336), 0);
}

// floor(640 a / L) at the addresses just before and at a column's first one: a thumb that
// took the next address would move one column early.
TEST_F(WaveformViewTest, TheThumbTakesTheColumnOfTheViewStartItself) {
  make_current(std::string(64000, '\0'), 1, 8, 3);  // 100 addresses per column
  const struct {
    int32_t start;
    int left, right;  // right: the column of start + 640 x 30
  } cases[] = {{9999, 99, 291}, {10000, 100, 292}, {10099, 100, 292}, {10100, 101, 293}};
  for (const auto& c : cases) {
    view.view_start = c.start;
    view.horizontal_magnification = 30;
    draw();
    std::vector<int> top;
    for (int x = 0; x < 640; ++x)
      if (pixel(x, 330) == kThumbColour) top.push_back(x);
    ASSERT_FALSE(top.empty()) << c.start;
    EXPECT_EQ(top.front(), c.left) << c.start;
    EXPECT_EQ(top.back(), c.right) << c.start;
  }
}

TEST_F(WaveformViewTest, ReadOutsShowTheMagnifications) {
  view.horizontal_magnification = 7;
  view.vertical_magnification = 256;
  draw();
  EXPECT_TRUE(shows_text(64, 24, "横倍率", 3));
  EXPECT_TRUE(shows_text(70, 24, "007", 15));
  EXPECT_TRUE(shows_text(74, 24, "<", 3));
  EXPECT_TRUE(shows_text(76, 24, ">", 3));
  EXPECT_TRUE(shows_text(64, 48, "縦倍率", 3));
  EXPECT_TRUE(shows_text(70, 48, "256", 15));
}

TEST_F(WaveformViewTest, PlotStepSplitsTheRowsBetweenTheTwoColumns) {
  struct Case {
    int y0, y1;
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {100, 100, {100}, {100}},      {100, 103, {100, 101}, {102, 103}}, {103, 100, {102, 103}, {100, 101}},
      {100, 102, {100, 101}, {102}}, {102, 100, {101, 102}, {100}},      {100, 101, {100}, {101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y0) + " to " + std::to_string(c.y1));
    clear_screen();
    charger_on(kChargerReadModifyWrite, kWaveColour, false);
    plot_step(10, int16_t(c.y0), int16_t(c.y1));
    charger_off(false);
    EXPECT_EQ(rows_of(10, kWaveColour), c.first);
    EXPECT_EQ(rows_of(11, kWaveColour), c.second);
  }
}

TEST_F(WaveformViewTest, XorColumnTwiceRestoresTheScreen) {
  draw();
  std::vector<uint8_t> before = planes();
  uint8_t under = pixel(100, 200);
  xor_column(100, 248, 152, 10);
  EXPECT_EQ(pixel(100, 200), under ^ 10);
  EXPECT_EQ(pixel(100, 152), 0 ^ 10);
  EXPECT_EQ(pixel(100, 151), 0);
  EXPECT_EQ(pixel(101, 200), under);
  xor_column(100, 152, 248, 10);
  EXPECT_EQ(planes(), before);
}

TEST_F(WaveformViewTest, ScrollingStaysOnTheTrack) {
  make_current(std::string(100000, '\0'), 1, 8, 3);  // step 30: an icon step is 1920 bytes
  scroll_right();
  EXPECT_EQ(view.view_start, 1920);
  scroll_left();
  scroll_left();
  EXPECT_EQ(view.view_start, 0);
  view.view_start = 99000;
  scroll_right();
  EXPECT_EQ(view.view_start, 99999) << "the last frame, not beyond";
  scroll_to_start();
  EXPECT_EQ(view.view_start, 0);
  scroll_to_end();
  EXPECT_EQ(view.view_start, 100000 - 640 * 30);
  scroll_to_click(320);
  EXPECT_EQ(view.view_start, 320 * (100000 >> 3) / 80);

  make_current(std::string(4000, '\0'), 2, 16, 3);  // frames of 4 bytes, step 120
  scroll_to_end();
  EXPECT_EQ(view.view_start, 0) << "a short track ends in the first screen";
  scroll_to_click(7);
  EXPECT_EQ(view.view_start, (7 * (4000 >> 3) / 80) & ~3);
  view.view_start = 3000;
  scroll_right();
  EXPECT_EQ(view.view_start, 3996);
  make_current("", 1, 8, 3);
  scroll_right();
  EXPECT_EQ(view.view_start, 0);
}

class LargeWorkAreaTest : public WaveformViewTest {
 protected:
  void configure(pc98::Settings& s) override { s.ems_pages = 4096; }
};

TEST_F(LargeWorkAreaTest, ScrollBarClicksOnA64MegabyteTrack) {
  current_entry().length = 64u << 20;
  prepare_track(0);
  scroll_to_click(639);
  // 639 x 8388608 does not fit 32 bits.
  EXPECT_EQ(view.view_start, int32_t(639ll * 8388608 / 80));
}

}  // namespace
}  // namespace view_test
