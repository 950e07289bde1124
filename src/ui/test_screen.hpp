// A screen that shows the toolkit at work: buttons raised and pressed, a panel with a
// Japanese message, every icon, text and numbers in several colours, lines, frames, an XOR
// span and the pointer. Not part of the editor: the hosts' tests and the README use it.
#pragma once

#include <cstdint>

// Positions the tests look at.
namespace test_screen {
constexpr int kPanelX0 = 176, kPanelY0 = 192, kPanelX1 = 463, kPanelY1 = 256;
constexpr int kIconY = 48, kIconFirstColumn = 18, kIconColumnStep = 5;  // icon i at column 18 + 5i
constexpr int kTitleColumn = 2, kTitleY = 8;
constexpr int kPressedButtonX0 = 104;  // the second of the menu row's buttons
}  // namespace test_screen

// Starts the graphics with the default palette and draws; the pointer (own mode when
// use_driver is 0) is shown at the end. Returns init_mouse's result.
int draw_test_screen(uint8_t use_driver);
