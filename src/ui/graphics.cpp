#include "ui/graphics.hpp"

#include <algorithm>

#include "machine/bios.hpp"
#include "machine/io.hpp"
#include "machine/vram.hpp"

namespace {

constexpr uint16_t kStatusPort = 0x60;
constexpr uint8_t kRetraceBit = 0x20;
constexpr uint16_t kModeFlipFlopPort = 0x6A, kPageShownPort = 0xA4, kPageDrawnPort = 0xA6;
constexpr uint8_t kSixteenColours = 0x01;
constexpr uint8_t kGraphicsMode640x400Colour = 0xC0;
constexpr uint16_t kPaletteIndexPort = 0xA8, kGreenPort = 0xAA, kRedPort = 0xAC, kBluePort = 0xAE;
constexpr int kFadeSteps = 16, kFramesPerFadeStep = 3;

// Outcodes of the clip rectangle (0, 0)-(639, 399).
constexpr int kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;
constexpr int kMaxClipSteps = 8;  // four edges, each at most twice: more means no crossing

int outcode(int32_t x, int32_t y) {
  int c = 0;
  if (x < 0) c |= kLeft;
  if (x > kScreenWidth - 1) c |= kRight;
  if (y < 0) c |= kTop;
  if (y > kScreenHeight - 1) c |= kBottom;
  return c;
}

uint16_t row_offset(int32_t y) { return uint16_t(y * kBytesPerRow); }

// Pixels s mod 16 .. 15 of the group of s, and 0 .. e mod 16 of the group of e.
uint16_t left_edge_mask(int32_t s) { return uint16_t(0xFFFFu >> (s & 15)); }
uint16_t right_edge_mask(int32_t e) { return uint16_t(0xFFFFu << (15 - (e & 15))); }

// One span x0..x1 (x0 <= x1) of row y in the programmed charger: an edge-masked word,
// whole words and an edge-masked word.
void span(int32_t x0, int32_t x1, int32_t y) {
  uint16_t base = row_offset(y);
  int32_t g0 = x0 >> 4, g1 = x1 >> 4;
  if (g0 == g1) {
    plane_write_pixels16(uint16_t(base + 2 * g0), uint16_t(left_edge_mask(x0) & right_edge_mask(x1)));
    return;
  }
  plane_write_pixels16(uint16_t(base + 2 * g0), left_edge_mask(x0));
  for (int32_t g = g0 + 1; g < g1; ++g) plane_write_pixels16(uint16_t(base + 2 * g), 0xFFFF);
  plane_write_pixels16(uint16_t(base + 2 * g1), right_edge_mask(x1));
}

void plot(int32_t x, int32_t y) {
  plane_write8(uint16_t(row_offset(y) + (x >> 3)), uint8_t(0x80u >> (x & 7)));
}

uint8_t read_status() {
  pc98::cli();
  uint8_t v = pc98::in8(kStatusPort);
  pc98::sti();
  return v;
}

}  // namespace

uint8_t* plane_byte(int plane, uint16_t offset) { return pc98::far_pointer(kPlaneSegment[plane], offset); }

void plane_write8(uint16_t offset, uint8_t value) { pc98::vram_write8(kPlaneSegment[0], offset, value); }

void plane_write_pixels16(uint16_t offset, uint16_t pixels) {
  // The left 8 pixels are the byte at the lower address: the low byte of the word.
  pc98::vram_write16(kPlaneSegment[0], offset, uint16_t((pixels >> 8) | (pixels << 8)));
}

void charger_on(uint8_t mode, uint8_t colour, bool update_shadow) {
  uint8_t* low = pc98::low_memory();
  pc98::out8(kChargerModePort, mode);
  if (update_shadow) low[kChargerModeShadow] = mode;
  for (int k = 0; k < 4; ++k) {
    uint8_t tile = (colour >> k) & 1 ? 0xFF : 0x00;
    pc98::out8(kChargerTilePort, tile);
    if (update_shadow) low[kChargerTileShadow + k] = tile;
  }
}

void charger_off(bool update_shadow) {
  pc98::out8(kChargerModePort, kChargerOff);
  if (update_shadow) pc98::low_memory()[kChargerModeShadow] = kChargerOff;
}

void start_graphics() {
  pc98::int18_graphics_mode(kGraphicsMode640x400Colour);
  pc98::out8(kModeFlipFlopPort, kSixteenColours);
  pc98::out8(kPageShownPort, 0);
  pc98::out8(kPageDrawnPort, 0);
  pc98::int18_graphics_on();
}

void clear_screen() {
  charger_on(kChargerTileWrite, 0, true);
  for (int w = 0; w < kPlaneWords; ++w) pc98::vram_write16(kPlaneSegment[0], uint16_t(2 * w), 0);
  charger_off(true);
}

void set_palette_entry(int index, uint16_t value) {
  pc98::out8(kPaletteIndexPort, uint8_t(index));
  pc98::out8(kBluePort, uint8_t(value & 0x0F));
  pc98::out8(kRedPort, uint8_t((value >> 4) & 0x0F));
  pc98::out8(kGreenPort, uint8_t((value >> 8) & 0x0F));
}

void fade_in_palette() {
  for (int k = kFadeSteps - 1; k >= 0; --k) {
    for (int f = 0; f < kFramesPerFadeStep; ++f) wait_vsync();
    for (int i = 0; i < 16; ++i) {
      uint16_t value = 0;
      for (int shift = 0; shift <= 8; shift += 4) {
        int c = (DefaultPalette[i] >> shift) & 0x0F;
        value = uint16_t(value | (std::max(c - k, 0) << shift));
      }
      set_palette_entry(i, value);
    }
  }
}

void wait_vsync() {
  bool was_enabled = pc98::interrupts_enabled();
  // Each pass that has to wait lets the machine run to its next event (the retrace edge).
  while (read_status() & kRetraceBit) pc98::idle_for_device();
  while (!(read_status() & kRetraceBit)) pc98::idle_for_device();
  if (!was_enabled) pc98::cli();
}

namespace {

// Moves the ends of the line along it onto the screen; false when none of it is there.
bool clip_line(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  int c0 = outcode(x0, y0), c1 = outcode(x1, y1);
  for (int steps = 0; c0 | c1; ++steps) {
    if ((c0 & c1) || steps == kMaxClipSteps) return false;
    bool first = c0 != 0;
    int code = first ? c0 : c1;
    int32_t x = first ? x0 : x1, y = first ? y0 : y1;
    // 64-bit products so that no coordinates can overflow; quotients truncate toward zero.
    if (x0 == x1) {
      y = std::clamp<int32_t>(y, 0, kScreenHeight - 1);
    } else if (code & (kLeft | kRight)) {
      x = (code & kLeft) ? 0 : kScreenWidth - 1;
      y = int32_t(y0 + int64_t(y1 - y0) * (x - x0) / (x1 - x0));
    } else if (y0 == y1) {
      x = std::clamp<int32_t>(x, 0, kScreenWidth - 1);
    } else {
      y = (code & kTop) ? 0 : kScreenHeight - 1;
      x = int32_t(x0 + int64_t(x1 - x0) * (y - y0) / (y1 - y0));
    }
    if (first) {
      x0 = x, y0 = y, c0 = outcode(x0, y0);
    } else {
      x1 = x, y1 = y, c1 = outcode(x1, y1);
    }
  }
  return true;
}

// The clipped line through the charger: one span when level, else one pixel per step.
void plot_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1) {
    span(std::min(x0, x1), std::max(x0, x1), y0);
  } else {
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dx <= dy) {
      if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
      int32_t step = x1 > x0 ? 1 : -1, err = 2 * dx - dy, x = x0;
      for (int32_t y = y0; y <= y1; ++y) {
        plot(x, y);
        if (err >= 0) x += step, err -= 2 * dy;
        err += 2 * dx;
      }
    } else {
      if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
      int32_t step = y1 > y0 ? 1 : -1, err = 2 * dy - dx, y = y0;
      for (int32_t x = x0; x <= x1; ++x) {
        plot(x, y);
        if (err >= 0) y += step, err -= 2 * dx;
        err += 2 * dy;
      }
    }
  }
}

}  // namespace

void draw_line(int16_t ax0, int16_t ay0, int16_t ax1, int16_t ay1, uint8_t colour) {
  int32_t x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
  if (!clip_line(x0, y0, x1, y1)) return;
  charger_on(kChargerReadModifyWrite, colour, true);
  plot_line(x0, y0, x1, y1);
  charger_off(true);
}

void draw_frame(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  charger_on(kChargerReadModifyWrite, colour, true);
  span(x0, x1, y0);
  for (int32_t y = y0 + 1; y < y1; ++y) {
    plot(x0, y);
    plot(x1, y);
  }
  if (y1 != y0) span(x0, x1, y1);
  charger_off(true);
}

void fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  charger_on(kChargerReadModifyWrite, colour, true);
  for (int32_t y = y0; y <= y1; ++y) span(x0, x1, y);
  charger_off(true);
}

void fill_cells(int16_t column, int16_t y, int16_t width_cells, int16_t height_rows, uint8_t colour) {
  charger_on(kChargerTileWrite, colour, true);
  for (int32_t r = 0; r < height_rows; ++r)
    for (int32_t c = 0; c < width_cells; ++c) plane_write8(uint16_t(row_offset(y + r) + column + c), 0xFF);
  charger_off(true);
}

void xor_span(int16_t ax0, int16_t ax1, int16_t y, uint8_t planes) {
  int32_t x0 = std::min(ax0, ax1), x1 = std::max(ax0, ax1);
  if (x1 < 0 || x0 > kScreenWidth - 1) return;
  // The planes are written directly: past the screen's rows a segment runs on into the other
  // planes and the EMS page frame, so such a row draws nothing.
  if (y < 0 || y > kScreenHeight - 1) return;
  x0 = std::max<int32_t>(x0, 0);
  x1 = std::min<int32_t>(x1, kScreenWidth - 1);
  uint16_t base = row_offset(y);
  int32_t g0 = x0 >> 4, g1 = x1 >> 4;
  for (int k = 0; k < 4; ++k) {
    if (!((planes >> k) & 1)) continue;
    for (int32_t g = g0; g <= g1; ++g) {
      uint16_t mask = 0xFFFF;
      if (g == g0) mask &= left_edge_mask(x0);
      if (g == g1) mask &= right_edge_mask(x1);
      uint16_t offset = uint16_t(base + 2 * g);
      if (uint8_t* left = plane_byte(k, offset)) *left ^= uint8_t(mask >> 8);
      if (uint8_t* right = plane_byte(k, uint16_t(offset + 1))) *right ^= uint8_t(mask);
    }
  }
}
