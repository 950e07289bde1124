// Positions in the current track, picked on the waveform: a cursor line follows the pointer
// with the address under it, a click takes it, and the scroll icons, the scroll bar and the
// arrow keys still scroll meanwhile. The right button or ESC cancels.
#pragma once

#include <cstdint>

constexpr int32_t kPickCancelled = -1;
constexpr int16_t kPickTitleColumn = 2, kPickTitleRow = 360, kPickPromptColumn = 6, kPickPromptRow = 384;

// The frame address under screen column x: pulled back to the last frame past the data, 0
// on an empty track.
int32_t address_under_column(int16_t x);

// hold 0: waits for a click; hold 1: follows the pointer while the left button stays down
// and takes the column under it at the release. The address, or -1. The caller has drawn
// its prompt.
int32_t pick_address(uint8_t hold);
// A start and an end (start <= end), picked one after the other under the title; 0, or -1
// when cancelled. The main screen is repainted in both cases.
int16_t pick_range(const char* title, int32_t* start, int32_t* end);
// An address and a ratio from the pointer's height: |y - 200| x 2 (0 on the zero line, 128
// on rows 136 and 264, 256 on rows 72 and 328). 0, or -1 when cancelled.
int16_t pick_address_and_ratio(int32_t* address, int16_t* ratio);

// Rows 345..399 (the menu bar) cleared to the panel's colour, the title (if any) at column
// 2, row 360, and the prompt at column 6, row 384.
void show_pick_prompt(const char* prompt, const char* title = nullptr);
// The prompt's row cleared and a new prompt on it (the title stays).
void replace_pick_prompt(const char* prompt);
