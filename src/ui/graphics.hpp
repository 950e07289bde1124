// The graphics screen: 640 x 400 pixels of 4-bit colour indices in four planes, the palette
// with its fade-in, the wait for the retrace, and the drawing primitives. Everything but
// xor_span draws through the graphic charger; nothing but lines and XOR spans is clipped.
// No primitive hides the mouse pointer: callers enclose drawing in hide_cursor/show_cursor.
#pragma once

#include <cstdint>

// Planes 0..3 (bits 0..3 of the colour index) and the screen's shape.
constexpr uint16_t kPlaneSegment[4] = {0xA800, 0xB000, 0xB800, 0xE000};
constexpr int kScreenWidth = 640, kScreenHeight = 400;
constexpr int kBytesPerRow = 80;
constexpr int kPlaneWords = 16384;  // the whole 32 KB of a plane segment

// Palette values 0GRBh: green in bits 8-11, red 4-7, blue 0-3.
constexpr uint16_t DefaultPalette[16] = {0x0001, 0x0127, 0x013A, 0x067F, 0x0F00, 0x0F0F, 0x0CF0, 0x0FFF,
                                         0x06F2, 0x0FC2, 0x00F0, 0x00AA, 0x0A00, 0x0A0A, 0x0338, 0x0AAF};

// The graphic charger's ports and modes, and the BIOS copies of its registers.
constexpr uint16_t kChargerModePort = 0x7C, kChargerTilePort = 0x7E;
constexpr uint8_t kChargerOff = 0x00, kChargerTileWrite = 0x80, kChargerReadModifyWrite = 0xC0;
constexpr uint16_t kChargerModeShadow = 0x0495, kChargerTileShadow = 0x0496;

void start_graphics();
void clear_screen();
void set_palette_entry(int index, uint16_t value);
void fade_in_palette();
void wait_vsync();

void draw_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void draw_frame(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
void fill_cells(int16_t column, int16_t y, int16_t width_cells, int16_t height_rows, uint8_t colour);
void xor_span(int16_t x0, int16_t x1, int16_t y, uint8_t planes);

// The charger programmed for one colour (mode C0h or 80h), with or without the BIOS
// copies; and off again. Shared with the pointer, the icons and the text.
void charger_on(uint8_t mode, uint8_t colour, bool update_shadow);
void charger_off(bool update_shadow);
// Writes into plane 0's segment, through the charger.
void plane_write8(uint16_t offset, uint8_t value);
// A 16-pixel group: bit 15 of `pixels` is the leftmost pixel (it goes to the lower address).
void plane_write_pixels16(uint16_t offset, uint16_t pixels);
// Direct access to one byte of a plane (nullptr where the segment has no memory).
uint8_t* plane_byte(int plane, uint16_t offset);
