#include "edit/commands/mark_commands.hpp"

// Not built yet: these commands do nothing.
void set_play_mark(MarkEnd, uint8_t) {}
void set_loop_mark(MarkEnd, uint8_t) {}
void choose_loop_count() {}
void play_start_to_begin() {}
void play_end_to_last() {}
