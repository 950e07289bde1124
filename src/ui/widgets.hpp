// 3-D buttons, raised panels with an optional text, and the fixed-size name copy.
#pragma once

#include <cstdint>

void draw_button(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t pressed);
// Hides the pointer while it draws. `text` may be nullptr.
void draw_panel(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text, int16_t text_column_offset,
                int16_t text_row_offset);
// Copies up to `size` bytes of `source` (to its zero byte), zero-filling the rest; a source
// of `size` bytes or more leaves no terminating zero.
void copy_name(char* destination, const char* source, int size);
