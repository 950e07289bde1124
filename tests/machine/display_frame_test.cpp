// The composed frame both hosts show: the planes through the palette, the driver's pointer,
// the text layer over them; and the graphics-only colour indices.
#include "machine/display_frame.hpp"

#include <gtest/gtest.h>

#include <array>

#include "machine/display.hpp"
#include "machine/kanji_font.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

// Starts each test in the analog palette mode with graphics on and the text layer empty, so that
// compose_frame shows the planes alone until a test adds text or the pointer.
class DisplayFrameTest : public quivar_test::MachineTest {
 protected:
  DisplayFrameTest() {
    m_.out8(0x6A, 0x01);
    m_.display().show_graphics(true);
    m_.text_screen().clear();
  }
  // The entry is selected first, since the three level writes carry no index of their own. The
  // arguments run green, red, blue while the frame holds red first: (5, 15, 0, 15) is read back as
  // {0, 255, 255, 255}.
  void set_palette(int i, uint8_t g, uint8_t r, uint8_t b) {
    m_.out8(0xA8, uint8_t(i));
    m_.out8(0xAA, g);
    m_.out8(0xAC, r);
    m_.out8(0xAE, b);
  }
  // Bit k of the colour goes to plane k, and clear bits are written too, so a pixel can be set
  // again. A row is 80 bytes with the leftmost pixel in the top bit: (639, 399) is byte 31999,
  // mask 01h.
  void set_pixel(int x, int y, uint8_t colour) {
    for (int k = 0; k < 4; ++k) {
      uint8_t& b = m_.display().plane(k)[y * 80 + x / 8];
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      b = (colour >> k) & 1 ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
  }
  // Does no range check: x must be below 640 and y below 400.
  std::array<uint8_t, 4> at(const std::vector<uint8_t>& f, int x, int y) {
    size_t i = (size_t(y) * 640 + size_t(x)) * 4;
    return {f[i], f[i + 1], f[i + 2], f[i + 3]};
  }
  using Rgba = std::array<uint8_t, 4>;
};

TEST_F(DisplayFrameTest, ThePlanesThroughTheAnalogPalette) {
  set_palette(0, 0, 0, 1);
  set_palette(5, 15, 0, 15);
  // 1Fh, 2Ah and 03h keep 15, 10 and 3; each level is multiplied by 17, so that 15 becomes 255.
  set_palette(10, 0x1F, 0x2A, 0x03);  // only the low four bits count
  set_pixel(0, 0, 5);
  set_pixel(639, 399, 10);
  set_pixel(320, 200, 15);
  std::vector<uint8_t> f = pc98::compose_frame(m_);
  EXPECT_EQ(at(f, 0, 0), (Rgba{0, 255, 255, 255}));
  EXPECT_EQ(at(f, 639, 399), (Rgba{10 * 17, 15 * 17, 3 * 17, 255}));
  EXPECT_EQ(at(f, 1, 0), (Rgba{0, 0, 17, 255}));
  EXPECT_EQ(at(f, 320, 200), (Rgba{0, 0, 0, 255})) << "entry 15 is still black";
}

TEST_F(DisplayFrameTest, GraphicsOffOrTheSecondPageShowBlack) {
  set_palette(7, 15, 15, 15);
  // Three full planes of 400 rows by 80 bytes give every pixel index 7.
  for (int k = 0; k < 3; ++k) std::fill(m_.display().plane(k), m_.display().plane(k) + 32000, 0xFF);
  EXPECT_EQ(at(pc98::compose_frame(m_), 100, 100), (Rgba{255, 255, 255, 255}));
  m_.out8(0xA4, 1);
  EXPECT_EQ(at(pc98::compose_frame(m_), 100, 100), (Rgba{0, 0, 0, 255}));
  m_.out8(0xA4, 0);
  m_.display().show_graphics(false);
  EXPECT_EQ(at(pc98::compose_frame(m_), 100, 100), (Rgba{0, 0, 0, 255}));
}

TEST_F(DisplayFrameTest, GraphicsOffAreBlackWhateverEntryZeroHolds) {
  set_palette(0, 0, 0, 1);  // the program's own entry 0: almost black, but not black
  set_palette(3, 15, 15, 15);
  // AAh sets the even pixels to entry 3 and leaves the odd ones at entry 0, so the four columns
  // checked below cover both kinds at both edges.
  for (int k = 0; k < 2; ++k) std::fill(m_.display().plane(k), m_.display().plane(k) + 32000, 0xAA);
  m_.display().show_graphics(false);
  std::vector<uint8_t> off = pc98::compose_frame(m_);
  for (int x : {0, 1, 638, 639}) EXPECT_EQ(at(off, x, 200), (Rgba{0, 0, 0, 255})) << x;
  m_.out8(0xA4, 1);
  m_.display().show_graphics(true);
  EXPECT_EQ(at(pc98::compose_frame(m_), 1, 200), (Rgba{0, 0, 0, 255})) << "the empty second page";
  m_.out8(0xA4, 0);
  std::vector<uint8_t> on = pc98::compose_frame(m_);
  EXPECT_EQ(at(on, 0, 200), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(on, 1, 200), (Rgba{0, 0, 17, 255})) << "entry 0 shows as it is while the graphics are on";
}

TEST_F(DisplayFrameTest, EightColourModeUsesTheDigitalPalette) {
  m_.out8(0x6A, 0x00);
  set_pixel(3, 3, 2);   // red in the default digital palette
  // 12 is 1100b; without plane 3 it leaves 100b, which is 4.
  set_pixel(4, 3, 12);  // the fourth plane is not shown: entry 4, green
  std::vector<uint8_t> f = pc98::compose_frame(m_);
  EXPECT_EQ(at(f, 3, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(f, 4, 3), (Rgba{0, 255, 0, 255}));
  // In this mode one port write holds two entries: the high digit, 7, goes to entry 1.
  m_.out8(0xAC, 0x70);  // entries 1 and 5: entry 1 becomes white
  set_pixel(5, 3, 1);
  EXPECT_EQ(at(pc98::compose_frame(m_), 5, 3), (Rgba{255, 255, 255, 255}));
}

TEST_F(DisplayFrameTest, TheTextLayerIsDrawnOverTheGraphics) {
  set_palette(1, 0, 0, 8);
  for (int k = 0; k < 1; ++k) std::fill(m_.display().plane(k), m_.display().plane(k) + 32000, 0xFF);
  const pc98::KanjiFont& font = pc98::KanjiFont::standard();
  // A cell is 8 by 16 pixels, so row 2, column 10 starts at (80, 32). The attribute's top three
  // bits are green, red and blue, and bit 0 makes the cell visible.
  m_.text_screen().put(2, 10, 'A', 0xC1);  // yellow (G and R), visible
  // あ (2422h) in two cells: (second byte << 8) | (first byte - 20h), the right one with bit 7.
  m_.text_screen().put(3, 20, 0x2204, 0x41);
  m_.text_screen().put(3, 21, 0x2284, 0x41);
  m_.text_screen().put(4, 0, 'B', 0xE0);  // secret: not visible
  m_.text_screen().put(5, 0, ' ', 0xE5);  // reverse: a solid white cell
  std::vector<uint8_t> f = pc98::compose_frame(m_);
  const Rgba blue_graphics{0, 0, 8 * 17, 255};
  int a_pixels = 0;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 8; ++c) {
      bool on = font.half_width('A')[r] & (0x80 >> c);
      a_pixels += on;
      ASSERT_EQ(at(f, 80 + c, 32 + r), on ? (Rgba{255, 255, 0, 255}) : blue_graphics) << r << "," << c;
    }
    for (int c = 0; c < 16; ++c) {
      bool on = font.full_width(0x2422)[r] & (0x8000 >> c);
      ASSERT_EQ(at(f, 160 + c, 48 + r), on ? (Rgba{255, 0, 0, 255}) : blue_graphics) << r << "," << c;
    }
  }
  // Keeps a blank glyph from passing the loop above unnoticed.
  EXPECT_GT(a_pixels, 10);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(at(f, c, 64 + r), blue_graphics) << "secret cell";
  EXPECT_EQ(at(f, 3, 88), (Rgba{255, 255, 255, 255})) << "reverse cell";
}

TEST_F(DisplayFrameTest, TheDriversPointerIsDrawnOverTheGraphicsOnly) {
  set_palette(0, 0, 0, 0);
  set_palette(7, 15, 15, 15);
  set_palette(9, 0, 15, 0);
  pc98::MouseDriver& drv = *m_.mouse_driver();
  drv.reset();
  // Sixteen AND masks, then sixteen XOR masks, leftmost pixel in the top bit. Each row is thus
  // four white pixels, four black and eight that let the graphics through.
  uint16_t masks[32];
  for (int r = 0; r < 16; ++r) {
    masks[r] = 0x00FF;       // left half opaque
    masks[16 + r] = 0xF000;  // its first four pixels white
  }
  drv.set_graphics_cursor(2, 3, masks);
  // With the hot spot at (2, 3) the shape starts at (98, 97): white to x = 101, black to 105,
  // transparent from 106.
  drv.set_pointer(100, 100);
  for (int y = 90; y < 120; ++y)
    for (int x = 90; x < 120; ++x) set_pixel(x, y, 9);
  // Taken before the pointer is shown, to compare with the indices after it: the pointer belongs
  // to the composed frame, not to the planes.
  std::vector<uint8_t> indices(pc98::kFramePixels);
  pc98::graphics_indices(m_.display(), indices.data());
  EXPECT_EQ(pc98::compose_frame(m_), pc98::compose_frame(m_));
  EXPECT_EQ(at(pc98::compose_frame(m_), 98, 97), (Rgba{255, 0, 0, 255})) << "hidden after the reset";
  drv.show();
  std::vector<uint8_t> f = pc98::compose_frame(m_);
  EXPECT_EQ(at(f, 98, 97), (Rgba{255, 255, 255, 255})) << "top-left at x - hot_x, y - hot_y";
  EXPECT_EQ(at(f, 102, 97), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(f, 106, 97), (Rgba{255, 0, 0, 255})) << "transparent half";
  EXPECT_EQ(at(f, 97, 97), (Rgba{255, 0, 0, 255}));
  std::vector<uint8_t> after(pc98::kFramePixels);
  pc98::graphics_indices(m_.display(), after.data());
  EXPECT_EQ(after, indices) << "the planes are untouched";
  // The frame shows white at this same pixel, yet its index is still the 9 drawn above.
  EXPECT_EQ(after[size_t(97) * 640 + 98], 9);
}

}  // namespace
