// Bringing the program up in a fixed order (memory, EMS, screen, mouse, sound device) and
// taking it down again on every way out.
#pragma once

#include <cstdint>

#include "core/messages.hpp"

// Sets everything up, or ends the program: a failure before the screen is touched prints its
// message and ends with status 255; no mouse or no sound device ends through shut_down.
void start_up();
// -1 asks first and returns if the user cancels; any other code (0..19) ends the program at
// once: the track files deleted, the sound device, the mouse and the EMS pages released, the
// screen cleared, then the exit text and the code's message. Only what start-up has set up
// so far is released.
void shut_down(int16_t code);
inline void shut_down(ErrorCode code) { shut_down(int16_t(code_number(code))); }

constexpr int16_t kAskFirst = -1;
constexpr uint8_t kStartUpFailureStatus = 255;

// What start-up has set up (for a test's fresh program).
void reset_start_up_state();
