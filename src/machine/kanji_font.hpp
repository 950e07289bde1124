// The glyphs behind the kanji character generator: 16 x 16 JIS X 0208 characters from
// jiskan16 and 8 x 16 JIS X 0201 characters from 8x16rk (Debian's xfonts-base). Like a ROM
// they are part of the program: the build converts the font files into an image compiled
// in (tools/make_font_image.cpp), so no run opens a font file. A code the fonts have no
// glyph for reads as blank rows.
#pragma once

#include <cstdint>

namespace pc98 {

class KanjiFont {
 public:
  static constexpr int kRows = 16;
  static constexpr int kJisFirst = 0x21, kJisLast = 0x7E, kJisSpan = kJisLast - kJisFirst + 1;

  // The fonts compiled into the program.
  static const KanjiFont& standard();

  // 16 rows of 16 bits, the most significant bit leftmost, for a JIS X 0208 code (row byte
  // high); blank for codes outside 2121h..7E7Eh and codes without a glyph.
  const uint16_t* full_width(uint16_t jis) const;
  // 16 rows of 8 bits for a JIS X 0201 code.
  const uint8_t* half_width(uint8_t code) const;
  bool has_full_width(uint16_t jis) const { return glyph_number(jis) != 0; }
  bool has_half_width(uint8_t code) const;
  int full_width_count() const;

 private:
  KanjiFont() = default;
  // The image's number of the glyph of `jis`, 0 when there is none.
  static unsigned glyph_number(uint16_t jis);
};

}  // namespace pc98
