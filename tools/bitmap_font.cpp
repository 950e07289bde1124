/*
 * Loads a bitmap font through FreeType and turns single glyphs into rows of bits. The constructor
 * selects the first charmap and first strike and keeps the Face only if every step succeeded;
 * otherwise face_ stays null and the error text says why. render() relies on that selection, so it
 * may be called only when ok() is true.
 */
#include "bitmap_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quivar_tools {

struct BitmapFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascender = 0;
  // The face goes before the library that it belongs to. The null checks let a half-built Face be
  // deleted.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

BitmapFont::BitmapFont(const std::string& path, std::string* error) {
  error->clear();
  Face* f = new Face;
  if (FT_Init_FreeType(&f->library) != 0) {
    f->library = nullptr;
    *error = "FreeType cannot start";
  } else if (FT_New_Face(f->library, path.c_str(), 0, &f->face) != 0) {
    f->face = nullptr;
    *error = path + ": cannot be read as a font";
  } else if (f->face->num_charmaps < 1 || f->face->num_fixed_sizes < 1 ||
             FT_Set_Charmap(f->face, f->face->charmaps[0]) != 0 || FT_Select_Size(f->face, 0) != 0) {
    *error = path + ": not a bitmap font with a charmap";
  }
  if (!error->empty() || !f->face) {
    delete f;
    return;
  }
  // FreeType gives the metric in 1/64 pixel; the shift makes it whole pixels.
  f->ascender = int(f->face->size->metrics.ascender >> 6);
  face_ = f;
}

BitmapFont::~BitmapFont() { delete face_; }

// Bits are only ORed into `rows`, so the caller clears them first. Pixels outside the cell are
// dropped.
bool BitmapFont::render(unsigned long code, int width, uint32_t rows[kRows]) const {
  FT_Face face = face_->face;
  FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0)
    return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  // The strike's baseline sits `ascender` rows below the top of the cell.
  int top = face_->ascender - slot->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    int y = top + int(r);
    if (y < 0 || y >= kRows) continue;
    const unsigned char* src = bm.buffer + int(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      int x = slot->bitmap_left + int(c);
      if (x < 0 || x >= width) continue;
      // The leftmost pixel is the top bit in both layouts: c = 10 reads mask 0x20 of byte 1, and x
      // = 0 in a cell 16 wide sets bit 15.
      if (src[c / 8] & (0x80u >> (c % 8))) rows[y] |= 1u << (width - 1 - x);
    }
  }
  return true;
}

}  // namespace quivar_tools
