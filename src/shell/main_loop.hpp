// The program's one loop: wait for a key or a mouse button, turn the event into a command
// through the key table, the click regions, the menu row, the command row and the mark-drag
// test (in this order), run it to completion, and wait again.
#pragma once

#include <cstdint>

#include "ui/input.hpp"

// The key word's scan code (high byte) and the shift state's SHIFT, GRPH and CTRL bits.
using KeyCommand = uint16_t;
// Menu number x 256 + item index.
using MenuCommand = uint16_t;

KeyCommand key_command_of(uint16_t key_word, uint16_t shift_state);

// A region of the top panel or the scroll bar; both corners inclusive. The table ends with
// x1 = -1. A region is hit only by the left button alone.
struct ClickRegion {
  int16_t x1, y1, x2, y2;
  void (*handler)(int16_t x, int16_t y);
};
extern const ClickRegion kClickRegions[];

// The item of the menu row or the command row under x (-1: none): slots of 88 pixels from
// x 16; x 16 itself and x from 88 x count on are no item.
int menu_item_at(int16_t x, uint16_t item_count);

// The mark a click at column x of the waveform area drags: the loop marks first (only while
// the loop count is not OFF), then the play marks; a mark is hit within 4 columns.
enum class MarkHit : uint8_t { none, loop_start, loop_end, play_start, play_end };
MarkHit mark_hit_at(int16_t x);

// One event as the loop handles it (after the keyboard was flushed and the event read).
void dispatch_input(const InputEvent& event, uint16_t shift_state);
// What the loop does with a close of the host's window: asked like 終了 while the loop waits
// for input, the program ended at once (code 0) while any command or dialog runs.
void on_window_close();

[[noreturn]] void run_main_loop();

void reset_main_loop_state();
