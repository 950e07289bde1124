// The number keypad of enter_number: one geometry, for drawing it and for finding the key
// under the pointer.
//
//   x-8 .. x+71, y-4 .. y+99   the panel (left = x - 4)
//   y    .. y+16               the value's frame, left .. left+72
//   y+16 .. y+80               four rows of three 24 x 16 keys, bottom row first:
//                              0 C R / 1 2 3 / 4 5 6 / 7 8 9   (C clears, R enters)
//   y+82 .. y+96               the arrows: <- (left .. left+36) and -> (left+36 .. left+72)
#pragma once

#include <cstdint>

enum class KeypadKey : uint8_t { none, digit, clear, enter, down, up };

struct KeypadHit {
  KeypadKey key = KeypadKey::none;
  int16_t digit = 0;  // for KeypadKey::digit
};

class Keypad {
 public:
  Keypad(int16_t x, int16_t y) : left_(int16_t(x - 4)), top_(y) {}

  void draw() const;
  void show_value(int16_t value) const;
  // The key strictly inside whose frame the point lies.
  KeypadHit key_at(int16_t px, int16_t py) const;

  // The frames: key (column, row from the bottom) from (key_x, key_y), kKeyWidth x kKeyHeight;
  // the arrows from left() to right(), split at arrows_middle().
  static constexpr int16_t kKeyWidth = 24, kKeyHeight = 16, kRows = 4, kColumns = 3;
  int16_t left() const { return left_; }
  int16_t key_x(int column) const { return int16_t(left_ + kKeyWidth * column); }
  int16_t key_y(int row) const { return int16_t(top_ + 64 - kKeyHeight * row); }
  int16_t right() const { return int16_t(left_ + kColumns * kKeyWidth); }
  int16_t arrows_top() const { return int16_t(top_ + 82); }
  int16_t arrows_bottom() const { return int16_t(top_ + 96); }
  int16_t arrows_middle() const { return int16_t(left_ + 36); }

 private:
  int16_t left_, top_;
};
