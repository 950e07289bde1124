/*
 * Gets the raised or sunken look from two offset frames around a filled face, and builds panels
 * from a raised button with an inner frame and text on top.
 */
#include "ui/widgets.hpp"

#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"

namespace {
constexpr uint8_t kShadow = 0, kFace = 2, kHighlight = 3, kText = 15;
}

void draw_button(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t pressed) {
  // Only the top and left edges keep this colour: the next frame, shifted by one pixel, covers the
  // right and bottom ones, and the face then covers that frame's own top and left.
  draw_frame(int16_t(x0 - 1), int16_t(y0 - 1), int16_t(x1 + 1), int16_t(y1 + 1),
             pressed ? kShadow : kHighlight);
  draw_frame(x0, y0, int16_t(x1 + 1), int16_t(y1 + 1), pressed ? kHighlight : kShadow);
  fill_rect(x0, y0, x1, y1, kFace);
}

void draw_panel(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text, int16_t text_column_offset,
                int16_t text_row_offset) {
  hide_cursor();
  draw_button(int16_t(x0 - 4), int16_t(y0 - 8), int16_t(x1 + 4), int16_t(y1 + 7), 0);
  draw_frame(int16_t(x0 - 1), int16_t(y0 - 1), int16_t(x1 + 1), int16_t(y1 - 1), kShadow);
  if (text) draw_text(int16_t(x0 / 8 + text_column_offset), int16_t(y0 + text_row_offset), text, kText);
  show_cursor();
}

void copy_name(char* destination, const char* source, int size) {
  int i = 0;
  for (; i < size && source[i] != '\0'; ++i) destination[i] = source[i];
  for (; i < size; ++i) destination[i] = '\0';
}
