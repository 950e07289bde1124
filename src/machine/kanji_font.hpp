// The glyphs behind the kanji character generator: 16 x 16 JIS X 0208 characters from
// jiskan16 and 8 x 16 JIS X 0201 characters from 8x16rk (Debian's xfonts-base), read once
// with FreeType. The fonts' character codes are the JIS codes themselves (0x2422 for あ in
// jiskan16, the JIS X 0201 byte in 8x16rk, 0xB1 for ｱ).
//
// The files are looked up by name in fontconfig's font directories (Debian's configuration
// rejects bitmap fonts from fontconfig's lists, so they cannot be asked for by family),
// then in the fallback directory: PC98_FONT_DIR when set, else Debian's kFontDirectory.
//
// Like a ROM the font is the same for every machine of the process, so it is loaded on
// first use and shared. A code the fonts have no glyph for reads as blank rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

class KanjiFont {
 public:
  static constexpr int kRows = 16;
  static constexpr int kJisFirst = 0x21, kJisLast = 0x7E, kJisSpan = kJisLast - kJisFirst + 1;
  static constexpr const char* kFontDirectory = "/usr/share/fonts/X11/misc";
  static constexpr const char* kFullWidthFile = "jiskan16.pcf.gz";
  static constexpr const char* kHalfWidthFile = "8x16rk.pcf.gz";
  static constexpr const char* kFontDirectoryVariable = "PC98_FONT_DIR";
  static constexpr const char* kFontPackage = "xfonts-base";

  // Blank: every code reads as empty rows.
  KanjiFont();

  // The standard fonts, found as above; a font that cannot be found or read leaves its
  // glyphs blank, with one message on standard error for the process.
  static const KanjiFont& standard();
  // Empty when standard() read both fonts, else a message naming what failed and the
  // package that provides the fonts (the editor refuses to start without them). Unlike
  // standard() it prints nothing.
  static const std::string& standard_error();
  // The path of a font file: in fontconfig's font directories, else in the fallback
  // directory (which need not hold it: the caller's read reports that).
  static std::string find_file(const std::string& file_name);
  // Reads the two fonts; an empty `error` on success, else what failed (glyphs of a font
  // that failed stay blank).
  static KanjiFont load(const std::string& full_width_path, const std::string& half_width_path,
                        std::string* error);

  // 16 rows of 16 bits, the most significant bit leftmost, for a JIS X 0208 code (row byte
  // high); blank for codes outside 2121h..7E7Eh and codes without a glyph.
  const uint16_t* full_width(uint16_t jis) const;
  // 16 rows of 8 bits for a JIS X 0201 code.
  const uint8_t* half_width(uint8_t code) const { return half_[code].data(); }
  bool has_full_width(uint16_t jis) const;
  bool has_half_width(uint8_t code) const { return half_present_[code]; }
  int full_width_count() const;

 private:
  static int full_index(uint16_t jis);

  std::vector<std::array<uint16_t, kRows>> full_;  // kJisSpan x kJisSpan, row-major by JIS row
  std::vector<bool> full_present_;
  std::array<std::array<uint8_t, kRows>, 256> half_{};
  std::array<bool, 256> half_present_{};
  std::array<uint16_t, kRows> blank_{};
};

}  // namespace pc98
