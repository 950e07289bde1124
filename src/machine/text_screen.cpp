/*
 * Keeps the text screen in one byte buffer, with the character words at its start and the
 * attribute words kAttributeOffset bytes further on. Row and column are not checked, so callers
 * must stay within 25 rows and 80 columns.
 */
#include "machine/text_screen.hpp"

#include <cstring>

#include "machine/bytes.hpp"

namespace pc98 {

uint16_t TextScreen::code_at(int row, int column) const {
  return get_le16(bytes_ + 2 * (row * kColumns + column));
}

uint16_t TextScreen::attribute_at(int row, int column) const {
  return get_le16(bytes_ + kAttributeOffset + 2 * (row * kColumns + column));
}

void TextScreen::put(int row, int column, uint16_t code, uint8_t attribute) {
  int cell = row * kColumns + column;
  put_le16(bytes_ + 2 * cell, code);
  put_le16(bytes_ + kAttributeOffset + 2 * cell, attribute);
}

void TextScreen::clear() {
  for (int r = 0; r < kRows; ++r) clear_row(r, 0);
}

void TextScreen::clear_row(int row, int from_column) {
  for (int c = from_column; c < kColumns; ++c) put(row, c, ' ', kNormalAttribute);
}

void TextScreen::scroll_up() {
  size_t row_bytes = 2 * kColumns;
  // memmove, because source and destination overlap; 24 rows x 160 bytes = 3840 bytes move in each
  // half, and the memory beyond the cells is untouched.
  std::memmove(bytes_, bytes_ + row_bytes, row_bytes * (kRows - 1));
  std::memmove(bytes_ + kAttributeOffset, bytes_ + kAttributeOffset + row_bytes, row_bytes * (kRows - 1));
  clear_row(kRows - 1, 0);
}

// The pointer leads into this object's single row buffer, which the next call overwrites.
const char* TextScreen::row_ascii(int row) const {
  int end = 0;
  for (int c = 0; c < kColumns; ++c) {
    uint16_t code = code_at(row, c);
    char ch = (code >= 0x20 && code < 0x7F) ? char(code) : (code == 0 ? ' ' : '?');
    row_text_[c] = ch;
    if (ch != ' ') end = c + 1;
  }
  row_text_[end] = '\0';
  return row_text_;
}

}  // namespace pc98
