// The text screen at A000h: 80 x 25 cells, a 16-bit character word per cell at A000:0000
// and a 16-bit attribute word per cell at A200:0000 (A000:2000). The segment is 16 KB, so
// A000:1000 and A000:3000 are ordinary memory (the disk-error prompt saves the screen there).
//
//   character word: half-width code in the low byte (high byte 0); a JIS X 0208 character
//   fills two cells, each (second JIS byte << 8) | (first JIS byte - 20h), the right cell
//   with bit 7 of the low byte set.
//   attribute low byte: bit 0 visible, 1 blink, 2 reverse, 3 underline, bits 7-5 colour GRB.
#pragma once

#include <cstdint>

namespace pc98 {

class TextScreen {
 public:
  static constexpr uint16_t kSegment = 0xA000;
  static constexpr uint32_t kSize = 0x4000;
  static constexpr int kColumns = 80, kRows = 25;
  static constexpr uint16_t kAttributeOffset = 0x2000;
  static constexpr uint8_t kNormalAttribute = 0xE1;  // white, visible

  TextScreen() { clear(); }

  uint8_t* data() { return bytes_; }
  uint16_t code_at(int row, int column) const;
  uint16_t attribute_at(int row, int column) const;
  void put(int row, int column, uint16_t code, uint8_t attribute);
  void clear();
  void clear_row(int row, int from_column);
  void scroll_up();
  // The half-width text of one row (kanji cells as '?'), trailing spaces removed: for tests.
  // The JIS codes of the row's cells are exact through code_at.
  const char* row_ascii(int row) const;

 private:
  uint8_t bytes_[kSize] = {};
  mutable char row_text_[kColumns + 1] = {};
};

}  // namespace pc98
