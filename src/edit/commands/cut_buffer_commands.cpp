#include "edit/commands/cut_buffer_commands.hpp"

// Not built yet: these commands do nothing.
void cut_command(uint8_t) {}
void copy_command(uint8_t) {}
void paste_command(uint8_t) {}
void mix_paste_command(uint8_t) {}
void erase_command() {}
void discard_command() {}
