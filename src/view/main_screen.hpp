// The program's one screen, repainted whole: the top panel (track selector, track line,
// title bar, information line, icon buttons and the magnification buttons), the waveform
// view with its scroll bar, and the menu bar at the bottom.
#pragma once

#include <cstdint>

// The icon buttons: icon i on the button from x = 144 + 40 i to x + 32, rows 48..64.
constexpr int kIconButtons = 8;
constexpr int16_t kIconButtonX = 144, kIconButtonStep = 40, kIconButtonWidth = 32;
constexpr int16_t kIconButtonTop = 48, kIconButtonBottom = 64;

// The title bar's text: the program's name and version.
extern const char kTitleText[];

void draw_main_screen();
