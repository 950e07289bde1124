#include "ui/dialogs/dialogs.hpp"

#include <cstring>
#include <vector>

#include "machine/bios.hpp"
#include "machine/int21.hpp"
#include "machine/sjis.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "view/main_screen.hpp"

namespace {

constexpr uint8_t kBlack = 0, kFace = 2, kNormalRow = 3, kSelectedRow = 10, kText = 15;
constexpr uint8_t kReturn = 0x0D, kEscape = 0x1B, kBackspace = 0x08, kDelete = 0x7F;
constexpr int16_t kListRowHeight = 20, kListWidth = 80;
constexpr int16_t kLargestNumber = 32767;

uint8_t character_of(uint16_t key) { return uint8_t(key & 0xFF); }

bool strictly_inside(int16_t px, int16_t py, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return x0 < px && px < x1 && y0 < py && py < y1;
}

// The list's rows: one text each, in its colour.
void draw_row(int16_t x, int16_t y, const char* const* texts, int16_t row, uint8_t colour) {
  draw_text(int16_t(x / 8), int16_t(y + kListRowHeight * row), texts[row], colour);
}

}  // namespace

bool show_error(ErrorCode code) {
  if (code == error_code::kNone) return false;
  draw_panel(kBoxX0, kBoxY0, kBoxX1, kBoxY1, error_message(code), kBoxTextColumnOffset, kBoxTextRowOffset);
  // Only a click dismisses it: keys wait in the buffer.
  while (mouse_state.buttons == 0) idle_for_input();
  wait_release();
  draw_main_screen();
  return true;
}

int16_t confirm(const char* text) {
  wait_release();
  draw_panel(kBoxX0, kBoxY0, kBoxX1, kBoxY1, text, kBoxTextColumnOffset, kBoxTextRowOffset);
  hide_cursor();
  draw_button(kOkX0, kOkY0, kOkX1, kOkY1, 0);
  draw_text(kOkX0 / 8 + 0, kOkY0, "ＯＫ", kText);
  show_cursor();
  flush_keyboard();
  int16_t result;
  for (;;) {
    InputEvent e = wait_input();
    if (e.buttons == kRightButton) {
      result = kCancelled;
      break;
    }
    if (e.buttons == kLeftButton && strictly_inside(e.x, e.y, kOkX0, kOkY0, kOkX1, kOkY1)) {
      result = 0;
      break;
    }
    if (e.key != kNoKey && character_of(e.key) == kReturn) {
      result = 0;
      break;
    }
  }
  wait_release();
  return result;
}

int16_t choose_from_list(int16_t x, int16_t y, const char* const* texts, int16_t count, int16_t selected) {
  draw_panel(int16_t(x - 4), int16_t(y - 8), int16_t(x + 84), int16_t(y + kListRowHeight * count), nullptr, 0,
             0);
  hide_cursor();
  for (int16_t i = 0; i < count; ++i) draw_row(x, y, texts, i, i == selected ? kSelectedRow : kNormalRow);
  show_cursor();
  int16_t hovered = selected;
  int16_t bottom = int16_t(y + kListRowHeight * count);
  for (;;) {
    int16_t px = mouse_state.x, py = mouse_state.y;
    uint8_t buttons = mouse_state.buttons;
    bool inside = strictly_inside(px, py, x, y, int16_t(x + kListWidth), bottom);
    if (buttons == 0 && inside) {
      int16_t row = int16_t((py - y) / kListRowHeight);
      if (row != hovered) {
        hide_cursor();
        if (hovered >= 0 && hovered < count)
          draw_row(x, y, texts, hovered, hovered == selected ? kSelectedRow : kNormalRow);
        draw_row(x, y, texts, row, kText);
        show_cursor();
        hovered = row;
      }
    } else if (buttons == kRightButton) {
      draw_main_screen();
      return kCancelled;
    } else if (buttons != 0 && inside) {
      draw_main_screen();
      return int16_t((py - y) / kListRowHeight);
    }
    idle_for_input();
  }
}

int16_t edit_text(int16_t column, int16_t y, char* buffer, int16_t max) {
  hide_cursor();
  fill_cells(column, y, max, 16, kBlack);
  std::vector<char> saved(buffer, buffer + max + 1);
  int16_t p = 0;
  for (;;) {
    fill_cells(int16_t(column + p), y, 1, 16, kText);
    // Wait here for the key, so that the host runs (and a close of the window is seen);
    // then take it from the DOS console without echo.
    while (!pc98::int18_sense_key().available) idle_for_input();
    uint8_t c = pc98::int21_input_no_echo();
    fill_cells(int16_t(column + p), y, 1, 16, kBlack);
    if (c == kReturn) {
      buffer[p] = '\0';
      // Upper case, but never the second byte of a double-byte character (the "v" of プ
      // would make it シ).
      for (int16_t i = 0; i < p; ++i) {
        if (pc98::is_sjis_lead(uint8_t(buffer[i])))
          ++i;
        else if (buffer[i] >= 'a' && buffer[i] <= 'z')
          buffer[i] = char(buffer[i] - 'a' + 'A');
      }
      show_cursor();
      return p;
    }
    if (c == kEscape) {
      std::memcpy(buffer, saved.data(), saved.size());
      show_cursor();
      return kCancelled;
    }
    if (c == kBackspace) {
      if (p > 0) --p;
      continue;
    }
    if (c < 0x20 || c == kDelete) continue;
    if (p < max) {
      buffer[p] = char(c);
      draw_char(int16_t(column + p), y, c, kText);
      ++p;
    }
  }
}

int16_t enter_number(int16_t initial, int16_t x, int16_t y) {
  int16_t left = int16_t(x - 4);
  hide_cursor();
  draw_button(int16_t(left - 4), int16_t(y - 4), int16_t(left + 75), int16_t(y + 99), 0);
  draw_frame(left, y, int16_t(left + 72), int16_t(y + 16), kText);
  // Four rows of three keys, bottom row first: 0, C (clear), R (enter); 1 2 3; 4 5 6; 7 8 9.
  static constexpr uint16_t kLabels[4][3] = {
      {0x2330, 0x2343, 0x2352}, {0x2331, 0x2332, 0x2333}, {0x2334, 0x2335, 0x2336}, {0x2337, 0x2338, 0x2339}};
  for (int row = 0; row < 4; ++row) {
    int16_t ky = int16_t(y + 64 - 16 * row);
    for (int k = 0; k < 3; ++k) {
      int16_t kx = int16_t(left + 24 * k);
      draw_frame(kx, ky, int16_t(kx + 24), int16_t(ky + 16), kText);
      draw_char(int16_t(kx / 8 + 1), ky, kLabels[row][k], kText);
    }
  }
  draw_text(int16_t(left / 8 + 1), int16_t(y + 81), " ←  →", kText);
  draw_frame(left, int16_t(y + 82), int16_t(left + 72), int16_t(y + 96), kText);
  draw_line(int16_t(left + 36), int16_t(y + 82), int16_t(left + 36), int16_t(y + 96), kText);
  show_cursor();

  int16_t value = initial;
  bool typed = false;
  auto enter_digit = [&](int16_t d) {
    if (!typed) {
      typed = true;
      value = 0;
    }
    // Never past 32767.
    if (value > 3276 || (value == 3276 && d >= 8)) return;
    value = int16_t(value * 10 + d);
  };
  auto on_left_arrow = [&](const InputEvent& e) {
    return strictly_inside(e.x, e.y, left, int16_t(y + 82), int16_t(left + 36), int16_t(y + 96));
  };
  auto on_right_arrow = [&](const InputEvent& e) {
    return strictly_inside(e.x, e.y, int16_t(left + 36), int16_t(y + 82), int16_t(left + 72),
                           int16_t(y + 96));
  };
  // The arrows step once per click and repeat while held past the repeat delay; every other
  // key acts once per click.
  bool on_arrow = false;
  int16_t result;
  for (;;) {
    hide_cursor();
    fill_rect(int16_t(left + 16), int16_t(y + 1), int16_t(left + 71), int16_t(y + 15), kFace);
    draw_number(int16_t(left / 8 + 3), y, 5, uint16_t(value), kText);
    show_cursor();
    if (on_arrow) wait_for_repeat_delay();
    if (mouse_state.buttons == 0) on_arrow = false;
    if (!on_arrow) wait_release();
    InputEvent e = wait_input();
    if (on_arrow && e.key == kNoKey && !on_left_arrow(e) && !on_right_arrow(e)) {
      on_arrow = false;  // held, and moved off the arrow
      continue;
    }
    on_arrow = false;
    if (e.buttons & kRightButton) {
      result = kCancelled;
      break;
    }
    if (e.key != kNoKey) {
      uint8_t c = character_of(e.key);
      if (c == kReturn) {
        result = value;
        break;
      }
      if (c == 0x00) value = 0;
      if (c >= '0' && c <= '9') enter_digit(int16_t(c - '0'));
      continue;
    }
    if (strictly_inside(e.x, e.y, left, int16_t(y + 16), int16_t(left + 72), int16_t(y + 80))) {
      int key = ((y + 80 - e.y) / 16) * 3 + (e.x - left) / 24;
      if (key == 2) {
        result = value;
        break;
      }
      if (key == 0) enter_digit(0);
      if (key == 1) value = 0;
      if (key >= 3) enter_digit(int16_t(key - 2));
    }
    if (on_left_arrow(e)) {
      on_arrow = e.buttons == kLeftButton;
      if (value > 0) --value;
    }
    if (on_right_arrow(e)) {
      on_arrow = e.buttons == kLeftButton;
      if (value < kLargestNumber) ++value;
    }
  }
  draw_main_screen();
  wait_release();
  return result;
}
