// The mouse in its two modes (the INT 33h driver, or the bus mouse read by the program's own
// interrupt handler, which also draws the pointer), the shared MouseState, and the keyboard
// through the keyboard BIOS. Everything above sees the same: x, y, buttons, and the pair
// hide_cursor / show_cursor around every drawing sequence.
#pragma once

#include <cstdint>

#include "machine/types.hpp"

// 16 words of screen mask, then 16 of cursor mask (the INT 33h layout), most significant
// bit leftmost, and the hot spot. Screen bit 0: opaque, colour 7 where the cursor bit is 1,
// colour 0 where it is 0; screen bit 1: the screen shows through.
struct CursorShape {
  uint16_t masks[32];
  int16_t hot_x, hot_y;
  uint16_t screen_mask(int row) const { return masks[row]; }
  uint16_t cursor_mask(int row) const { return masks[16 + row]; }
};

extern const CursorShape kArrowCursor;

constexpr int kSaveAreaBytes = 4 * 16 * 3;  // 4 planes x 16 rows x 3 bytes, plane 0 first

struct MouseState {
  uint8_t mode;               // 1 driver mode, 0 own mode
  pc98::FarPtr saved_vector;  // vector 15h before own mode hooked it
  uint8_t hooked;             // 1 while vector 15h points at the program's handler
  uint16_t shown;             // 1 while the pointer is on the screen
  uint8_t buttons;            // bit 0 left, bit 1 right
  int16_t x, y;               // pixels
  int16_t hot_x, hot_y;
  uint16_t draw_offset;  // own mode: plane offset of the pointer's top-left byte
  uint8_t draw_shift;    // own mode: pixel shift 0..7
  int16_t draw_column;   // own mode: byte column of its left byte, may be negative
  int16_t x_min, x_max, y_min, y_max;
  CursorShape shape;
  uint8_t save_area[kSaveAreaBytes];
};

extern MouseState mouse_state;

constexpr uint8_t kMouseDriverMode = 1, kMouseOwnMode = 0;
constexpr uint8_t kLeftButton = 0x01, kRightButton = 0x02;
constexpr uint16_t kNoKey = 0xFFFF;
constexpr uint16_t kEscKeyWord = 0x001B;

struct InputEvent {
  int16_t x, y;
  uint16_t buttons;  // 2 also stands for the ESC key
  uint16_t key;      // key code high, character low; kNoKey for none
};

// 0 = ready, -1 = no mouse found. Leaves the pointer hidden.
int init_mouse(uint8_t use_driver);
void shutdown_mouse();
void show_cursor();
void hide_cursor();
// Waits until a button is down or a key is pressed. A button still held from before returns
// without waiting for new input, but only after the host has run for up to a display frame
// (less if the buttons change): a loop that repeats while the button is held then runs at
// most once a frame and sees the release of a click.
InputEvent wait_input();
// With a button down: lets the host run for up to a display frame, or until the buttons
// change. Loops that act again while a button stays held call it on each pass.
void let_held_buttons_settle();
// With a button down: waits until it is released or has been held for the repeat delay.
// A control that repeats while held (the scroll icons and bar, the magnification and
// selector arrows, the keypad's arrows) calls it after acting, so that an ordinary click
// acts once and only a held button repeats. With `or_moved` it also returns when the
// pointer moves (a bar that follows the pointer while held: repeating it in place changes
// nothing, and a drag must follow at once).
void wait_for_repeat_delay(bool or_moved = false);
constexpr uint64_t kRepeatDelayNs = 400'000'000;
uint16_t read_key();
uint16_t read_shift_state();
void flush_keyboard();
void wait_release();

// Every wait for the user goes through here: the host runs (input, time, the window), and a
// close of the host's window (the STOP key, key code 60h, going down) reaches the handler.
void idle_for_input();
// What a close of the window does; none installed: nothing (the STOP key is then only a key).
using WindowCloseHandler = void (*)();
void set_window_close_handler(WindowCloseHandler handler);
constexpr uint8_t kStopKeyCode = 0x60;
// What the program does when the host ends the run (a headless script used up): none
// installed, the host ends it itself.
using HostEndHandler = void (*)();
void set_host_end_handler(HostEndHandler handler);

// MouseState as before init_mouse.
void reset_mouse_state();
