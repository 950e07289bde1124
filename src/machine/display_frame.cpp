#include "machine/display_frame.hpp"

#include <array>
#include <cstring>

#include "machine/display.hpp"
#include "machine/kanji_font.hpp"
#include "machine/kanji_generator.hpp"
#include "machine/machine.hpp"
#include "machine/mouse_driver.hpp"
#include "machine/text_screen.hpp"

namespace pc98 {

namespace {

// A plane byte spread into 8 pixel bytes of 0 or 1, the leftmost pixel first in memory.
struct SpreadTable {
  std::array<uint64_t, 256> bits{};
  SpreadTable() {
    for (int v = 0; v < 256; ++v) {
      uint8_t bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = uint8_t((v >> (7 - i)) & 1);
      std::memcpy(&bits[size_t(v)], bytes, 8);
    }
  }
};
const SpreadTable kSpread;

// A plane byte as eight 4-bit fields, pixel i in bits 4i..4i+3 (its bit 0 set or not): four
// planes shifted and or-ed give the eight colour indices of a byte column at once.
struct NibbleTable {
  std::array<uint32_t, 256> bits{};
  NibbleTable() {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i)
        if ((v >> (7 - i)) & 1) bits[size_t(v)] |= 1u << (4 * i);
  }
};
const NibbleTable kNibbles;

uint32_t rgba_word(uint8_t r, uint8_t g, uint8_t b) {
  uint8_t bytes[4] = {r, g, b, 0xFF};
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

// The 16 colours the indices stand for now: analog components v show as v x 17; in the
// 8-colour mode each digital GRB bit is full or nothing and the fourth plane is not shown.
std::array<uint32_t, 16> palette_words(const Display& d) {
  std::array<uint32_t, 16> words{};
  for (int i = 0; i < 16; ++i) {
    if (d.sixteen_colours()) {
      PaletteEntry e = d.palette(i);
      words[size_t(i)] = rgba_word(uint8_t(e.red * 17), uint8_t(e.green * 17), uint8_t(e.blue * 17));
    } else {
      uint8_t grb = d.digital_palette(i & 7);
      words[size_t(i)] = rgba_word((grb & 2) ? 0xFF : 0, (grb & 4) ? 0xFF : 0, (grb & 1) ? 0xFF : 0);
    }
  }
  return words;
}

// One row of colour indices from the planes.
void spread_row(const Display& d, int y, uint8_t* out) {
  const uint8_t* p0 = d.plane(0) + y * Display::kBytesPerRow;
  const uint8_t* p1 = d.plane(1) + y * Display::kBytesPerRow;
  const uint8_t* p2 = d.plane(2) + y * Display::kBytesPerRow;
  const uint8_t* p3 = d.plane(3) + y * Display::kBytesPerRow;
  for (uint32_t b = 0; b < Display::kBytesPerRow; ++b) {
    uint64_t v =
        kSpread.bits[p0[b]] | kSpread.bits[p1[b]] << 1 | kSpread.bits[p2[b]] << 2 | kSpread.bits[p3[b]] << 3;
    std::memcpy(out + 8 * b, &v, 8);
  }
}

void overlay_driver_pointer(const MouseDriver& drv, int y, uint8_t* row) {
  int top = drv.y() - drv.hot_y(), left = drv.x() - drv.hot_x();
  int r = y - top;
  if (r < 0 || r >= 16) return;
  uint16_t screen = drv.screen_mask(r), cursor = drv.cursor_mask(r);
  for (int c = 0; c < 16; ++c) {
    int x = left + c;
    if (x < 0 || x >= kFrameWidth) continue;
    uint16_t bit = uint16_t(0x8000u >> c);
    uint8_t v = (screen & bit) ? row[x] : 0;
    if (cursor & bit) v ^= MouseDriver::kPointerColour;
    row[x] = v;
  }
}

// Row r of a cell's glyph: a half-width character, or one half of a JIS X 0208 character.
uint8_t glyph_bits(const KanjiFont& font, uint16_t code, int r) {
  uint8_t lo = uint8_t(code), hi = uint8_t(code >> 8);
  if (hi == 0) return font.half_width(lo)[r];
  // A JIS X 0208 cell: (second byte << 8) | (first byte - 20h), bit 7 on the right half.
  uint16_t jis = uint16_t(((lo & 0x7F) + 0x20) << 8 | hi);
  uint16_t glyph = KanjiGenerator::glyph_row(font, jis, r);
  return (lo & 0x80) ? uint8_t(glyph) : uint8_t(glyph >> 8);
}

// The set pixels of one glyph row in the cell's colour; the others keep what is under them.
void put_glyph_row(uint8_t* out, uint8_t bits, uint32_t colour) {
  for (int i = 0; i < 8; ++i)
    if (bits & (0x80u >> i)) std::memcpy(out + 4 * i, &colour, 4);
}

// The text layer: each visible cell's glyph pixels in its digital colour, over the rest.
void draw_text_layer(const TextScreen& text, const KanjiFont& font, uint8_t* rgba) {
  constexpr uint8_t kVisible = 0x01, kReverse = 0x04, kUnderline = 0x08;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int col = 0; col < TextScreen::kColumns; ++col) {
      uint16_t code = text.code_at(row, col);
      uint8_t attr = uint8_t(text.attribute_at(row, col));
      if (!(attr & kVisible)) continue;
      bool blank = code == 0x0020 || code == 0x0000;
      if (blank && !(attr & (kReverse | kUnderline))) continue;
      uint32_t colour =
          rgba_word((attr & 0x40) ? 0xFF : 0, (attr & 0x80) ? 0xFF : 0, (attr & 0x20) ? 0xFF : 0);
      for (int r = 0; r < 16; ++r) {
        uint8_t bits = glyph_bits(font, code, r);
        if ((attr & kUnderline) && r == 15) bits = 0xFF;
        if (attr & kReverse) bits = uint8_t(~bits);
        if (!bits) continue;
        put_glyph_row(rgba + (size_t(row * 16 + r) * kFrameWidth + size_t(col) * 8) * 4, bits, colour);
      }
    }
  }
}

}  // namespace

void compose_frame(const FrameSources& s, uint8_t* rgba) {
  const Display& d = s.display;
  bool graphics = d.graphics_shown() && d.page_shown() == 0;
  std::array<uint32_t, 16> words = palette_words(d);
  // No graphics is black on the monitor, not entry 0's colour (the driver's pointer keeps
  // its colours).
  if (!graphics) words[0] = rgba_word(0, 0, 0);
  uint8_t index_mask = d.sixteen_colours() ? 0x0F : 0x07;
  bool pointer = s.driver && s.driver->pointer_shown();
  int pointer_top = pointer ? s.driver->y() - s.driver->hot_y() : 0;
  uint8_t row[kFrameWidth];
  for (int y = 0; y < kFrameHeight; ++y) {
    uint8_t* out = rgba + size_t(y) * kFrameWidth * 4;
    if (graphics && !(pointer && y >= pointer_top && y < pointer_top + 16)) {
      const uint8_t* p0 = d.plane(0) + y * Display::kBytesPerRow;
      const uint8_t* p1 = d.plane(1) + y * Display::kBytesPerRow;
      const uint8_t* p2 = d.plane(2) + y * Display::kBytesPerRow;
      const uint8_t* p3 = d.plane(3) + y * Display::kBytesPerRow;
      for (uint32_t b = 0; b < Display::kBytesPerRow; ++b, out += 32) {
        uint32_t n = kNibbles.bits[p0[b]] | kNibbles.bits[p1[b]] << 1 | kNibbles.bits[p2[b]] << 2 |
                     kNibbles.bits[p3[b]] << 3;
        for (int i = 0; i < 8; ++i) std::memcpy(out + 4 * i, &words[(n >> (4 * i)) & index_mask], 4);
      }
      continue;
    }
    if (graphics)
      spread_row(d, y, row);
    else
      std::memset(row, 0, sizeof row);
    if (pointer) overlay_driver_pointer(*s.driver, y, row);
    for (int x = 0; x < kFrameWidth; ++x) std::memcpy(out + 4 * x, &words[row[x] & index_mask], 4);
  }
  draw_text_layer(s.text, s.font, rgba);
}

void compose_frame(Machine& m, uint8_t* rgba) {
  compose_frame(FrameSources{m.display(), m.text_screen(), m.kanji().font(), m.mouse_driver()}, rgba);
}

std::vector<uint8_t> compose_frame(Machine& m) {
  std::vector<uint8_t> rgba(kFrameRgbaBytes);
  compose_frame(m, rgba.data());
  return rgba;
}

void graphics_indices(const Display& display, uint8_t* indices) {
  for (int y = 0; y < kFrameHeight; ++y) spread_row(display, y, indices + size_t(y) * kFrameWidth);
}

}  // namespace pc98
