/*
 * Turns strings and numbers into 16-row glyphs, read from the character generator through its
 * ports and written to the screen planes. The string walkers convert double-byte pairs to JIS
 * codes and pass one character at a time to draw_char, which fetches the pattern with read_glyph
 * and writes it in one colour. The number routines end in draw_char too. The shared text_style is
 * consulted when a glyph is fetched, so changing it affects only characters drawn afterwards.
 */
#include "ui/text.hpp"

#include "machine/io.hpp"
#include "ui/graphics.hpp"

TextStyle text_style = 0;

namespace {
constexpr uint16_t kModePort = 0x68, kSecondBytePort = 0xA1, kFirstBytePort = 0xA3, kRowPort = 0xA5,
                   kPatternPort = 0xA9;
constexpr uint8_t kDotAccess = 0x0B, kCodeAccess = 0x0A;
constexpr uint8_t kLeftHalf = 0x20;
constexpr uint16_t kHalfWidthBase = 0x2900, kHalfWidthKanaBase = 0x2A00;
constexpr uint8_t kLastHalfWidthOfRow29 = 0xA0;
}  // namespace

void draw_char(int16_t column, int16_t y, uint16_t code, uint8_t colour) {
  uint16_t rows[kGlyphRows];
  read_glyph(code, rows);
  charger_on(kChargerReadModifyWrite, colour, true);
  for (int r = 0; r < kGlyphRows; ++r) {
    // Nothing is clipped here: a column past the right edge lands on the next pixel row.
    uint16_t offset = uint16_t((y + r) * kBytesPerRow + column);
    // Full-width glyphs cover two byte columns; for a half-width one only the left byte is
    // written.
    if (code >= 256)
      plane_write_pixels16(offset, rows[r]);
    else
      plane_write8(offset, uint8_t(rows[r] >> 8));
  }
  charger_off(true);
}

bool is_double_byte_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

uint16_t sjis_pair_to_jis(uint8_t lead, uint8_t trail) {
  // Each lead byte covers two JIS rows: the first for trail bytes below 9Fh.
  unsigned row = (lead <= 0x9F ? lead - 0x70u : lead - 0xB0u) * 2;
  unsigned cell;
  // The upper trail range takes the even row of the pair: 82h A0h gives row 12h * 2 = 24h and cell
  // A0h - 7Eh = 22h, so 2422h.
  if (trail >= 0x9F) {
    cell = trail - 0x7Eu;
  } else {
    // The lower range takes the odd row before it: 83h 41h gives 26h - 1 = 25h and cell 41h - 1Fh
    // = 22h, so 2522h.
    row -= 1;
    // 7Fh is not a trail byte, so from 80h on one more is subtracted to keep the cells contiguous:
    // 7Eh gives 5Fh and 80h gives 60h.
    cell = trail >= 0x80 ? trail - 0x20u : trail - 0x1Fu;
  }
  return uint16_t(((row & 0xFF) << 8) | (cell & 0xFF));
}

void read_glyph(uint16_t code, uint16_t rows[kGlyphRows]) {
  pc98::out8(kModePort, kDotAccess);
  // Half-width codes move into two generator rows: 41h becomes 2941h, while B1h becomes 2A00h +
  // 31h = 2A31h.
  if (code < 256)
    code = code <= kLastHalfWidthOfRow29 ? uint16_t(kHalfWidthBase + code)
                                         : uint16_t(kHalfWidthKanaBase + (code - 0x80));
  pc98::out8(kSecondBytePort, uint8_t(code));
  // The row byte is sent less 20h: for 2422h the ports receive 22h and then 04h.
  pc98::out8(kFirstBytePort, uint8_t((code >> 8) - 0x20));
  for (int r = 0; r < kGlyphRows; ++r) {
    pc98::out8(kRowPort, uint8_t(r | kLeftHalf));
    uint8_t left = pc98::in8(kPatternPort);
    pc98::out8(kRowPort, uint8_t(r));
    uint8_t right = pc98::in8(kPatternPort);
    uint16_t row = uint16_t(left << 8 | right);
    // Bold: a pixel also lights where its right neighbour is set and its left one clear.
    if (text_style & kTextBold) row = uint16_t(row | (uint16_t(row << 1) & ~(row >> 1)));
    rows[r] = row;
  }
  pc98::out8(kModePort, kCodeAccess);
}

void draw_text(int16_t column, int16_t y, const char* text, uint8_t colour) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    // Without the test of p[1], the step of two would jump over the terminating zero and the walk
    // would run on past the string.
    if (is_double_byte_lead(*p) && p[1] != 0) {
      draw_char(column, y, sjis_pair_to_jis(p[0], p[1]), colour);
      column = int16_t(column + 2);
      p += 2;
    } else {
      // A lead byte right before the end shows as the half-width code it is.
      draw_char(column, y, *p, colour);
      column = int16_t(column + 1);
      ++p;
    }
  }
}

void draw_number(int16_t column, int16_t y, int16_t digits, uint16_t value, uint8_t colour) {
  // Digits are produced from the right, so short values get leading zeros and surplus high digits
  // drop out: in three digits 7 shows as 007 and 1234 as 234.
  for (int16_t i = int16_t(digits - 1); i >= 0; --i) {
    draw_char(int16_t(column + i), y, uint16_t('0' + value % 10), colour);
    value = uint16_t(value / 10);
  }
}

void draw_formatted(int16_t column, int16_t y, uint8_t text_colour, uint8_t number_colour, const char* tmpl,
                    std::initializer_list<uint16_t> values) {
  const uint16_t* next = values.begin();
  const auto* p = reinterpret_cast<const unsigned char*>(tmpl);
  while (*p) {
    if (*p == '#') {
      int16_t n = 0;
      while (p[n] == '#') ++n;
      // Values beyond the number of fields are ignored.
      uint16_t value = next != values.end() ? *next++ : 0;
      draw_number(column, y, n, value, number_colour);
      column = int16_t(column + n);
      p += n;
    } else if (is_double_byte_lead(*p) && p[1] != 0) {
      draw_char(column, y, sjis_pair_to_jis(p[0], p[1]), text_colour);
      column = int16_t(column + 2);
      p += 2;
    } else {
      draw_char(column, y, *p, text_colour);
      column = int16_t(column + 1);
      ++p;
    }
  }
}

void draw_decimal8(int16_t column, int16_t y, uint32_t value, uint8_t colour) {
  // 12345678 is drawn as 12, 345 and 678. The casts lose nothing, since the largest 32-bit value
  // gives 4294 here and the other two parts stay below 1000.
  draw_number(column, y, 2, uint16_t(value / 1000000), colour);
  draw_number(int16_t(column + 2), y, 3, uint16_t(value / 1000 % 1000), colour);
  draw_number(int16_t(column + 5), y, 3, uint16_t(value % 1000), colour);
}
