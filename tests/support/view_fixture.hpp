// The track store with the graphics up, for the drawing of the waveform view and the main
// screen. The mouse is not started: MouseState is the test's to set, and the pointer, drawn
// at every show_cursor, waits in the bottom-right corner where no test looks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "machine/display.hpp"
#include "machine/keyboard.hpp"
#include "support/screen_places.hpp"
#include "support/store_fixture.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"

namespace view_test {

class ViewTest : public quivar_test::StoreTest {
 public:
  // The user, at the program's next waits (MouseState is set directly: no mouse runs here).
  void move_to(int16_t x, int16_t y) {
    host().then([x, y](pc98::Machine&) {
      mouse_state.x = x;
      mouse_state.y = y;
    });
  }
  void buttons(uint8_t b) {
    host().then([b](pc98::Machine&) { mouse_state.buttons = b; });
  }
  // A move, a press and a release, each at a wait of its own.
  void click(int16_t x, int16_t y, uint8_t b = kLeftButton) {
    move_to(x, y);
    buttons(b);
    buttons(0);
  }
  // The move and the press at one wait, the release at the next.
  void tap(int16_t x, int16_t y, uint8_t b = kLeftButton) {
    host().then([x, y, b](pc98::Machine&) {
      mouse_state.x = x;
      mouse_state.y = y;
      mouse_state.buttons = b;
    });
    buttons(0);
  }
  // The same at the screen's named places (support/screen_places.hpp).
  void move_to(quivar_test::places::Point p) { move_to(int16_t(p.x), int16_t(p.y)); }
  void click(quivar_test::places::Point p, uint8_t b = kLeftButton) { click(int16_t(p.x), int16_t(p.y), b); }
  void key(uint8_t code, uint8_t character, bool shift = false) {
    if (shift) host().then([](pc98::Machine& mm) { mm.keyboard().press(pc98::key::kShift, 0); });
    host().press_key(code, character);
    if (shift) host().then([](pc98::Machine& mm) { mm.keyboard().release(pc98::key::kShift); });
  }
  void type(const std::string& text) {
    for (char c : text) host().then([c](pc98::Machine& mm) { mm.keyboard().type_byte(uint8_t(c)); });
  }
  // Lets the test look at the screen while the program waits.
  void look(std::function<void()> check) {
    host().then([check](pc98::Machine&) { check(); });
  }
  // Runs the actions still queued (a key's release) so that the next case starts afresh.
  void drain() {
    while (host().pending()) host().idle(m());
  }

 protected:
  void SetUp() override {
    StoreTest::SetUp();
    start_graphics();
    text_style = kTextBold;
    park_pointer();
  }
  void park_pointer() {
    mouse_state.x = 639;
    mouse_state.y = 399;
  }
  uint8_t pixel(int x, int y) { return m().display().pixel(x, y); }
  int count(uint8_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += pixel(x, y) == colour;
    return n;
  }
  // The rows of column x that have the colour, top to bottom.
  std::vector<int> rows_of(int x, uint8_t colour, int y0 = 0, int y1 = 399) {
    std::vector<int> rows;
    for (int y = y0; y <= y1; ++y)
      if (pixel(x, y) == colour) rows.push_back(y);
    return rows;
  }
  std::vector<uint8_t> planes() {
    std::vector<uint8_t> all;
    for (int k = 0; k < 4; ++k)
      all.insert(all.end(), m().display().plane(k), m().display().plane(k) + 0x8000);
    return all;
  }
  // Whether the pixels of `colour` in the cells from (column, y) are exactly those that
  // draw_text sets for the text: drawn again on a copy of the screen and compared (from the
  // cells' row `first_row` down, where a frame runs along their top).
  ::testing::AssertionResult shows_text(int column, int y, const char* sjis, uint8_t colour,
                                        int first_row = 0) {
    int width = 0;
    for (const char* p = sjis; *p; ++p) {
      bool lead = is_double_byte_lead(uint8_t(*p));
      width += lead ? 16 : 8;
      if (lead && p[1]) ++p;
    }
    std::vector<uint8_t> before = planes();
    std::vector<bool> shown(size_t(width) * 16);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < width; ++c) shown[size_t(r * width + c)] = pixel(column * 8 + c, y + r) == colour;
    fill_rect(int16_t(column * 8), int16_t(y), int16_t(column * 8 + width - 1), int16_t(y + 15),
              uint8_t(colour ^ 1));
    draw_text(int16_t(column), int16_t(y), sjis, colour);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int r = first_row; r < 16 && result; ++r)
      for (int c = 0; c < width && result; ++c)
        if ((pixel(column * 8 + c, y + r) == colour) != shown[size_t(r * width + c)])
          result = ::testing::AssertionFailure()
                   << "pixel (" << column * 8 + c << ", " << y + r << ") differs";
    for (int k = 0; k < 4; ++k)
      std::copy(before.begin() + k * 0x8000, before.begin() + (k + 1) * 0x8000, m().display().plane(k));
    return result;
  }
};

}  // namespace view_test
