// Gain and fade of the menu 編集２: the whole track or a range amplified by the vertical
// magnification, and a fade between two picked levels.
#pragma once

void gain_whole_command();
void gain_range_command();
void fade_command();
