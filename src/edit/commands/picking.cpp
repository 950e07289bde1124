/*
 * Turns pointer positions on the waveform into frame addresses and ratios. The two event pickers
 * share a scheme: an inner loop samples mouse and keyboard and moves an XOR cursor, while an outer
 * loop takes the pick, cancels, or scrolls, redraws and starts again. Scrolling changes the shared
 * view and stays in force after the pick or a cancel. On cancel these pickers leave the screen to
 * their caller; the range picker, built on one of them, repaints it itself.
 */
#include "edit/commands/picking.hpp"

#include <algorithm>
#include <cstdlib>

#include "tracks/current_track.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace {

constexpr uint8_t kPanel = 1, kTitle = 10, kText = 15, kCursor = 10, kGuide = 8;
// The rows of a ratio of 128, one on each side of the zero line.
constexpr int16_t kGuideUpper = kZeroRow - 64, kGuideLower = kZeroRow + 64;
constexpr int16_t kTick = 4;
constexpr uint16_t kScanEsc = 0x00;
constexpr uint8_t kKeyShiftBits = 0x19;

// Where the address read-out of each picker lies: "Adr:" at `label`, the eight digits after it.
struct Readout {
  int16_t label, digits;
};
constexpr Readout kAddressReadout = {66, 70};
constexpr Readout kRatioPickerReadout = {60, 64};
// Follows from the read-out string: eight digits from column 64 end before 72, and two spaces put
// the ratio at 74.
constexpr int16_t kRatioColumn = 74, kRatioCells = 3;

void draw_address(const Readout& r, int32_t address) {
  fill_cells(r.digits, kPickPromptRow, 8, 16, kPanel);
  draw_decimal8(r.digits, kPickPromptRow, uint32_t(address), kText);
}

// The scroll bar while picking: the view start under x, not rounded to a frame.
void scroll_to_column(int16_t x) {
  // The product needs 64 bits: x = 600 on a 32 MB track gives 600 x 4194304, about 2.5 billion,
  // which is past int32_t.
  view.view_start = int32_t(int64_t(x) * (current_entry().length >> 3) / (kViewColumns / 8));
}

bool inside(int16_t x, int16_t y, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return x0 < x && x < x1 && y0 < y && y < y1;
}

// Strictly inside icon i's button.
bool on_icon(int16_t x, int16_t y, int i) {
  return inside(x, y, icon_button_x(i), kIconButtonTop, int16_t(icon_button_x(i) + kIconButtonWidth),
                kIconButtonBottom);
}

// A click that is no pick: the scroll icons and (strictly between rows `bar_top` and the
// scroll bar's bottom line) the scroll bar. True when it was one of them.
bool scroll_by_click(int16_t x, int16_t y, int16_t bar_top) {
  if (on_icon(x, y, kScrollLeftButton)) {
    scroll_left();
    return true;
  }
  if (on_icon(x, y, kScrollRightButton)) {
    scroll_right();
    return true;
  }
  if (bar_top < y && y < kScrollBarBottom) {
    scroll_to_column(x);
    return true;
  }
  return false;
}

// The arrow keys while picking; RETURN and the other keys do nothing.
void scroll_by_key(uint16_t key, uint16_t shift_state) {
  // The key's high byte is joined with three bits of the shift state, so one switch tells a plain
  // arrow from a shifted one. Other state bits are dropped; a key with bit 3 or 4 set matches no
  // case.
  uint16_t command = uint16_t((key & 0xFF00) | (shift_state & kKeyShiftBits));
  switch (command) {
    case 0x3B00:
      scroll_left();
      break;
    case 0x3B01:
      view.view_start = 0;
      break;
    case 0x3C00:
      scroll_right();
      break;
    case 0x3C01: {
      int32_t step = int32_t(view.horizontal_magnification) * frame_bytes;
      // Puts the track's end at the right edge of the view; a track shorter than one view starts
      // at 0.
      view.view_start = std::max<int32_t>(int32_t(current_entry().length) - kViewColumns * step, 0);
      break;
    }
  }
}

bool cancels(uint16_t buttons, uint16_t key) {
  // The buttons must equal the right button exactly, so both pressed together do not cancel. The
  // kNoKey test keeps a pass without a key from being read as ESC.
  return buttons == kRightButton || (key != kNoKey && (key >> 8) == kScanEsc);
}

}  // namespace

int32_t address_under_column(int16_t x) {
  uint32_t length = current_entry().length;
  // Without this, length - 1 below would wrap round on an empty track.
  if (length == 0) return 0;
  // With magnification 4, 4-byte frames and a view start of 1000, column 10 gives 10 x 4 x 4 +
  // 1000 = 1160. The mask at the end also evens out a view start that the scroll bar left inside a
  // frame.
  uint32_t a = uint32_t(x) * view.horizontal_magnification * frame_bytes + uint32_t(view.view_start);
  if (a >= length) a = length - 1;
  return int32_t(a & frame_mask);
}

void show_pick_prompt(const char* prompt, const char* title) {
  hide_cursor();
  fill_rect(0, kScrollBarBottom + 1, kScreenWidth - 1, kScreenHeight - 1, kPanel);
  if (title) draw_text(kPickTitleColumn, kPickTitleRow, title, kTitle);
  draw_text(kPickPromptColumn, kPickPromptRow, prompt, kText);
  show_cursor();
}

void replace_pick_prompt(const char* prompt) {
  hide_cursor();
  // Also wipes the old address read-out, which shares this row; the next picker draws its own.
  fill_rect(0, kPickPromptRow, kScreenWidth - 1, kScreenHeight - 1, kPanel);
  draw_text(kPickPromptColumn, kPickPromptRow, prompt, kText);
  show_cursor();
}

int32_t pick_address(uint8_t hold) {
  flush_keyboard();
  hide_cursor();
  draw_text(kAddressReadout.label, kPickPromptRow, "Adr:00000000", kText);
  show_cursor();
  int16_t x, y;
  for (;;) {
    // -1 means no cursor line is on screen. It is reset after each redraw, because XORing a line
    // that is already gone would draw it instead of erasing it.
    int16_t cursor = -1;
    uint16_t buttons, key = kNoKey;
    for (;;) {
      x = mouse_state.x;
      y = mouse_state.y;
      buttons = mouse_state.buttons;
      // The button test comes before the key is read, so a button event leaves key at kNoKey. The
      // code after the loop relies on that to tell clicks from keys.
      if (buttons != hold) break;
      key = read_key();
      if (key != kNoKey) break;
      if (x != cursor && kWaveTop < y && y < kWaveBottom) {
        int32_t address = address_under_column(x);
        hide_cursor();
        wait_vsync();
        // A second XOR at the same column restores the pixels beneath, so the old line goes before
        // the new one is drawn.
        if (cursor >= 0) xor_column(cursor, kPickCursorTop, kPickCursorBottom, kCursor);
        xor_column(x, kPickCursorTop, kPickCursorBottom, kCursor);
        cursor = x;
        draw_address(kAddressReadout, address);
        show_cursor();
      }
      idle_for_input();
    }
    uint16_t shift_state = read_shift_state();
    if (cancels(buttons, key)) return kPickCancelled;
    if (key == kNoKey) {
      // In a drag, a button change other than to the right button alone ends the pick, even with
      // the pointer outside the wave area.
      if (hold) break;
      if (kWaveTop < y && y < kWaveBottom) break;
      scroll_by_click(x, y, kScrollBarTop);
    } else {
      scroll_by_key(key, shift_state);
    }
    redraw_waveform_view();
    // A button held on a scroll icon scrolls again after the repeat delay, at most once a frame.
    if (key == kNoKey) wait_for_repeat_delay(kScrollBarTop < y);
    let_held_buttons_settle();
  }
  // The column under the pointer when the pick was taken (at the release, in a drag).
  wait_release();
  return address_under_column(x);
}

int16_t pick_range(const char* title, int32_t* start, int32_t* end) {
  wait_release();
  show_pick_prompt("始点を指定して下さい", title);
  int32_t first = pick_address(0);
  if (first == kPickCancelled) {
    draw_main_screen();
    return -1;
  }
  replace_pick_prompt("終点を指定して下さい");
  int32_t second = pick_address(0);
  if (second == kPickCancelled) {
    draw_main_screen();
    return -1;
  }
  // Picks of 800 and then 200 come back as 200 and 800. The outputs are written only when both
  // picks succeed; two picks on one frame give start = end.
  if (first > second) std::swap(first, second);
  *start = first;
  *end = second;
  draw_main_screen();
  return 0;
}

int16_t pick_address_and_ratio(int32_t* address, int16_t* ratio) {
  flush_keyboard();
  // Kept as a helper because the guides must be drawn again after every waveform redraw.
  auto draw_guides = [] {
    draw_line(kWaveLeft, kGuideUpper, kWaveRight, kGuideUpper, kGuide);
    draw_line(kWaveLeft, kGuideLower, kWaveRight, kGuideLower, kGuide);
  };
  hide_cursor();
  draw_text(kRatioPickerReadout.label, kPickPromptRow, "Adr:00000000  128", kText);
  draw_guides();
  show_cursor();
  int16_t x, y;
  for (;;) {
    int16_t column = -1, row = -1;
    uint16_t buttons, key = kNoKey;
    for (;;) {
      x = mouse_state.x;
      y = mouse_state.y;
      buttons = mouse_state.buttons;
      // Unlike the address picker, this one reacts to height as well and updates before testing
      // the buttons, so the position being clicked is already on display when it is taken.
      if ((x != column || y != row) && kWaveTop <= y && y <= kScrollBarTop) {
        int32_t a = address_under_column(x);
        hide_cursor();
        wait_vsync();
        if (column >= 0) xor_column(column, kPickCursorTop, kPickCursorBottom, kCursor);
        if (row >= 0) {
          // The ticks are erased with the old column and row, so both variables may change only
          // after this.
          xor_span(int16_t(column - kTick), int16_t(column + kTick), row, kCursor);
          // The mirror row across the zero line: row 150 is paired with 2 x 200 - 150 = 250, and
          // both stand for the ratio 100.
          xor_span(int16_t(column - kTick), int16_t(column + kTick), int16_t(2 * kZeroRow - row), kCursor);
        }
        xor_column(x, kPickCursorTop, kPickCursorBottom, kCursor);
        column = x;
        draw_address(kRatioPickerReadout, a);
        row = y;
        xor_span(int16_t(x - kTick), int16_t(x + kTick), y, kCursor);
        xor_span(int16_t(x - kTick), int16_t(x + kTick), int16_t(2 * kZeroRow - y), kCursor);
        fill_cells(kRatioColumn, kPickPromptRow, kRatioCells, 16, kPanel);
        draw_number(kRatioColumn, kPickPromptRow, 3, uint16_t(std::abs(y - kZeroRow) * 2), kText);
        show_cursor();
      }
      if (buttons != 0) break;
      key = read_key();
      if (key != kNoKey) break;
      idle_for_input();
    }
    uint16_t shift_state = read_shift_state();
    if (cancels(buttons, key)) return -1;
    if (key == kNoKey) {
      // The bounds are inclusive, matching the rows where the cursor is drawn above, so a click is
      // taken wherever the read-out follows the pointer.
      if (kWaveTop <= y && y <= kScrollBarTop) break;
      scroll_by_click(x, y, kScrollBarTop + 1);
    } else {
      scroll_by_key(key, shift_state);
    }
    hide_cursor();
    redraw_waveform_view();
    draw_guides();
    show_cursor();
    if (key == kNoKey) wait_for_repeat_delay(kScrollBarTop < y);
    let_held_buttons_settle();
  }
  // x and y are local copies, so moving the pointer before the release does not alter the pick.
  wait_release();
  *address = address_under_column(x);
  *ratio = int16_t(std::abs(y - kZeroRow) * 2);
  return 0;
}
