// The eight 16 x 16 icons of the main screen's buttons.
#pragma once

#include <cstdint>

enum class IconId : uint8_t {
  record = 0,           // filled circle
  stop = 1,             // filled square
  play = 2,             // triangle pointing right
  scroll_left = 3,      // two triangles pointing left
  scroll_right = 4,     // two triangles pointing right
  play_start_mark = 5,  // bar at the left, arrow pointing right
  play_end_mark = 6,    // arrow pointing left, bar at the right
  mixer = 7,            // loudspeaker with sound waves
};
constexpr int kIconCount = 8;

// 16 rows, top first, the most significant bit leftmost.
extern const uint16_t kIconRows[kIconCount][16];

// Read-modify-write through the charger; unlike the other primitives it leaves the BIOS
// copies of the charger registers alone.
void draw_icon(int16_t column, int16_t y, IconId icon, uint8_t colour);
