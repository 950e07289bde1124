// The cut buffer's commands of the menu 編集１ and their keys. Flag 0: the range or position
// is picked on the waveform; flag 1: the play marks give it (the keys INS and DEL).
#pragma once

#include <cstdint>

void cut_command(uint8_t flag);
void copy_command(uint8_t flag);
void paste_command(uint8_t flag);
void mix_paste_command(uint8_t flag);
void erase_command();
void discard_command();
