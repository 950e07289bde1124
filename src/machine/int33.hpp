// INT 33h: the mouse driver calls the program makes and their results. The program
// includes this, not the driver device (machine/mouse_driver.hpp).
#pragma once

#include <cstdint>

#include "machine/types.hpp"

namespace pc98 {

namespace mouse_event {
constexpr uint16_t kMoved = 0x01, kLeftDown = 0x02, kLeftUp = 0x04, kRightDown = 0x08, kRightUp = 0x10;
}  // namespace mouse_event

// A graphics cursor: 16 words of screen mask, then 16 of cursor mask.
constexpr int kMouseMaskWords = 32;

struct MouseResetResult {
  uint16_t ax = 0;  // FFFFh: a driver and a mouse; 0: none
  uint16_t bx = 0;  // buttons
};

// The program's INT 33h calls. Without a driver the vector holds an IRET: AX stays 0.
MouseResetResult int33_reset();
void int33_show_cursor();
void int33_hide_cursor();
void int33_set_graphics_cursor(int16_t hot_x, int16_t hot_y, const uint16_t masks[kMouseMaskWords]);
void int33_set_event_handler(uint16_t condition_mask, FarPtr handler);

}  // namespace pc98
