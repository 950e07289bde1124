// INT 18h: the keyboard BIOS and the CRT BIOS services the program calls.
#pragma once

#include <cstdint>

namespace pc98 {

struct KeySense {
  bool available = false;  // BH = 1
  uint16_t word = 0;       // AX: key code high, character low
};

uint16_t int18_read_key();    // 00h: waits for a key and removes it
KeySense int18_sense_key();   // 01h: looks without removing
uint8_t int18_shift_state();  // 02h: AL
// The CRT BIOS's graphics switches (40h on, 41h off, 42h mode with CH).
void int18_graphics_on();
void int18_graphics_off();
void int18_graphics_mode(uint8_t ch);

}  // namespace pc98
