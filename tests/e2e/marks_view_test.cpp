// The marks and the view as the user sets them on the headless host: the play mark icons,
// dragging a mark, the loop marks and the loop count, the GRPH arrows, the magnification
// fields and buttons, zooming, and the displayed channel.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "edit/commands/mark_commands.hpp"
#include "ui/menus.hpp"
#include "view/commands/view_controls.hpp"

namespace e2e {
namespace {

// The columns of row y (in the waveform area, away from the zero line) that show the colour.
std::vector<int> columns_of(const Screen& s, uint8_t colour, int y = 100) {
  std::vector<int> xs;
  for (int x = 0; x < 640; ++x)
    if (s.at(x, y) == colour) xs.push_back(x);
  return xs;
}
using Columns = std::vector<int>;

// A 16-bit stereo WAVE of `frames` frames of (left, right) at 44100 Hz.
std::string wave16_stereo(int frames, int16_t left, int16_t right) {
  std::string data;
  for (int i = 0; i < frames; ++i)
    for (int16_t v : {left, right}) data.append({char(uint16_t(v) & 0xFF), char(uint16_t(v) >> 8)});
  return wave_pcm(data, 2, 16, 44100);
}

TEST_F(EditorTest, PlayMarksFromTheIconsAndTheGrphArrows) {
  // The default track: 16384 bytes at 30 frames a column, its marks at columns 0 and 546.
  const Point play_start = icon(kPlayStartButton), play_end = icon(kPlayEndButton);
  RunResult r = run(click(play_end) + click(wave(100)) + dump("end.dump") +        //
                    click(play_start) + click(wave(200)) + dump("swapped.dump") +  // start after end
                    key("grph+LEFT") + "dump begin.dump\n" + key("grph+RIGHT") + "dump last.dump\n" +
                    click(play_start) + right_click(wave(300)) + dump("cancelled.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(columns_of(screen("end.dump"), 5), (Columns{0, 100}));
  EXPECT_EQ(columns_of(screen("swapped.dump"), 5), (Columns{100, 200})) << "the earlier address is the start";
  EXPECT_EQ(columns_of(screen("begin.dump"), 5), (Columns{0, 200}));
  EXPECT_EQ(columns_of(screen("last.dump"), 5), (Columns{0, 546}));
  EXPECT_EQ(columns_of(screen("cancelled.dump"), 5), (Columns{0, 546}));
  EXPECT_TRUE(text_at(screen("last.dump"), 2, 383, "  終  了", 3)) << "the menu bar back after the pick";
}

TEST_F(EditorTest, DraggingAPlayMark) {
  RunResult r =
      run(drag(wave(549), wave(300)) + dump("dragged.dump") +  //
          click(wave(305)) + dump("missed.dump") +             // column + 5: no hit
          click(wave(304)) + dump("clicked.dump") +            // column + 4: a drag of no distance
          drag(wave(300), {kPark.x, kMenuRowTop - 3}) + dump("past.dump") +  // released off the waveform
          kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(columns_of(screen("dragged.dump"), 5), (Columns{0, 300}));
  EXPECT_EQ(columns_of(screen("missed.dump"), 5), (Columns{0, 300}));
  EXPECT_EQ(columns_of(screen("clicked.dump"), 5), (Columns{0, 304}));
  EXPECT_EQ(columns_of(screen("past.dump"), 5), (Columns{0, 546})) << "the last frame";
}

TEST_F(EditorTest, LoopMarksAndTheLoopCount) {
  const char* loop_menu = "ループ再生";
  std::string loop_start = item(loop_menu, "開始点設定"), loop_count = item(loop_menu, "ループ回数");
  auto loop_row = [](int row) { return click(list_row(kLoopListX, kLoopListY, row)); };
  RunResult r = run(menu(loop_menu) + loop_start + click(wave(50)) + dump("off.dump") +
                    // With the loop OFF, a drag at column 0 moves the play start, not the loop end.
                    drag(wave(1), wave(20)) + dump("off_drag.dump") +                 //
                    loop_count + loop_row(2) + dump("two.dump") +                     // row 2
                    drag(wave(52), wave(150)) + dump("loop_drag.dump") +              //
                    loop_count + loop_row(kNumberRow) + type("20") + key("RETURN") +  // 数値入力: 20
                    loop_count + dump("reopened.dump") + right_click(wave(300)) + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  Screen off = screen("off.dump");
  EXPECT_TRUE(columns_of(off, 6).empty()) << "loop marks are not drawn while the loop is off";
  EXPECT_EQ(columns_of(screen("off_drag.dump"), 5), (Columns{20, 546}));
  Screen two = screen("two.dump");
  EXPECT_EQ(columns_of(two, 6), (Columns{50, 546})) << "the loop marks, drawn over the play end";
  EXPECT_EQ(columns_of(screen("loop_drag.dump"), 6), (Columns{150, 546}));
  Screen reopened = screen("reopened.dump");
  EXPECT_TRUE(text_at(reopened, 35, 316, " 数値入力", 10)) << "数値入力 preselected for a count of 20";
  EXPECT_TRUE(text_at(reopened, 35, 156, "    ２", 3));
}

TEST_F(EditorTest, TheMagnificationFieldsAndButtons) {
  auto vertical = [](const char* value) { return click(readout_field(true)) + type(value) + key("RETURN"); };
  auto horizontal = [](const char* value) {
    return click(readout_field(false)) + type(value) + key("RETURN");
  };
  RunResult r = run(vertical("255") + click(readout_more(true)) + dump("v256.dump") +  //
                    vertical("17") + click(readout_less(true)) + dump("v16.dump") +    //
                    vertical("5") + dump("v5.dump") + vertical("999") + dump("v999.dump") + horizontal("0") +
                    dump("h0.dump") + horizontal("1000") + dump("h1000.dump") + horizontal("300") +
                    key("ROLLDOWN") + dump("out.dump") + click(readout_field(false)) + type("77") +
                    right_click(kPark) + dump("kept.dump") + click(readout_less(false)) +
                    click(readout_less(false)) + click(readout_more(false)) + dump("steps.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::pair<const char*, const char*> vertical_readouts[] = {
      {"v256.dump", "256"}, {"v16.dump", "016"}, {"v5.dump", "016"}, {"v999.dump", "256"}};
  for (auto [dump, digits] : vertical_readouts)
    EXPECT_TRUE(text_at(screen(dump), 70, 48, digits, 15)) << dump;
  const std::pair<const char*, const char*> horizontal_readouts[] = {{"h0.dump", "001"},
                                                                     {"h1000.dump", "400"},
                                                                     {"out.dump", "400"},
                                                                     {"kept.dump", "400"},
                                                                     {"steps.dump", "399"}};
  for (auto [dump, digits] : horizontal_readouts)
    EXPECT_TRUE(text_at(screen(dump), 70, 24, digits, 15)) << dump;
}

// The value a magnification read-out (row 24 horizontal, 48 vertical) shows; -1 for none.
int readout(const Screen& s, int row) {
  for (int v = 1; v <= 400; ++v) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", v);
    if (text_at(s, 70, row, digits, 15)) return v;
  }
  return -1;
}

// A click of 90 ms on a magnification button, or on the keypad's arrow "→" (the vertical
// field's keypad: its left edge is 532, the arrows' row 154..168), is one step; held for
// 0.6 s it repeats, once a frame at most after the first 0.4 s.
TEST_F(EditorTest, MagnificationAndKeypadArrowsStepOncePerClickAndRepeatWhenHeld) {
  auto press = [](const std::string& before, Point at, int ms, const std::string& after) {
    return before + e2e::press(at, ms) + after;
  };
  const Point arrow = keypad_up(kNumberX, kVerticalNumberY);
  const struct {
    const char* what;
    std::string click, hold;
    int row, clicked, held_from;
  } cases[] = {
      // vertical ">" from 128 (steps of 2); horizontal ">" from 30 (steps of 1)
      {"the magnification buttons", press("", readout_more(true), 90, ""),
       press("", readout_more(false), 600, ""), 24, 130, 30},
      {"the keypad's arrow", press(click(readout_field(true)), arrow, 90, key("RETURN")),
       press(click(readout_field(true)), arrow, 600, key("RETURN")), 48, 129, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run(c.click + dump("click.dump") + c.hold + dump("held.dump") + kQuit);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readout(screen("click.dump"), 48), c.clicked) << "one step";
    // One step at the press, then one a frame (17.7 ms) for the last 0.2 s.
    int held = readout(screen("held.dump"), c.row);
    EXPECT_GE(held, c.held_from + 1 + 5) << "repeated after the delay";
    EXPECT_LE(held, c.held_from + 1 + 200 / 17 + 1) << "at most once a frame after the delay";
  }
}

TEST_F(EditorTest, ZoomingToARangeAndOut) {
  // 1500 bytes picked from 3000: (1500 div 640) + 1 = 3 frames a column from 3000 on.
  RunResult r = run(key("ROLLUP") + click(wave(100)) + click(wave(150)) + dump("zoomed.dump") +
                    key("ROLLDOWN") + dump("out.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  Screen zoomed = screen("zoomed.dump");
  EXPECT_TRUE(text_at(zoomed, 70, 24, "003", 15));
  EXPECT_EQ(zoomed.at(640 * 3000 / 16384, 330), 10) << "the thumb starts at the picked start";
  EXPECT_NE(zoomed.at(640 * 3000 / 16384 - 1, 330), 10);
  // Out: the start moves back 320 x 3 bytes and the magnification doubles.
  Screen out = screen("out.dump");
  EXPECT_TRUE(text_at(out, 70, 24, "006", 15));
  EXPECT_EQ(out.at(640 * (3000 - 960) / 16384, 330), 10);
  EXPECT_NE(out.at(640 * (3000 - 960) / 16384 - 1, 330), 10);
}

TEST_F(EditorTest, TheDisplayedChannel) {
  // Left +4096 (high byte 16), right -16384 (high byte -64): rows 184 and 264.
  write_file("ST.WAV", wave16_stereo(30000, 4096, -16384));
  std::vector<int8_t> alternating(30000);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? -50 : 50;
  write_file("MONO.WAV", wave8(alternating));
  std::string choose_right = command("その他", "表示ＣＨ") + click(list_row(kChannelListX, kChannelListY, 1));
  for (const char* file : {"ST.WAV", "MONO.WAV"}) {
    SCOPED_TRACE(file);
    RunResult r = run(dump("left.dump") + choose_right + dump("right.dump") + kQuit, {file});
    ASSERT_EQ(r.status, 0) << r.err;
    bool stereo = std::string(file) == "ST.WAV";
    // On a mono track the second channel is the next byte: the other half of each pair.
    EXPECT_EQ(screen("left.dump").at(320, stereo ? 184 : 150), 4);
    EXPECT_EQ(screen("right.dump").at(320, stereo ? 264 : 250), 4);
    EXPECT_NE(screen("right.dump").at(320, stereo ? 184 : 150), 4);
  }
}

}  // namespace
}  // namespace e2e
