// The character generator's ports, over the real fonts.
#include <gtest/gtest.h>

#include "machine/kanji_font.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

class KanjiGeneratorTest : public quivar_test::MachineTest {
 protected:
  // One row of a code, both halves, through the ports.
  uint16_t row(uint16_t code, int r) {
    m_.out8(0x68, 0x0B);
    m_.out8(0xA1, uint8_t(code));
    m_.out8(0xA3, uint8_t((code >> 8) - 0x20));
    m_.out8(0xA5, uint8_t(r | 0x20));
    uint8_t left = m_.in8(0xA9);
    m_.out8(0xA5, uint8_t(r));
    uint8_t right = m_.in8(0xA9);
    m_.out8(0x68, 0x0A);
    return uint16_t(left << 8 | right);
  }
};

TEST_F(KanjiGeneratorTest, TheStandardFontsAreTheRealOnes) {
  const pc98::KanjiFont& f = pc98::KanjiFont::standard();
  EXPECT_GT(f.full_width_count(), 6800) << "jiskan16 has 6877 characters";
  EXPECT_TRUE(f.has_full_width(0x2422));
  EXPECT_TRUE(f.has_half_width('A'));
  EXPECT_TRUE(f.has_half_width(0xB1));
  // The top rows of あ in jiskan16: a stroke at pixel 6, then the long bar.
  EXPECT_EQ(f.full_width(0x2422)[0], 0x0200);
  EXPECT_EQ(f.full_width(0x2422)[2], 0x3FF8);
  // ｱ in 8x16rk: its top bar is row 2.
  EXPECT_EQ(f.half_width(0xB1)[2], 0xFF);
}

TEST_F(KanjiGeneratorTest, PortsReadTheSelectedRowAndHalf) {
  const pc98::KanjiFont& f = pc98::KanjiFont::standard();
  for (uint16_t jis : {uint16_t(0x2422), uint16_t(0x3021), uint16_t(0x4E21), uint16_t(0x2121)})
    for (int r = 0; r < 16; ++r) EXPECT_EQ(row(jis, r), f.full_width(jis)[r]) << std::hex << jis << " " << r;
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(row(0x2941, r), f.half_width('A')[r] << 8) << "29xxh: the JIS X 0201 code, right half 0";
    EXPECT_EQ(row(0x2A31, r), f.half_width(0xB1)[r] << 8) << "2Axxh: the code + 80h";
  }
}

TEST_F(KanjiGeneratorTest, TheRowSelectUsesTheLowFourBits) {
  const pc98::KanjiFont& f = pc98::KanjiFont::standard();
  m_.out8(0xA1, 0x22);
  m_.out8(0xA3, 0x04);
  m_.out8(0xA5, 0x20 | 0x12);  // row 2, left half, a stray bit 4
  EXPECT_EQ(m_.in8(0xA9), f.full_width(0x2422)[2] >> 8);
  EXPECT_EQ(m_.kanji().code(), 0x2422);
}

}  // namespace
