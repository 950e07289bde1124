// The play and loop marks: set by picking (from the icons and the menu ループ再生) or dragged
// from the waveform (drag 1), the loop count, and the play marks moved to the track's ends.
#pragma once

#include <cstdint>

// The list of ループ回数 (rows OFF, 1 .. 8, endless, a typed number) and its keypad.
constexpr int16_t kLoopListX = 280, kLoopListY = 116, kLoopNumberX = 312, kLoopNumberY = 216;
constexpr int16_t kEndlessRow = 9, kNumberRow = 10;

enum class MarkEnd : uint8_t { start = 0, end = 1 };

void set_play_mark(MarkEnd which, uint8_t drag);
void set_loop_mark(MarkEnd which, uint8_t drag);
void choose_loop_count();
void play_start_to_begin();
void play_end_to_last();
