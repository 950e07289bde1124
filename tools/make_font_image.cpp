// Writes the kanji character generator's font image as C++ source, so that the program opens
// no font file and needs no FreeType. Usage:
//   make_font_image JISKAN16.pcf.gz 8X16RK.pcf.gz OUTPUT.cpp
// The image: for each JIS X 0208 code 2121h..7E7Eh its glyph's number (0 = none) and the
// 16-row glyphs of the codes the font has, in JIS order; for each JIS X 0201 code a flag and
// its 16 rows of 8 pixels.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap_font.hpp"

namespace {

constexpr int kFirst = 0x21, kLast = 0x7E, kSpan = kLast - kFirst + 1;

template <typename T>
void write_array(FILE* f, const char* decl, const std::vector<T>& values, int digits) {
  std::fprintf(f, "%s[%zu] = {\n", decl, values.size());
  for (size_t i = 0; i < values.size(); ++i)
    std::fprintf(f, "%s0x%0*X,%s", i % 12 == 0 ? "    " : "", digits, unsigned(values[i]),
                 i % 12 == 11 ? "\n" : " ");
  std::fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_font_image JISKAN16.pcf.gz 8X16RK.pcf.gz OUTPUT.cpp\n");
    return 2;
  }
  using quivar_tools::BitmapFont;
  std::string full_error, half_error;
  BitmapFont full(argv[1], &full_error);
  BitmapFont half(argv[2], &half_error);
  for (const std::string* e : {&full_error, &half_error}) {
    if (e->empty()) continue;
    std::fprintf(stderr, "make_font_image: %s (Debian's package xfonts-base has the fonts)\n", e->c_str());
    return 1;
  }

  std::vector<uint16_t> index(size_t(kSpan) * kSpan), glyphs;
  for (int row = kFirst; row <= kLast; ++row) {
    for (int cell = kFirst; cell <= kLast; ++cell) {
      uint32_t rows[BitmapFont::kRows] = {};
      if (!full.render(unsigned(row << 8 | cell), 16, rows)) continue;
      glyphs.insert(glyphs.end(), rows, rows + BitmapFont::kRows);
      index[size_t((row - kFirst) * kSpan + (cell - kFirst))] = uint16_t(glyphs.size() / BitmapFont::kRows);
    }
  }
  std::vector<uint8_t> half_present(256), half_rows(256 * BitmapFont::kRows);
  for (unsigned code = 0; code < 256; ++code) {
    uint32_t rows[BitmapFont::kRows] = {};
    if (!half.render(code, 8, rows)) continue;
    half_present[code] = 1;
    for (int r = 0; r < BitmapFont::kRows; ++r)
      half_rows[code * BitmapFont::kRows + unsigned(r)] = uint8_t(rows[r]);
  }
  if (glyphs.empty()) {
    std::fprintf(stderr, "make_font_image: %s has no JIS X 0208 glyph\n", argv[1]);
    return 1;
  }

  FILE* f = std::fopen(argv[3], "w");
  if (!f) {
    std::perror(argv[3]);
    return 1;
  }
  std::fprintf(f, "// Made by make_font_image from jiskan16 and 8x16rk (Debian's xfonts-base).\n");
  std::fprintf(f, "#include \"machine/kanji_font_image.hpp\"\n\nnamespace pc98::font_image {\n\n");
  std::fprintf(f, "const int kFullWidthCount = %zu;\n", glyphs.size() / BitmapFont::kRows);
  write_array(f, "const uint16_t kFullIndex", index, 4);
  write_array(f, "const uint16_t kFullGlyphs", glyphs, 4);
  write_array(f, "const uint8_t kHalfPresent", half_present, 1);
  write_array(f, "const uint8_t kHalfGlyphs", half_rows, 2);
  std::fprintf(f, "\n}  // namespace pc98::font_image\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
