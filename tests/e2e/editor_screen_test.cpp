// The editor as its user meets it: the first screen, the menus, scrolling, and leaving.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "ui/menus.hpp"

namespace e2e {
namespace {

// Written out again here, as the user reads them: the test does not take the program's table.
const char* const kMenuLabels[7][7] = {
    {"  終  了", " システム", "  TRK情報", "  編集１", "  編集２", "ループ再生", "  その他"},
    {" 読み込み", "  保　存", " 領域保存", "  TRK追加", "  TRK削除", "　新　規"},
    {"周波数変更", "ＣＨ数変更", "ビット変更", "TRK名変更"},
    {"  カット", " 取り込み", " 貼り付け", "合成貼付け", "  消  去", "  破  棄"},
    {"全音量縦倍", "領域音縦倍", " フェード"},
    {"開始点設定", "終了点設定", "ｱﾄﾞﾚｽ出力", "ループ回数"},
    {"範指定拡大", "　縮　小", " 表示ＣＨ "},
};
constexpr int kItemCounts[7] = {7, 6, 4, 6, 3, 4, 3};

// The left edge of a button raised (colour 3) or pressed (colour 0), and its face.
void expect_button(const Screen& s, int x0, int y0, int x1, int y1, bool pressed, const std::string& what) {
  uint8_t light = pressed ? 0 : 3, dark = pressed ? 3 : 0;
  EXPECT_EQ(s.at(x0 - 1, (y0 + y1) / 2), light) << what << " left edge";
  EXPECT_EQ(s.at((x0 + x1) / 2, y0 - 1), light) << what << " top edge";
  EXPECT_EQ(s.at(x1 + 1, (y0 + y1) / 2), dark) << what << " right edge";
  EXPECT_EQ(s.at((x0 + x1) / 2, y1 + 1), dark) << what << " bottom edge";
}

void expect_menu_bar(const Screen& s, int menu) {
  for (int i = 0; i < 7; ++i) {
    bool pressed = i == menu;
    int x0 = 16 + 88 * i;
    expect_button(s, x0, 383, x0 + 80, 398, pressed, "menu name " + std::to_string(i));
    EXPECT_TRUE(text_at(s, 11 * i + 2, pressed ? 384 : 383, kMenuLabels[0][i], pressed ? 10 : 3))
        << "menu name " << i;
  }
  for (int i = 0; i < 7; ++i) {
    int x0 = 16 + 88 * i;
    if (i < kItemCounts[menu]) {
      expect_button(s, x0, 352, x0 + 80, 368, false, "command " + std::to_string(i));
      EXPECT_TRUE(text_at(s, 11 * i + 2, 352, kMenuLabels[menu][i], 15)) << "menu " << menu << " item " << i;
    } else {
      EXPECT_EQ(s.count(1, x0 - 1, 351, x0 + 81, 369), 83 * 19) << "menu " << menu << ": no button " << i;
    }
  }
}

// The scroll thumb's left column (the first pixel of its top edge, colour 10 on row 330,
// above where a pointer on the bar is drawn), or -1.
int thumb_left(const Screen& s) {
  for (int x = 0; x < 640; ++x)
    if (s.at(x, 330) == 10) return x;
  return -1;
}

struct PixelCheck {
  int x, y;
  uint8_t colour;
  const char* what;
};
struct TextCheck {
  int column, y;
  const char* text;
  uint8_t colour;
};

TEST_F(EditorTest, TheFirstScreenAfterTheFade) {
  RunResult r = run(dump("first.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  Screen s = screen("first.dump");
  const PixelCheck pixels[] = {
      {340, 2, 2, "the title bar"},
      {335, 8, 3, "its highlight"},
      {500, 16, 0, "its shadow"},
      {4, 8, 10, "TRK 001's cell, current: framed red"},
      {35, 8, 10, "TRK 001's cell, right edge"},
      {36, 8, 2, "TRK 002's cell"},
      // 16384 silent bytes at 30 frames a column fill columns 0..545 of the zero row in the
      // wave's colour; the zero line (colour 10) shows after them.
      {100, 200, 4, "the plot of silence"},
      {545, 200, 4, "the last plotted column"},
      {600, 200, 10, "the zero line"},
      {639, 200, 10, "the zero line's end"},
      {100, 199, 0, "above the zero row"},
      {100, 201, 0, "below the zero row"},
      {320, 71, 0, "the separator"},
      // The play marks: the start at column 0, the end (the last frame, 16383) at column 546.
      {0, 150, 5, "the play start mark"},
      {546, 96, 5, "the play end mark's top"},
      {546, 150, 5, "the play end mark"},
      {546 - 8, 312, 5, "its triangle, left"},
      {546 + 8, 312, 5, "its triangle, right"},
      {546, 95, 0, "above the mark"},
      // The scroll bar and the thumb over all of it: the view shows more than the track.
      {100, 328, 2, "the scroll bar's top line"},
      {100, 344, 2, "its bottom line"},
      {100, 330, 10, "the thumb's top"},
      {100, 342, 10, "the thumb's bottom"},
      {100, 336, 0, "inside the thumb"},
      {0, 336, 10, "the thumb's left"},
      {639, 336, 10, "the thumb's right"},
      {320, 381, 0, "the menu bar's line"},
  };
  for (const PixelCheck& p : pixels) EXPECT_EQ(s.at(p.x, p.y), p.colour) << p.what;
  const TextCheck texts[] = {
      {44, 0, "ＱＵＩＶＡＲ Ver2.47 ＰＣＭエディタ", 15},
      {1, 0, "001", 15},
      {5, 0, "002", 14},
      {13, 48, "<", 14},
      {15, 48, ">", 14},
      {18, 0, "TRK:", 3},
      {22, 0, "001", 15},
      {26, 0, "001", 15},
      {18, 24, "Name:", 3},
      {23, 24, "PCM_0001", 15},
      {33, 24, "08", 15},
      {35, 24, "Bit", 3},
      {39, 24, "1", 15},
      {40, 24, "CH", 3},
      {43, 24, "16540", 15},
      {48, 24, "Hz", 3},
      {51, 24, "00016384", 15},
      {59, 24, "Byte", 3},
      {64, 24, "横倍率", 3},
      {70, 24, "030", 15},
      {64, 48, "縦倍率", 3},
      {70, 48, "128", 15},
  };
  for (const TextCheck& t : texts) EXPECT_TRUE(text_at(s, t.column, t.y, t.text, t.colour)) << t.text;
  for (int i = 0; i < 8; ++i)
    expect_button(s, 144 + 40 * i, 48, 176 + 40 * i, 64, false, "icon " + std::to_string(i));
  expect_button(s, 592, 24, 600, 40, false, "horizontal <");
  expect_button(s, 608, 48, 616, 64, false, "vertical >");
  EXPECT_EQ(thumb_left(s), 0);
  // The menu bar: 編集１ pressed and its command row.
  expect_menu_bar(s, 3);
}

TEST_F(EditorTest, EachMenuNameShowsItsCommandRow) {
  std::string script = move(kPark);
  for (int k = 1; k <= 6; ++k) script += click(menu_name(k)) + dump("menu" + std::to_string(k) + ".dump");
  RunResult r = run(script + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE("menu " + std::to_string(k));
    expect_menu_bar(screen("menu" + std::to_string(k) + ".dump"), k);
  }
}

TEST_F(EditorTest, MenuRowGeometry) {
  // x 16 is no item; x 100 lies in the gap after the first button and counts as item 0 (終了:
  // cancelled here); x 190 is the second name. A right click selects as a left one does.
  auto in_slot = [](int k, int offset) {
    return Point{kMenuSlotX + kMenuSlotWidth * k + offset, menu_name(k).y};
  };
  RunResult r = run(click(in_slot(0, 0)) + dump("a.dump") + click(in_slot(0, 84)) + key("ESC") +
                    dump("b.dump") + right_click(in_slot(1, 86)) + dump("c.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_menu_bar(screen("a.dump"), 3);
  expect_menu_bar(screen("b.dump"), 3);
  expect_menu_bar(screen("c.dump"), 1);
}

class LongTrackTest : public EditorTest {
 protected:
  static constexpr int kLength = 100000;
  void SetUp() override {
    EditorTest::SetUp();
    samples_.resize(kLength);
    for (int a = 0; a < kLength; ++a) samples_[size_t(a)] = int8_t((a * 7) % 201 - 100);
    write_file("LONG.WAV", wave8(samples_));
  }
  // The row the plot starts column 0 on, for a view that starts at `start`.
  int first_row(int start) const { return 200 - samples_[size_t(start)]; }
  std::vector<int8_t> samples_;
};

// floor(640 a / L): where the thumb's left edge is for a view start a.
int thumb_for(int start) { return int(640LL * start / 100000); }

TEST_F(LongTrackTest, ScrollsWithTheIconsTheArrowKeysAndTheScrollBar) {
  // One icon step is 64 columns of 30 frames: 1920 bytes.
  // The keys leave the pointer where it was parked.
  auto dump_here = [](int i) { return "dump " + std::to_string(i) + ".dump\n"; };
  RunResult r = run(dump("0.dump") +                                             // 0
                        click(icon(kScrollRightButton)) + dump("1.dump") +       // 1920
                        key("RIGHT") + dump_here(2) +                            // 3840
                        key("shift+RIGHT") + dump_here(3) +                      // 100000 - 19200
                        key("LEFT") + dump_here(4) +                             // 78880
                        click(icon(kScrollLeftButton)) + dump("5.dump") +        // 76960
                        key("shift+LEFT") + dump_here(6) +                       // 0
                        click(scroll_bar(320)) + dump("7.dump") +                // 320 x 12500 / 80
                        right_click(icon(kScrollLeftButton)) + dump("8.dump") +  // nothing
                        key("ctrl+LEFT") + dump_here(9) + kQuit,                 // nothing
                    {"LONG.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int starts[] = {0, 1920, 3840, 80800, 78880, 76960, 0, 50000, 50000, 50000};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("dump " + std::to_string(i) + ", view start " + std::to_string(starts[i]));
    Screen s = screen(std::to_string(i) + ".dump");
    EXPECT_EQ(thumb_left(s), thumb_for(starts[i]));
    EXPECT_EQ(s.at(0, first_row(starts[i])), starts[i] == 0 ? 5 : 4)
        << "column 0 plots the view's first sample";
  }
  EXPECT_TRUE(text_at(screen("0.dump"), 51, 24, "00100000", 15));
  EXPECT_TRUE(text_at(screen("0.dump"), 23, 24, "LONG", 15));
}

TEST_F(LongTrackTest, HoldingTheButtonRepeatsTheScroll) {
  RunResult r =
      run(press(icon(kScrollRightButton), 550) + dump("held.dump") + move(scroll_bar(100)) + "down left\n" +
              move(scroll_bar(400)) + "wait 100\n" + "dump dragging.dump\nup left\n" + kQuit,
          {"LONG.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  // After the repeat delay (0.4 s), once a frame at most while the button stays: more than
  // one step, and no runaway.
  int held = thumb_left(screen("held.dump"));
  EXPECT_GE(held, thumb_for(3 * 1920));
  EXPECT_LE(held, thumb_for(20 * 1920));
  // On the scroll bar the view follows the pointer while the button is held.
  Screen s = screen("dragging.dump");
  EXPECT_EQ(thumb_left(s), thumb_for(400 * 12500 / 80));
}

// An ordinary click (the button down for 90 ms) on a scroll icon scrolls one step, in the
// main screen and while an address is picked; held past the delay, it repeats.
TEST_F(LongTrackTest, AClickOnAScrollIconScrollsOneStep) {
  const Point scroll_right = icon(kScrollRightButton);
  RunResult r = run(press(scroll_right, 90) + dump("main.dump") + key("E") + press(scroll_right, 90) +
                        dump("picking.dump") + press(scroll_right, 350) + dump("short_hold.dump") +
                        right_click(icon(kScrollLeftButton)) + kQuit,
                    {"LONG.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(thumb_left(screen("main.dump")), thumb_for(1920));
  EXPECT_EQ(thumb_left(screen("picking.dump")), thumb_for(2 * 1920)) << "one more step while picking";
  EXPECT_EQ(thumb_left(screen("short_hold.dump")), thumb_for(3 * 1920)) << "held just under the delay";
}

TEST_F(EditorTest, LeavingAsksAndCanBeCancelled) {
  // 終了, then the box: a left click beside ＯＫ does nothing, the right button cancels;
  // 終了 again and ESC cancels; Q asks too and RETURN confirms.
  RunResult r =
      run(menu("終了") + click(beside_ok()) + dump("asking.dump") + right_click(kPark) + dump("stayed.dump") +
          menu("終了") + key("ESC") + dump("stayed2.dump") + key("Q") + dump("asking2.dump") + key("RETURN"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, exit_text_then(u8"正常終了"));
  for (const char* name : {"asking.dump", "asking2.dump"}) {
    SCOPED_TRACE(name);
    Screen s = screen(name);
    EXPECT_TRUE(text_at(s, 24, 208, "QUIVAR Version 2.47　終了します", 15));
    expect_button(s, 304, 232, 336, 248, false, "ＯＫ");
    EXPECT_TRUE(text_at(s, 38, 232, "ＯＫ", 15));
  }
  for (const char* name : {"stayed.dump", "stayed2.dump"}) {
    SCOPED_TRACE(name);
    Screen s = screen(name);
    EXPECT_EQ(s.count(0, 176, 201, 463, 256), (463 - 176 + 1) * (256 - 201 + 1)) << "the box is gone";
    expect_menu_bar(s, 3);
  }
}

TEST_F(EditorTest, ConfirmingWithTheOkButtonLeavesAndDeletesTheTrackFiles) {
  // A document of two tracks, read from a VX file: its tracks wait in track files.
  write_file("A.WAV", wave8(std::vector<int8_t>(3000, 20)));
  write_file("B.WAV", wave8(std::vector<int8_t>(5000, -20)));
  std::string command =
      "cd '" + dir().string() + "' && '" + quivar_convert().string() + "' A.WAV B.WAV SONG.VX";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunResult r = run(dump("song.dump") + menu("終了") + click(ok_button()), {"song.vx"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, exit_text_then(u8"正常終了"));
  EXPECT_TRUE(track_files_left().empty());
  Screen s = screen("song.dump");
  EXPECT_TRUE(text_at(s, 22, 0, "001", 15));
  EXPECT_TRUE(text_at(s, 26, 0, "002", 15));
  EXPECT_TRUE(text_at(s, 23, 24, "A", 15));
  EXPECT_TRUE(text_at(s, 51, 24, "00003000", 15));
  EXPECT_TRUE(text_at(s, 5, 0, "002", 15)) << "track 2 exists";
}

TEST_F(EditorTest, EscIsTheRightButtonAtThePointer) {
  // On the menu row it selects the menu under the pointer; on an icon it does nothing.
  RunResult r = run(move(menu_name(1)) + key("ESC") + dump("a.dump") + move(icon(kScrollRightButton)) +
                    key("ESC") + dump("b.dump") + kQuit);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_menu_bar(screen("a.dump"), 1);
  expect_menu_bar(screen("b.dump"), 1);
  EXPECT_EQ(thumb_left(screen("b.dump")), 0);
}

}  // namespace
}  // namespace e2e
