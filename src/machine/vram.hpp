// Writes to graphics memory: what the program's MOV to the plane segments does. The program
// includes this, not the display device (machine/display.hpp).
#pragma once

#include <cstdint>

namespace pc98 {

// What the program's MOV to graphics memory does (through the charger while it is on). A
// machine call: the instruction costs its time and interrupts may come between two writes.
void vram_write8(uint16_t segment, uint16_t offset, uint8_t value);
// Two byte writes, the low byte at the lower address.
void vram_write16(uint16_t segment, uint16_t offset, uint16_t value);

}  // namespace pc98
