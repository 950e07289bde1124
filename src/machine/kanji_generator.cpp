/*
 * Port writes only store the character code and the row selection; the glyph is looked up at each
 * pattern read. The selecting writes may therefore come in any order, and a selection holds until
 * it is overwritten.
 */
#include "machine/kanji_generator.hpp"

namespace pc98 {

void KanjiGenerator::attach(PortBus& bus) {
  using namespace kanji_port;
  for (uint16_t p : {kMode, kSecondByte, kFirstByte, kRow, kPattern}) bus.attach(p, this);
}

uint16_t KanjiGenerator::glyph_row(const KanjiFont& font, uint16_t jis, int row) {
  uint8_t first = uint8_t(jis >> 8), second = uint8_t(jis);
  // The half-width rows lie inside the JIS range, so they must be caught before the full-width
  // lookup.
  if (first == kHalfWidthRow) return uint16_t(font.half_width(second)[row] << 8);
  if (first == kHalfWidthKanaRow) return uint16_t(font.half_width(uint8_t(second + 0x80))[row] << 8);
  return font.full_width(jis)[row];
}

uint8_t KanjiGenerator::in8(uint16_t port) {
  if (port != kanji_port::kPattern) return 0xFF;
  // The mask keeps the row within the glyph's 16, which glyph_row() does not check: 25h selects
  // row 5, left half.
  uint16_t row = glyph_row(font_, code(), row_select_ & kRowMask);
  return (row_select_ & kLeftHalf) ? uint8_t(row >> 8) : uint8_t(row);
}

void KanjiGenerator::out8(uint16_t port, uint8_t value) {
  switch (port) {
    case kanji_port::kMode:
      if (value == kanji_mode::kDotAccess) dot_access_ = true;
      if (value == kanji_mode::kCodeAccess) dot_access_ = false;
      return;
    case kanji_port::kSecondByte:
      second_ = value;
      return;
    case kanji_port::kFirstByte:
      first_minus_20h_ = value;
      return;
    case kanji_port::kRow:
      row_select_ = value;
      return;
  }
}

}  // namespace pc98
