/*
 * Finds glyphs in the compiled-in image and returns pointers into it, so nothing is copied or
 * freed. Full-width codes go through an index, half-width codes address their rows directly.
 */
#include "machine/kanji_font.hpp"

#include "machine/kanji_font_image.hpp"

namespace pc98 {

namespace {

constexpr uint16_t kBlank[KanjiFont::kRows] = {};

}  // namespace

const KanjiFont& KanjiFont::standard() {
  static const KanjiFont font;
  return font;
}

unsigned KanjiFont::glyph_number(uint16_t jis) {
  int row = jis >> 8, cell = jis & 0xFF;
  // Both bytes must be in range before the 94 x 94 index is read: 2221h gives entry 94.
  if (row < kJisFirst || row > kJisLast || cell < kJisFirst || cell > kJisLast) return 0;
  return font_image::kFullIndex[(row - kJisFirst) * kJisSpan + (cell - kJisFirst)];
}

const uint16_t* KanjiFont::full_width(uint16_t jis) const {
  unsigned n = glyph_number(jis);
  // Numbers count from 1, so glyph 3 starts at word 32.
  return n == 0 ? kBlank : font_image::kFullGlyphs + (n - 1) * kRows;
}

const uint8_t* KanjiFont::half_width(uint8_t code) const { return font_image::kHalfGlyphs + code * kRows; }

bool KanjiFont::has_half_width(uint8_t code) const { return font_image::kHalfPresent[code] != 0; }

int KanjiFont::full_width_count() const { return font_image::kFullWidthCount; }

}  // namespace pc98
