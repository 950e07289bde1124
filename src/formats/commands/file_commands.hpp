// The file commands of the menu システム (読み込み, 保存, 領域保存; keys L and S) and the
// load of a file named on the command line or in QUIVAR at start-up.
#pragma once

#include "core/messages.hpp"

void load_command();
void save_command();
void save_region_command();

// One new empty track, then every reader whose extension (.VX .PVI .PC8 .PHL .WAV, in this
// order) occurs in the current file name loads it. The last reader's code (0: loaded, or
// the name has no known extension and the editor starts with the empty track); the entry
// ends the program with any other.
ErrorCode load_startup_file();
