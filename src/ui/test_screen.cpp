/*
 * Starts the graphics, palette, bold text and mouse, then paints one fixed picture from the top
 * panel down to the menu rows. The strings, colours and most positions are constants, so the
 * picture doesn't depend on any track or menu state. The result of the mouse set-up is kept aside
 * and handed back at the end; a failed set-up doesn't stop the drawing.
 */
#include "ui/test_screen.hpp"

#include "ui/graphics.hpp"
#include "ui/icons.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

using namespace test_screen;

int draw_test_screen(uint8_t use_driver) {
  start_graphics();
  for (int i = 0; i < 16; ++i) set_palette_entry(i, DefaultPalette[i]);
  text_style = kTextBold;
  int mouse = init_mouse(use_driver);
  hide_cursor();
  clear_screen();

  // The top panel: a title, the colours, the icon buttons.
  fill_rect(0, 0, 639, 71, 1);
  draw_text(kTitleColumn, kTitleY, "QUIVAR 画面テスト  ﾃｽﾄ", 15);
  // Each swatch is two byte columns wide, so colour 15 fills columns 70 and 71.
  for (int c = 0; c < 16; ++c) {
    fill_cells(int16_t(40 + 2 * c), 8, 2, 16, uint8_t(c));
    draw_number(int16_t(40 + 2 * c), 26, 2, uint16_t(c), c == 15 ? 0 : 15);
  }
  for (int i = 0; i < kIconCount; ++i) {
    // The button starts one byte column left of its icon: icon 0 at column 18 (pixel 144) gets a
    // button from pixel 136 to 167.
    int16_t x = int16_t(8 * (kIconFirstColumn + kIconColumnStep * i) - 8);
    draw_button(x, kIconY, int16_t(x + 31), kIconY + 15, 0);
    draw_icon(int16_t(kIconFirstColumn + kIconColumnStep * i), kIconY, IconId(i), 3);
  }

  // The middle: text in colours, numbers, a template, lines and frames.
  const char* lines[] = {"あいうえお アイウエオ", "漢字の表示と半角ｶﾀｶﾅ", "ABCDEFGHIJ abcdefghij 0123456789"};
  const uint8_t colours[] = {15, 10, 6};
  for (int i = 0; i < 3; ++i) draw_text(2, int16_t(88 + 20 * i), lines[i], colours[i]);
  // The values fill the fields in order, giving TRK:003/012 and RATE:44100.
  draw_formatted(2, 156, 15, 10, "TRK:###/###  RATE:#####", {3, 12, 44100});
  // Three digits of 65535 show as 535.
  draw_number(40, 156, 3, 65535, 9);
  for (int i = 0; i < 8; ++i) draw_line(int16_t(480 + 8 * i), 80, int16_t(630 - 4 * i), 180, uint8_t(4 + i));
  draw_line(-100, 186, 700, 186, 14);
  draw_frame(470, 76, 634, 184, 3);
  fill_rect(20, 300, 140, 320, 12);
  xor_span(60, 100, 310, 0x0F);

  // A message panel and the menu row with one button pressed.
  draw_panel(kPanelX0, kPanelY0, kPanelX1, kPanelY1, "読み込み中", 2, 16);
  // draw_panel ended with show_cursor, so the pointer has to be hidden again before the menu rows
  // are drawn.
  hide_cursor();
  fill_rect(0, 345, 639, 399, 1);
  draw_line(0, 381, 639, 381, 0);
  const char* names[] = {"  終  了", " システム",  "  TRK情報", "  編集１",
                         "  編集２", "ループ再生", "  その他"};
  for (int i = 0; i < 7; ++i) {
    bool pressed = i == 1;
    draw_button(int16_t(88 * i + 16), 383, int16_t(88 * i + 96), 398, pressed);
    draw_text(int16_t(11 * i + 2), pressed ? 384 : 383, names[i], pressed ? 10 : 3);
  }
  const char* items[] = {" 読み込み", "  保　存", " 領域保存", "  TRK追加", "  TRK削除", "　新　規"};
  for (int i = 0; i < 6; ++i) {
    draw_button(int16_t(88 * i + 16), 352, int16_t(88 * i + 96), 368, 0);
    draw_text(int16_t(11 * i + 2), 352, items[i], 15);
  }
  show_cursor();
  return mouse;
}
