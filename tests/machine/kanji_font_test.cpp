// The font image compiled into the program against the glyphs FreeType renders from the
// font files it was made from, for every code; and the build's font reader on bad files.
#include "machine/kanji_font.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "bitmap_font.hpp"

namespace {

using pc98::KanjiFont;
using quivar_tools::BitmapFont;

// A code outside 21h to 7Eh in either byte never reaches the renderer, because the && stops first.
// Its rows stay zero, so the image must call it absent and also return blank rows for it.
TEST(KanjiFontImage, EveryFullWidthCodeIsTheGlyphFreeTypeRenders) {
  std::string error;
  BitmapFont font(QUIVAR_FULL_WIDTH_FONT, &error);
  ASSERT_EQ(error, "");
  const KanjiFont& image = KanjiFont::standard();
  int present = 0, differences = 0;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const uint16_t jis = uint16_t(first << 8 | second);
      const bool in_range = first >= 0x21 && first <= 0x7E && second >= 0x21 && second <= 0x7E;
      uint32_t rows[BitmapFont::kRows] = {};
      const bool has = in_range && font.render(jis, 16, rows);
      // The bool adds 0 or 1, so this ends as the number of glyphs found, which the image's own
      // count must equal.
      present += has;
      bool same = image.has_full_width(jis) == has;
      for (int r = 0; r < BitmapFont::kRows; ++r) same = same && image.full_width(jis)[r] == rows[r];
      // The counter goes up only on a mismatch. The first nine codes are listed by name and the
      // rest only counted, so a badly wrong image does not flood the log.
      if (!same && ++differences < 10) ADD_FAILURE() << "JIS " << std::hex << jis;
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(image.full_width_count(), present);
  EXPECT_GT(present, 6800) << "jiskan16 has 6877 characters";
}

// All 256 codes go to the renderer with no range check. Rows are compared for missing codes too,
// not just the presence flag.
TEST(KanjiFontImage, EveryHalfWidthCodeIsTheGlyphFreeTypeRenders) {
  std::string error;
  BitmapFont font(QUIVAR_HALF_WIDTH_FONT, &error);
  ASSERT_EQ(error, "");
  const KanjiFont& image = KanjiFont::standard();
  int present = 0;
  for (unsigned code = 0; code < 256; ++code) {
    uint32_t rows[BitmapFont::kRows] = {};
    const bool has = font.render(code, 8, rows);
    present += has;
    EXPECT_EQ(image.has_half_width(uint8_t(code)), has) << code;
    for (int r = 0; r < BitmapFont::kRows; ++r)
      EXPECT_EQ(image.half_width(uint8_t(code))[r], rows[r]) << code;
  }
  EXPECT_GT(present, 180) << "8x16rk has ASCII and the half-width katakana";
}

TEST(KanjiFontImage, CodesOutsideTheFontsReadBlank) {
  const KanjiFont& image = KanjiFont::standard();
  // The codes sit just past the edges: 2120h has its second byte one below 21h, 217Fh one above
  // 7Eh, and 7F21h has its first byte one above 7Eh.
  for (uint16_t jis :
       {uint16_t(0x0000), uint16_t(0x2120), uint16_t(0x217F), uint16_t(0x7F21), uint16_t(0xFFFF),
        uint16_t(0x222F)}) {  // the last one lies in the range, but JIS has no character there
    EXPECT_FALSE(image.has_full_width(jis)) << std::hex << jis;
    // Callers may index the rows without asking has_full_width first, so an absent code still
    // needs all its rows readable.
    for (int r = 0; r < KanjiFont::kRows; ++r) EXPECT_EQ(image.full_width(jis)[r], 0) << std::hex << jis;
  }
}

TEST(BitmapFontReader, AFileThatIsNoFontSaysWhichAndWhy) {
  const std::string garbage = ::testing::TempDir() + "quivar_garbage.pcf.gz";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the reader opens it.
  std::ofstream(garbage) << "not a font";
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {{"/nonexistent/jiskan16.pcf.gz", "cannot be read"}, {garbage, "cannot be read"}};
  for (const Case& c : cases) {
    std::string error;
    BitmapFont font(c.path, &error);
    EXPECT_FALSE(font.ok());
    // The message has to carry the path as well as the reason, so that a failed build shows which
    // font is at fault.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

}  // namespace
