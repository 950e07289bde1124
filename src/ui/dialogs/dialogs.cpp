/*
 * Runs the program's modal questions as loops that hold control until they can return an answer.
 * The mouse is followed either by reading the shared mouse_state between calls of idle_for_input,
 * or through wait_input, which also brings keys. Waits for release before or after a question keep
 * one press from answering twice, and the screen cursor is hidden around direct drawing. Answers
 * come back as plain numbers, with kCancelled as the one negative result these functions set
 * themselves.
 */
#include "ui/dialogs/dialogs.hpp"

#include <cstring>
#include <vector>

#include "machine/bios.hpp"
#include "machine/int21.hpp"
#include "machine/sjis.hpp"
#include "ui/dialogs/keypad.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "view/main_screen.hpp"

namespace {

constexpr uint8_t kBlack = 0, kNormalRow = 3, kSelectedRow = 10, kText = 15;
constexpr uint8_t kReturn = 0x0D, kEscape = 0x1B, kBackspace = 0x08, kDelete = 0x7F;
constexpr int16_t kLargestNumber = 32767;

uint8_t character_of(uint16_t key) { return uint8_t(key & 0xFF); }

// The edges themselves do not count. In a list this keeps the row in range: with 3 rows the bottom
// is y + 60, so the largest py accepted is y + 59, which gives row 2.
bool strictly_inside(int16_t px, int16_t py, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return x0 < px && px < x1 && y0 < py && py < y1;
}

// The list's rows: one text each, in its colour.
void draw_row(int16_t x, int16_t y, const char* const* texts, int16_t row, uint8_t colour) {
  // Text columns are 8 pixels wide, so x is divided, while y stays in pixels.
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
  // A button still down from the click that led here would otherwise count as the answer.
  wait_release();
  draw_panel(kBoxX0, kBoxY0, kBoxX1, kBoxY1, text, kBoxTextColumnOffset, kBoxTextRowOffset);
  hide_cursor();
  draw_button(kOkX0, kOkY0, kOkX1, kOkY1, 0);
  draw_text(kOkX0 / 8 + 0, kOkY0, "ＯＫ", kText);
  show_cursor();
  // Keys typed before the box appeared are dropped, so an earlier RETURN cannot confirm it.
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
  // Starting at `selected` means that row keeps its own colour until the pointer has visited
  // another one. `selected` may lie outside the list, which is why the row is checked before it is
  // repainted.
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
  // Typing overwrites the caller's buffer in place, so ESC needs this copy. All max + 1 bytes are
  // read, whatever the length of the text.
  std::vector<char> saved(buffer, buffer + max + 1);
  // Entry starts at the first cell with the old text neither shown nor kept: RETURN straight away
  // gives an empty string and 0.
  int16_t p = 0;
  for (;;) {
    fill_cells(int16_t(column + p), y, 1, 16, kText);
    // Wait here for the key, so that the host runs (and a close of the window is seen);
    // then take it from the DOS console without echo.
    while (!pc98::int18_sense_key().available) idle_for_input();
    uint8_t c = pc98::int21_input_no_echo();
    // This also does the erasing for backspace: p steps back, the next pass draws the cursor over
    // the old character, and this line then blackens that cell.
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
    // Bytes from 0x80 up pass, so a double-byte character arrives as two bytes and uses two of the
    // max.
    if (c < 0x20 || c == kDelete) continue;
    if (p < max) {
      buffer[p] = char(c);
      draw_char(int16_t(column + p), y, c, kText);
      ++p;
    }
  }
}

int16_t enter_number(int16_t initial, int16_t x, int16_t y) {
  const Keypad pad(x, y);
  pad.draw();
  int16_t value = initial;
  bool typed = false;
  auto enter_digit = [&](int16_t d) {
    // The first digit replaces the initial value and later ones append: from 120, typing 5 and
    // then 7 gives 5 and then 57.
    if (!typed) {
      typed = true;
      value = 0;
    }
    // Never past 32767.
    if (value > 3276 || (value == 3276 && d >= 8)) return;
    value = int16_t(value * 10 + d);
  };
  // The arrows step once per click and repeat while held past the repeat delay; every other
  // key acts once per click.
  bool on_arrow = false;
  int16_t result;
  for (;;) {
    pad.show_value(value);
    if (on_arrow) wait_for_repeat_delay();
    if (mouse_state.buttons == 0) on_arrow = false;
    // Skipped while an arrow is held, so that wait_input can report the same press again and make
    // the next step.
    if (!on_arrow) wait_release();
    InputEvent e = wait_input();
    // For a keyboard event the hit stays at its default, so a pointer resting on a button does not
    // press it.
    KeypadHit hit = e.key == kNoKey ? pad.key_at(e.x, e.y) : KeypadHit{};
    bool arrow = hit.key == KeypadKey::down || hit.key == KeypadKey::up;
    if (on_arrow && e.key == kNoKey && !arrow) {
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
    if (hit.key == KeypadKey::enter) {
      result = value;
      break;
    }
    if (hit.key == KeypadKey::digit) enter_digit(hit.digit);
    if (hit.key == KeypadKey::clear) value = 0;
    // Only the left button alone repeats.
    if (arrow) on_arrow = e.buttons == kLeftButton;
    if (hit.key == KeypadKey::down && value > 0) --value;
    if (hit.key == KeypadKey::up && value < kLargestNumber) ++value;
  }
  draw_main_screen();
  wait_release();
  return result;
}
