// A bitmap font in a .pcf.gz file read with FreeType, as the build reads the kanji
// generator's two fonts: the face's only charmap and its one strike, the character codes
// being the JIS codes themselves (0x2422 for あ in jiskan16, 0xB1 for ｱ in 8x16rk).
#pragma once

#include <cstdint>
#include <string>

namespace quivar_tools {

class BitmapFont {
 public:
  static constexpr int kRows = 16;

  // An empty `error` when the font was read, else what failed.
  BitmapFont(const std::string& path, std::string* error);
  ~BitmapFont();
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  bool ok() const { return face_ != nullptr; }
  // Renders the glyph of `code` into a cell of 16 rows and `width` pixels (bit width-1 is
  // the leftmost pixel); false when the font has no glyph for it.
  bool render(unsigned long code, int width, uint32_t rows[kRows]) const;

 private:
  struct Face;
  Face* face_ = nullptr;
};

}  // namespace quivar_tools
