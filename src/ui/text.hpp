// Text from the kanji character generator, drawn by byte column (8 pixels) and pixel row:
// characters, Shift-JIS strings, zero-padded numbers and templates with "#" fields.
#pragma once

#include <cstdint>
#include <initializer_list>

// One byte of text-rendering state; start-up sets it to bold and nothing clears it.
using TextStyle = uint8_t;
constexpr TextStyle kTextBold = 0x02;
extern TextStyle text_style;

constexpr int kGlyphRows = 16;

// 16 rows of 16 bits, the most significant bit leftmost (a half-width glyph fills only the
// high byte). code < 256: a half-width code; else a JIS X 0208 code, row byte high.
void read_glyph(uint16_t code, uint16_t rows[kGlyphRows]);
void draw_char(int16_t column, int16_t y, uint16_t code, uint8_t colour);
void draw_text(int16_t column, int16_t y, const char* text, uint8_t colour);
void draw_number(int16_t column, int16_t y, int16_t digits, uint16_t value, uint8_t colour);
// A byte count or address as eight digits from `column`, drawn as three numbers (millions in
// 2 digits, thousands in 3, units in 3): over 99,999,999 only the last eight digits show.
void draw_decimal8(int16_t column, int16_t y, uint32_t value, uint8_t colour);
// Each run of n "#" in the template shows the next value in n digits and the number colour;
// a field with no value left shows 0.
void draw_formatted(int16_t column, int16_t y, uint8_t text_colour, uint8_t number_colour, const char* tmpl,
                    std::initializer_list<uint16_t> values);

// The JIS X 0208 code (row byte high) of a double-byte Shift-JIS character.
uint16_t sjis_pair_to_jis(uint8_t lead, uint8_t trail);
// Lead bytes as the text walk takes them: 81h-9Fh and E0h-EFh.
bool is_double_byte_lead(uint8_t byte);
