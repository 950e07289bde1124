/*
 * Draws the number keypad, shows a value in its frame and turns a pointer position into a key.
 * Drawing and hit test share the table kCells and the same coordinate functions, so a change of
 * layout reaches both. The object holds only its position: the caller passes the value to
 * show_value and acts on the KeypadHit from key_at.
 */
#include "ui/dialogs/keypad.hpp"

#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

namespace {

constexpr uint8_t kFace = 2, kText = 15;

// By row from the bottom and column: the key and its label (JIS codes of the full-width
// characters).
struct KeyCell {
  KeypadKey key;
  int16_t digit;
  uint16_t label;
};
constexpr KeyCell kCells[4][3] = {
    {{KeypadKey::digit, 0, 0x2330}, {KeypadKey::clear, 0, 0x2343}, {KeypadKey::enter, 0, 0x2352}},
    {{KeypadKey::digit, 1, 0x2331}, {KeypadKey::digit, 2, 0x2332}, {KeypadKey::digit, 3, 0x2333}},
    {{KeypadKey::digit, 4, 0x2334}, {KeypadKey::digit, 5, 0x2335}, {KeypadKey::digit, 6, 0x2336}},
    {{KeypadKey::digit, 7, 0x2337}, {KeypadKey::digit, 8, 0x2338}, {KeypadKey::digit, 9, 0x2339}},
};

bool strictly_inside(int16_t px, int16_t py, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return x0 < px && px < x1 && y0 < py && py < y1;
}

}  // namespace

void Keypad::draw() const {
  hide_cursor();
  draw_button(int16_t(left_ - 4), int16_t(top_ - 4), int16_t(left_ + 75), int16_t(top_ + 99), 0);
  draw_frame(left_, top_, right(), int16_t(top_ + kKeyHeight), kText);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      int16_t kx = key_x(column), ky = key_y(row);
      draw_frame(kx, ky, int16_t(kx + kKeyWidth), int16_t(ky + kKeyHeight), kText);
      draw_char(int16_t(kx / 8 + 1), ky, kCells[row][column].label, kText);
    }
  }
  draw_text(int16_t(left_ / 8 + 1), int16_t(top_ + 81), " ←  →", kText);
  draw_frame(left_, arrows_top(), right(), arrows_bottom(), kText);
  draw_line(arrows_middle(), arrows_top(), arrows_middle(), arrows_bottom(), kText);
  show_cursor();
}

void Keypad::show_value(int16_t value) const {
  hide_cursor();
  // The erased area stops one pixel short of the frame's top, right and bottom lines, so the frame
  // needs no redrawing.
  fill_rect(int16_t(left_ + 16), int16_t(top_ + 1), int16_t(right() - 1), int16_t(top_ + 15), kFace);
  draw_number(int16_t(left_ / 8 + 3), top_, 5, uint16_t(value), kText);
  show_cursor();
}

KeypadHit Keypad::key_at(int16_t px, int16_t py) const {
  int16_t keys_top = key_y(kRows - 1), keys_bottom = int16_t(key_y(0) + kKeyHeight);
  if (strictly_inside(px, py, left_, keys_top, right(), keys_bottom)) {
    // Rows count upward from the bottom edge: with top_ 100, keys_bottom is 180, so py 170 gives
    // 10 / 16 = row 0 and py 150 gives 30 / 16 = row 1. The strict test keeps the difference in
    // 1..63, hence the row in 0..3.
    const KeyCell& cell = kCells[(keys_bottom - py) / kKeyHeight][(px - left_) / kKeyWidth];
    return {cell.key, cell.digit};
  }
  if (strictly_inside(px, py, left_, arrows_top(), arrows_middle(), arrows_bottom()))
    return {KeypadKey::down, 0};
  if (strictly_inside(px, py, arrows_middle(), arrows_top(), right(), arrows_bottom()))
    return {KeypadKey::up, 0};
  return {};
}
