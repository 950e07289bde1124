// Buttons, panels and the name copy.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_test::UiTest;

class WidgetsTest : public UiTest {};

// The rectangle's corners are inclusive, so 100..180 by 50..66 is a face of 81 x 17 pixels. The
// one-pixel edge lies outside it, from 99 to 181 and 49 to 67, which makes 83 x 19 pixels
// altogether.
TEST_F(WidgetsTest, RaisedAndPressedButtonsSwapTheirEdges) {
  struct Case {
    uint8_t pressed;
    uint8_t top_left, bottom_right;
  };
  for (Case c : {Case{0, 3, 0}, Case{1, 0, 3}}) {
    // Neither the face nor the edges use colour 9, so each pixel still 9 afterwards is one the
    // button left alone.
    paint(9);
    draw_button(100, 50, 180, 66, c.pressed);
    EXPECT_EQ(pixel(99, 49), c.top_left) << "corner";
    EXPECT_EQ(pixel(140, 49), c.top_left) << "top edge";
    EXPECT_EQ(pixel(99, 60), c.top_left) << "left edge";
    EXPECT_EQ(pixel(140, 67), c.bottom_right) << "bottom edge";
    EXPECT_EQ(pixel(181, 60), c.bottom_right) << "right edge";
    EXPECT_EQ(pixel(181, 67), c.bottom_right) << "corner";
    EXPECT_EQ(count_pixels(2, 100, 50, 180, 66), 81 * 17) << "the face";
    EXPECT_EQ(pixel(98, 49), 9);
    EXPECT_EQ(pixel(182, 68), 9);
    EXPECT_EQ(count_pixels(9), 640 * 400 - 83 * 19) << "nothing outside the button";
  }
}

TEST_F(WidgetsTest, ThePanelOfTheMessageBox) {
  text_style = kTextBold;
  ASSERT_EQ(init_mouse(0), 0);
  paint(1);
  show_cursor();
  draw_panel(176, 192, 463, 256, "読み込み中", 2, 16);
  EXPECT_EQ(mouse_state.shown, 1) << "shown again afterwards";
  // The cursor's own pixels would get into the samples and the copy of the planes below, so it
  // goes before the screen is read.
  hide_cursor();
  EXPECT_EQ(pixel(171, 183), 3) << "raised: light top-left edge at (x0 - 5, y0 - 9)";
  EXPECT_EQ(pixel(468, 264), 0) << "dark bottom-right edge at (x1 + 5, y1 + 8)";
  EXPECT_EQ(pixel(175, 191), 0) << "the inset line";
  EXPECT_EQ(pixel(464, 255), 0);
  EXPECT_EQ(pixel(300, 256), 2) << "the inset ends one row above y1 + 1";
  std::vector<uint8_t> panel = planes();
  // The text sits at column 176 / 8 + 2 = 24, row 208, colour 15.
  int text_pixels = count_pixels(15, 192, 208, 192 + 10 * 8 - 1, 223);
  EXPECT_GT(text_pixels, 100);
  EXPECT_EQ(count_pixels(15), text_pixels);
  // Wipes the text's 80 x 16 pixels (five characters of 16) back to the face colour and draws the
  // string again with draw_text. Equal planes then prove that the panel used the same column, row,
  // colour and text style.
  fill_rect(192, 208, 271, 223, 2);
  draw_text(24, 208, "読み込み中", 15);
  EXPECT_EQ(planes(), panel);
}

TEST_F(WidgetsTest, APanelWithoutText) {
  paint(1);
  draw_panel(200, 100, 300, 150, nullptr, 0, 0);
  EXPECT_EQ(count_pixels(15), 0);
  EXPECT_EQ(pixel(250, 120), 2);
}

TEST_F(WidgetsTest, CopyNameFillsTheFieldWithZeros) {
  const struct {
    const char* source;
    int size;
    std::string expected;
  } cases[] = {
      {"AB", 8, std::string("AB\0\0\0\0\0\0", 8)},
      {"", 8, std::string(8, '\0')},
      {"PCM_0001", 8, "PCM_0001"},
      {"LONGERNAME", 8, "LONGERNA"},
      {"X", 1, "X"},
  };
  for (const auto& c : cases) {
    char field[10];
    // A filler other than zero shows that copy_name itself writes the padding, and it doubles as
    // the guard byte at field[size].
    std::memset(field, '#', sizeof field);
    copy_name(field, c.source, c.size);
    // The length is given because a name that fills its field, such as PCM_0001 in 8 bytes, has no
    // terminator to stop at.
    EXPECT_EQ(std::string(field, size_t(c.size)), c.expected) << c.source;
    EXPECT_EQ(field[c.size], '#') << "nothing written past the field";
  }
}

}  // namespace
