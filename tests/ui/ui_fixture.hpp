// A fresh machine and toolkit per test, with helpers that read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/display.hpp"
#include "support/program_test.hpp"
#include "ui/ui_state.hpp"

namespace ui_test {

class UiTest : public quivar_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    reset_ui_state();
  }
  void TearDown() override {
    reset_ui_state();
    ProgramTest::TearDown();
  }

  pc98::Display& display() { return m().display(); }
  uint8_t pixel(int x, int y) { return display().pixel(x, y); }
  // Every plane, all 32 KB of each: to compare whole screens.
  std::vector<uint8_t> planes() {
    std::vector<uint8_t> all;
    for (int k = 0; k < 4; ++k) all.insert(all.end(), display().plane(k), display().plane(k) + 0x8000);
    return all;
  }
  int count_pixels(uint8_t colour, int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 399) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += pixel(x, y) == colour;
    return n;
  }
  // Paints the whole screen one colour by writing the planes directly.
  void paint(uint8_t colour) {
    for (int k = 0; k < 4; ++k)
      std::fill(display().plane(k), display().plane(k) + 0x8000, uint8_t((colour >> k) & 1 ? 0xFF : 0x00));
  }
  // The 16 x 16 block of colour indices at (x, y).
  std::array<uint8_t, 256> block(int x, int y, int w = 16) {
    std::array<uint8_t, 256> b{};
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < w; ++c) b[size_t(r * 16 + c)] = pixel(x + c, y + r);
    return b;
  }
};

}  // namespace ui_test
