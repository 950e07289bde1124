// Text: glyphs read through the character generator (real fonts), the bold rule, the
// Shift-JIS walk, numbers and templates.
#include "ui/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "machine/kanji_font.hpp"
#include "ui/graphics.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_test::UiTest;

class TextTest : public UiTest {
 protected:
  // The screen block of `cells` columns at (column, y), as colour indices.
  std::vector<uint8_t> cells(int column, int y, int count) {
    std::vector<uint8_t> v;
    for (int r = 0; r < 16; ++r)
      for (int x = column * 8; x < (column + count) * 8; ++x) v.push_back(pixel(x, y + r));
    return v;
  }
  const pc98::KanjiFont& font() { return pc98::KanjiFont::standard(); }
};

TEST_F(TextTest, ShiftJisPairsMapToJisCodes) {
  const struct {
    uint8_t lead, trail;
    uint16_t jis;
  } cases[] = {{0x82, 0xA0, 0x2422}, {0x81, 0x40, 0x2121}, {0xE0, 0x40, 0x5F21}, {0x88, 0x9F, 0x3021},
               {0x81, 0x7E, 0x215F}, {0x81, 0x80, 0x2160}, {0x9F, 0xFC, 0x5E7E}, {0xEF, 0xFC, 0x7E7E}};
  for (const auto& c : cases)
    EXPECT_EQ(sjis_pair_to_jis(c.lead, c.trail), c.jis) << std::hex << int(c.lead) << int(c.trail);
}

TEST_F(TextTest, GlyphsComeFromTheFontsThroughTheGenerator) {
  const uint16_t full_width[] = {0x2422, 0x3021, 0x2330, 0x2352};  // あ 亜 ０ Ｒ
  for (uint16_t jis : full_width) {
    uint16_t rows[16];
    read_glyph(jis, rows);
    int lit = 0;
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(rows[r], font().full_width(jis)[r]) << std::hex << jis << " row " << r;
      lit += rows[r] != 0;
    }
    EXPECT_GT(lit, 4) << "a real glyph, not blank";
  }
  // Half-width codes: the letter A reads 2941h, the katakana ｱ (B1h) 2A31h.
  for (uint16_t code : {uint16_t('A'), uint16_t(0xB1), uint16_t('7')}) {
    uint16_t rows[16];
    read_glyph(code, rows);
    int lit = 0;
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(rows[r], font().half_width(uint8_t(code))[r] << 8) << "the right half reads 0";
      lit += rows[r] != 0;
    }
    EXPECT_GT(lit, 4);
  }
  EXPECT_EQ(m().kanji().dot_access(), false) << "back in code access";
}

TEST_F(TextTest, ACodeWithoutAGlyphReadsBlank) {
  // Unassigned in JIS X 0208 (2230h, row 2Fh), beyond the font (7E7Eh), outside every row
  // (7F7Fh), and a half-width code past the font's last (2A70h: F0h).
  for (uint16_t jis :
       {uint16_t(0x2230), uint16_t(0x2F21), uint16_t(0x7E7E), uint16_t(0x7F7F), uint16_t(0x2A70)}) {
    ASSERT_FALSE(font().has_full_width(jis));
    uint16_t rows[16];
    read_glyph(jis, rows);
    for (uint16_t r : rows) EXPECT_EQ(r, 0) << std::hex << jis;
  }
}

TEST_F(TextTest, BoldSetsAPixelWhoseRightNeighbourIsSetAndLeftClear) {
  text_style = kTextBold;
  uint16_t rows[16];
  read_glyph(0x2422, rows);
  for (int r = 0; r < 16; ++r) {
    uint16_t plain = font().full_width(0x2422)[r];
    uint16_t want = plain;
    for (int bit = 0; bit < 16; ++bit) {
      bool right = bit > 0 && (plain >> (bit - 1)) & 1;
      bool left = bit < 15 && (plain >> (bit + 1)) & 1;
      if (right && !left) want = uint16_t(want | (1u << bit));
    }
    EXPECT_EQ(rows[r], want) << "row " << r;
  }
}

TEST_F(TextTest, TheWalkAdvancesOneColumnForHalfWidthAndTwoForKanji) {
  paint(0);
  draw_text(10, 32, "A\xB1漢Z", 15);  // the letter A, the half-width katakana ｱ, a kanji, Z
  std::vector<uint8_t> walked = cells(10, 32, 5);
  paint(0);
  draw_char(10, 32, 'A', 15);
  draw_char(11, 32, 0xB1, 15);
  draw_char(12, 32, sjis_pair_to_jis(0x8A, 0xBF), 15);  // 漢 is 8ABFh in Shift-JIS
  draw_char(14, 32, 'Z', 15);
  EXPECT_EQ(cells(10, 32, 5), walked);
  EXPECT_GT(count_pixels(15, 96, 32, 111, 47), 20) << "the kanji fills both its columns";
}

TEST_F(TextTest, HalfWidthCodesOutsideTheLeadRangesStayHalfWidth) {
  // 80h, A0h and F0h-FFh are no lead bytes: each is one column.
  paint(0);
  draw_text(0, 0,
            "\x80\xA0\xF0"
            "A",
            7);
  std::vector<uint8_t> walked = cells(0, 0, 4);
  paint(0);
  draw_char(3, 0, 'A', 7);
  EXPECT_EQ(cells(0, 0, 4), walked);
}

// The lead-byte ranges at both ends: a lead takes the next byte with it (one glyph over two
// columns), any other byte is one column of its own.
TEST_F(TextTest, TheLeadByteRangesEndExactlyAtTheirBounds) {
  const struct {
    uint8_t first;
    bool lead;
  } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xDF, false}, {0xE0, true}, {0xEF, true}, {0xF0, false}};
  for (const auto& c : cases) {
    const char text[] = {char(c.first), '@', 'A', 0};
    paint(0);
    draw_text(0, 0, text, 7);
    std::vector<uint8_t> walked = cells(0, 0, 4);
    paint(0);
    if (c.lead) {
      draw_char(0, 0, sjis_pair_to_jis(c.first, '@'), 7);
      draw_char(2, 0, 'A', 7);
    } else {
      draw_char(0, 0, c.first, 7);
      draw_char(1, 0, '@', 7);
      draw_char(2, 0, 'A', 7);
    }
    EXPECT_EQ(cells(0, 0, 4), walked) << std::hex << int(c.first);
    // Either way the A lands in column 2, so the '@' alone tells the two walks apart.
    paint(0);
    draw_char(1, 0, '@', 7);
    EXPECT_GT(count_pixels(7, 8, 0, 15, 15), 0) << "the '@' has a glyph to tell the walks apart";
  }
}

TEST_F(TextTest, ALeadByteBeforeTheEndStopsAtTheZero) {
  char text[] = {'A', char(0x82), 0, 'B', 0};
  paint(0);
  draw_text(0, 0, text, 7);
  EXPECT_EQ(count_pixels(7, 24, 0, 639, 15), 0) << "nothing after the terminating zero";
}

TEST_F(TextTest, TextIsTransparentAndTheLastColourWins) {
  paint(4);
  draw_text(2, 100, "テスト", 10);
  draw_text(2, 100, "テスト", 6);
  int glyph_pixels = count_pixels(6, 16, 100, 16 + 48 - 1, 115);
  EXPECT_GT(glyph_pixels, 40);
  EXPECT_EQ(count_pixels(10), 0) << "every pixel of the first colour was drawn again";
  EXPECT_EQ(count_pixels(4), 640 * 400 - glyph_pixels) << "the background stays";
}

TEST_F(TextTest, NumbersShowExactlyTheirDigits) {
  const struct {
    uint16_t value;
    int16_t digits;
    const char* shown;
  } cases[] = {{65535, 3, "535"}, {7, 3, "007"}, {0, 1, "0"}, {12345, 5, "12345"}, {42, 6, "000042"}};
  for (const auto& c : cases) {
    paint(0);
    draw_number(20, 200, c.digits, c.value, 3);
    std::vector<uint8_t> number = cells(19, 200, c.digits + 2);
    paint(0);
    draw_text(20, 200, c.shown, 3);
    EXPECT_EQ(cells(19, 200, c.digits + 2), number) << c.value << " in " << c.digits;
  }
}

TEST_F(TextTest, TemplatesFillTheirFieldsWithTheValuesInOrder) {
  paint(0);
  draw_formatted(4, 48, 15, 10, "TRK:###/###", {3, 12});
  std::vector<uint8_t> shown = cells(4, 48, 11);
  paint(0);
  draw_text(4, 48, "TRK:", 15);
  draw_text(8, 48, "003", 10);
  draw_text(11, 48, "/", 15);
  draw_text(12, 48, "012", 10);
  EXPECT_EQ(cells(4, 48, 11), shown);
}

TEST_F(TextTest, TemplateFieldsWithoutValuesShowZero) {
  paint(0);
  draw_formatted(0, 0, 15, 10, "#漢##", {7});
  std::vector<uint8_t> shown = cells(0, 0, 5);
  paint(0);
  draw_text(0, 0, "7", 10);
  draw_text(1, 0, "漢", 15);
  draw_text(3, 0, "00", 10);
  EXPECT_EQ(cells(0, 0, 5), shown);
}

TEST_F(TextTest, CharactersUseTheChargerAndItsCopies) {
  draw_char(0, 0, 'X', 9);
  uint8_t* low = m().low_memory().data();
  EXPECT_EQ(low[0x0496], 0xFF);
  EXPECT_EQ(low[0x0497], 0x00);
  EXPECT_EQ(low[0x0498], 0x00);
  EXPECT_EQ(low[0x0499], 0xFF);
  EXPECT_EQ(display().charger_mode(), 0x00);
}

}  // namespace
