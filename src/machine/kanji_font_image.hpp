// The font image compiled into the program, made at build time by tools/make_font_image.cpp
// from jiskan16 and 8x16rk; KanjiFont serves it.
#pragma once

#include <cstdint>

namespace pc98::font_image {

// Glyphs in kFullGlyphs (16 rows each).
extern const int kFullWidthCount;
// For JIS X 0208 code (row r, cell c), r and c 21h..7Eh: at (r - 21h) x 94 + (c - 21h), the
// number of its glyph counted from 1, or 0 when the font has none.
extern const uint16_t kFullIndex[94 * 94];
extern const uint16_t kFullGlyphs[];
// For each JIS X 0201 code: 1 when the font has it, and its 16 rows of 8 pixels.
extern const uint8_t kHalfPresent[256];
extern const uint8_t kHalfGlyphs[256 * 16];

}  // namespace pc98::font_image
